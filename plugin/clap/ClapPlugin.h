#pragma once

#include "plugin/clap/ClapEventLoop.h"
#include "plugin/clap/ClapEvents.h"
#include "plugin/clap/ClapGui.h"
#include "plugin/clap/ClapHostAccess.h"
#include "plugin/clap/ClapParameters.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/plugin.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace kestrune::clap
{
using ProcessorFactory = juce::AudioProcessor* (*)();

// One CLAP plug-in instance: turns the host's calls into calls on one JUCE processor and its
// editor. The processor is made in init (the host's extensions are known by then) and lives
// until destroy.
//
// Host mistakes are survived, not trusted: null pointers, calls in the wrong state, unusable
// buffers and malformed events are refused or skipped, and reported through the host's log.
class Plugin
{
public:
    // The instance behind a clap_plugin_t that create() made; null for null.
    static Plugin* from(const clap_plugin_t* plugin) noexcept;

    // Main thread. The instance frees itself in the host's destroy call.
    static const clap_plugin_t* create(const clap_host_t* host, const clap_plugin_descriptor_t& descriptor,
                                       ProcessorFactory makeProcessor);

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

    // The plug-in's side of the CLAP calls, in the order of clap_plugin_t and the extensions.
    bool init();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process(const clap_process_t* block);
    const void* getExtension(const char* id) const;
    void onMainThread();

    std::uint32_t audioPortCount(bool isInput) const;
    bool audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const;
    std::uint32_t notePortCount(bool isInput) const;
    bool notePortInfo(std::uint32_t index, bool isInput, clap_note_port_info_t* info) const;
    Parameters* getParameters() const noexcept { return parameters.get(); }
    void flushParameters(const clap_input_events_t* in, const clap_output_events_t* out);
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    std::uint32_t latency() const;
    std::uint32_t tail() const;
    bool guiIsApiSupported(const char* api, bool floating) const;
    bool guiCreate(const char* api, bool floating);
    void guiDestroy();
    Gui* getGui() const noexcept { return gui.get(); }

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

private:
    Plugin(const clap_host_t* host, const clap_plugin_descriptor_t& descriptor, ProcessorFactory makeProcessor);

    EventLoop eventLoop;   // first: JUCE stays initialised until everything below has gone
    clap_plugin_t plugin {};
    HostAccess host;
    ProcessorFactory makeProcessor;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<Parameters> parameters;
    std::unique_ptr<Gui> gui;
    EventTranslator events;
    int outputChannels = 0;
    bool initialised = false;
    bool active = false;
    std::atomic<bool> processing { false };
    std::atomic<bool> processMisuseReported { false };
};
} // namespace kestrune::clap
