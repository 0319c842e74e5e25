#pragma once

#include "hosting/clap/ClapHostEvents.h"
#include "clap/ClapMissingExtensions.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrune::clap
{
class HostedPlugin;

// A CLAP host small enough for tests and command-line tools: loads a plug-in file, makes
// instances, activates them, processes blocks with notes and parameter changes, saves and loads
// state, and runs the main-thread duties (the plug-in's file descriptors and timers, its
// callback and flush requests) when asked to.

// A plug-in file, opened and initialised, with its factory.
class PluginModule
{
public:
    // Loads a .clap file; null, with the reason in error, when that fails.
    static std::unique_ptr<PluginModule> load(const juce::File& file, juce::String& error);
    // A plug-in entry that is already in this process, initialised as if loaded from path.
    static std::unique_ptr<PluginModule> fromEntry(const clap_plugin_entry_t& entry, const juce::String& path,
                                                   juce::String& error);
    ~PluginModule();

    const clap_plugin_entry_t& entry() const noexcept;
    const clap_plugin_factory_t* factory() const noexcept;
    std::vector<const clap_plugin_descriptor_t*> descriptors() const;

    // Which of the host's main-thread services the instance is offered.
    struct HostOptions
    {
        bool posixFdSupport = true;
        bool timerSupport = true;
    };

    // Makes and initialises an instance of the plug-in with the given id (the first one for an
    // empty id); null, with the reason in error, when that fails. The calling thread is the
    // instance's main thread.
    std::unique_ptr<HostedPlugin> create(const juce::String& pluginId, HostOptions options, juce::String& error) const;
    std::unique_ptr<HostedPlugin> create(const juce::String& pluginId, juce::String& error) const
    {
        return create(pluginId, HostOptions(), error);
    }

    struct Library;

private:
    explicit PluginModule(std::shared_ptr<Library> opened);
    std::shared_ptr<Library> library;
};

// One instance of a plug-in and the host around it.
class HostedPlugin
{
public:
    ~HostedPlugin();   // deactivates and destroys the instance

    const clap_plugin_t* plugin() const noexcept { return instance; }

    template <typename Extension>
    const Extension* extension(const char* id) const
    {
        return instance->get_extension != nullptr ? static_cast<const Extension*>(instance->get_extension(instance, id))
                                                  : nullptr;
    }

    // Activates and starts processing; deactivate does the reverse.
    bool activate(double sampleRate, std::uint32_t maxFrames);
    void deactivate();

    // Renders output.getNumSamples() frames into output's channels with the block's events, and
    // collects what the plug-in sends back. Parameters set since the last block go first.
    clap_process_status process(juce::AudioBuffer<float>& output, const HostEventList& events);
    // What the plug-in sent back in the last process or flush.
    const std::vector<HostOutputEvents::Event>& outputEvents() const noexcept { return output.events(); }

    std::vector<clap_param_info_t> parameters() const;
    std::optional<double> parameterValue(clap_id id) const;
    std::optional<juce::String> valueToText(clap_id id, double value) const;
    std::optional<double> textToValue(clap_id id, const juce::String& text) const;
    // While active, the change goes with the next block; otherwise it is flushed at once.
    void setParameter(clap_id id, double value);

    // The plug-in's state; the stream takes at most bytesPerWrite bytes per call.
    std::optional<juce::MemoryBlock> saveState(std::size_t bytesPerWrite = SIZE_MAX) const;
    // Loads a state; the stream gives at most bytesPerRead bytes per call.
    bool loadState(const juce::MemoryBlock& state, std::size_t bytesPerRead = SIZE_MAX);

    // Does the main thread's work for the given time: watches the plug-in's descriptors, fires its
    // timers, and answers its callback and flush requests.
    void runMainThread(int milliseconds);

    // What the plug-in asked of the host so far.
    struct Requests
    {
        std::uint32_t parameterRescans = 0;   // the flags of every rescan, combined
        int markedDirty = 0;
        int restarts = 0;
        int resizes = 0;
        std::uint32_t resizeWidth = 0, resizeHeight = 0;
    };
    const Requests& requests() const noexcept { return asked; }
    std::vector<juce::String> logMessages() const;
    std::size_t watchedDescriptors() const noexcept { return descriptors.size(); }
    std::size_t runningTimers() const noexcept { return timers.size(); }

private:
    friend class PluginModule;
    struct Callbacks;

    HostedPlugin(std::shared_ptr<PluginModule::Library> library, PluginModule::HostOptions options);
    void answerRequests();
    void fireDueTimers();
    void flushParameters();

    struct Timer
    {
        std::uint32_t periodMs = 0;
        std::chrono::steady_clock::time_point due;
    };

    std::shared_ptr<PluginModule::Library> library;
    PluginModule::HostOptions options;
    clap_host_t host {};
    const clap_plugin_t* instance = nullptr;
    std::thread::id mainThread = std::this_thread::get_id();
    bool active = false;
    std::int64_t steadyTime = 0;
    HostEventList pendingParameters, merged;
    HostOutputEvents output;
    std::map<int, clap_posix_fd_flags_t> descriptors;
    std::map<clap_id, Timer> timers;
    clap_id nextTimerId = 1;
    std::atomic<bool> callbackRequested { false }, flushRequested { false };
    Requests asked;
    mutable std::mutex logLock;
    std::vector<juce::String> log;
};
} // namespace kestrune::clap
