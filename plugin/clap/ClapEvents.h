#pragma once

#include <clap/events.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrune::clap
{
// Turns one block of CLAP input events into what a JUCE processor takes: MIDI messages at their
// sample offsets, and parameter changes that split the block, so that both act at their exact
// sample. Notes (CLAP or MIDI dialect) are tracked, so that CLAP's wildcard note-offs and chokes
// (key or channel -1, or a note id alone) reach exactly the notes they mean.
//
// Audio thread, except prepare. Nothing here allocates once prepared.
class EventTranslator
{
public:
    // MIDI messages one span can take; more are dropped rather than allocated for.
    static constexpr int maxMessagesPerSpan = 4096;

    EventTranslator();

    // Reserves the MIDI storage. Main thread, before the first block.
    void prepare();

    // Forgets the held notes and, at the start of the next block, silences every channel and
    // returns its pedal and wheels to rest. Any thread.
    void reset() noexcept;

    // Walks the events in list order. applyParameter(const clap_event_param_value_t&) is called at
    // each parameter change, and render(int start, int length, juce::MidiBuffer&) for every
    // stretch between changes that has samples or MIDI in it. An event earlier than the one before
    // it acts where that one did; an event at or past the block's end acts at the end.
    template <typename ApplyParameter, typename Render>
    void translate(const clap_input_events_t* events, std::uint32_t frames, ApplyParameter&& applyParameter,
                   Render&& render)
    {
        spanStart = 0;
        startSpan();
        if (resetPending.exchange(false))
            addReset();

        const std::uint32_t count = events != nullptr && events->size != nullptr && events->get != nullptr
                                        ? events->size(events)
                                        : 0;
        std::uint32_t latest = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* header = events->get(events, i);
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                continue;

            const std::uint32_t time = std::max(latest, std::min(header->time, frames));
            latest = time;
            if (header->type == CLAP_EVENT_PARAM_VALUE)
            {
                if (header->size < sizeof(clap_event_param_value_t))
                    continue;
                if (time > spanStart)
                {
                    render(static_cast<int>(spanStart), static_cast<int>(time - spanStart), midi);
                    spanStart = time;
                    startSpan();
                }
                applyParameter(*reinterpret_cast<const clap_event_param_value_t*>(header));
            }
            else
            {
                addNoteEvent(*header, static_cast<int>(time - spanStart));
            }
        }

        if (frames > spanStart || ! midi.isEmpty())
            render(static_cast<int>(spanStart), static_cast<int>(frames - spanStart), midi);
        startSpan();
    }

private:
    static constexpr int numChannels = 16;
    static constexpr int numKeys = 128;
    static constexpr std::int32_t notHeld = -2;   // below CLAP's "no note id" (-1)

    void startSpan() noexcept;
    void addNoteEvent(const clap_event_header_t& header, int offset) noexcept;
    void addNoteOn(const clap_event_note_t& note, int offset) noexcept;
    void addRelease(const clap_event_note_t& note, bool choke, int offset) noexcept;
    void addMidi(const std::uint8_t* data, int offset) noexcept;
    void addReset() noexcept;
    void addMessage(std::uint8_t status, std::uint8_t first, std::uint8_t second, int offset) noexcept;
    void forgetHeldNotes() noexcept;

    juce::MidiBuffer midi;
    int messagesInSpan = 0;
    std::uint32_t spanStart = 0;
    std::atomic<bool> resetPending { false };
    std::array<std::array<std::int32_t, numKeys>, numChannels> heldNoteIds {};   // notHeld, or the note id
};
} // namespace kestrune::clap
