#pragma once

#include "plugin/clap/ClapChangeQueue.h"
#include "plugin/clap/ClapHostAccess.h"

#include <clap/ext/params.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace kestrune::clap
{
// The processor's parameters as a CLAP host sees them, both ways.
//
// Host to processor: ids, ranges and texts, and values set from the host's events. Values are in
// the parameters' own units (a choice's index, a float's range) because that is what CLAP hosts
// display and record.
//
// Processor to host: every change that did not come from the host (the editor, a preset) and
// every gesture is queued without locks and reported as output events by the next process or
// flush, which the queueing asks the host for. Wholesale changes (a restored state, changed
// parameter texts) become a rescan request on the main thread.
class Parameters final : private juce::AudioProcessorListener
{
public:
    // CLAP id of a parameter: its string id hashed as JUCE's VST3 wrapper hashes it for VST3
    // parameter ids (31-based string hash, top bit cleared), so an id never changes while the
    // string id stays, and both formats show hosts the same number.
    static clap_id idFor(const juce::String& parameterId) noexcept;

    Parameters(juce::AudioProcessor& processor, const HostAccess& host);
    ~Parameters() override;

    std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(entries.size()); }
    bool getInfo(std::uint32_t index, clap_param_info_t& info) const;
    bool getValue(clap_id id, double& value) const;
    bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const;
    bool textToValue(clap_id id, const char* text, double& value) const;

    // A value from the host's events: set on the processor without being reported back.
    // Audio thread or main thread; no allocation.
    void applyHostValue(const clap_event_param_value_t& event) noexcept;

    // Sets the parameters from a host state without reporting each one, then asks the host to
    // read them all again. restore returns whether the processor took the state; a refused one
    // changed nothing, so the host is asked nothing.
    template <typename Restore>
    bool restoreFromHost(Restore&& restore)
    {
        bool taken = false;
        {
            const HostChangeScope scope;
            taken = restore();
        }
        if (taken)
        {
            discardQueuedChanges();
            rescan(CLAP_PARAM_RESCAN_VALUES);
        }
        return taken;
    }

    // Reports the queued changes and gestures as output events (audio thread in process, or
    // either thread in flush).
    void emitQueuedChanges(const clap_output_events_t* out) noexcept;

    // Host requests deferred from other threads (main thread, from on_main_thread).
    void onMainThread();

    // While set on a thread, changes made by it are taken as the host's own.
    struct HostChangeScope
    {
        HostChangeScope() noexcept;
        ~HostChangeScope();
        const bool previous;
    };

    // True on the thread that is inside process or flush: no flush is requested from there.
    struct ProcessingScope
    {
        ProcessingScope() noexcept;
        ~ProcessingScope();
        const bool previous;
    };

private:
    struct Entry
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::RangedAudioParameter* ranged = nullptr;   // null for parameters without a range
        clap_id id = 0;
        std::uint32_t flags = 0;
        juce::String module;
    };

    struct Change
    {
        enum Kind : std::uint8_t { value, gestureBegin, gestureEnd };
        std::int32_t index = 0;
        float normalised = 0.0f;
        Kind kind = value;
    };

    const Entry* find(clap_id id) const noexcept;
    static double toPlain(const Entry& entry, float normalised) noexcept;
    static float toNormalised(const Entry& entry, double plain) noexcept;
    void queue(const Change& change);
    void discardQueuedChanges() noexcept;
    void rescan(std::uint32_t flags);

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;

    juce::AudioProcessor& processor;
    const HostAccess& host;
    std::vector<Entry> entries;                       // the processor's order
    std::vector<std::pair<clap_id, int>> indexById;   // sorted by id
    ChangeQueue<Change, 4096> changes;
    std::atomic<std::uint32_t> pendingRescan { 0 };
    std::atomic<bool> pendingDirty { false };
};
} // namespace kestrune::clap
