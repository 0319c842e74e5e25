/*
 * Loads CLAP plug-in modules and hosts one plug-in instance at a time, on the host side of CLAP.
 * PluginModule opens a shared library or takes an entry already in the process, initialises it and
 * lists or creates plug-ins through its factory. Each HostedPlugin shares ownership of the opened
 * library, so the module stays loaded while any instance lives. The plug-in's callbacks only
 * record requests in the HostedPlugin: flags, counters, registered file descriptors and timers.
 * runMainThread and answerRequests later act on those requests on the main thread, while process
 * runs one audio block, marking its thread as the audio thread for the thread-check extension.
 */
#include "hosting/clap/ClapHost.h"
#include "plugin/Identity.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace kestrune::clap
{
struct PluginModule::Library
{
    // The destructor closes this only when it is non-null, so a library made by fromEntry is never
    // closed.
    void* handle = nullptr;   // null for an entry already in the process
    const clap_plugin_entry_t* entry = nullptr;

    ~Library()
    {
        // entry is set only after init has succeeded, so deinit pairs with a successful init and
        // runs before the library is closed.
        if (entry != nullptr && entry->deinit != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose(handle);
    }
};

namespace
{
// True only inside HostedPlugin::process on the thread running it; isAudioThread reports it to the
// plug-in.
thread_local bool onAudioThread = false;

struct AudioThreadScope
{
    AudioThreadScope() noexcept { onAudioThread = true; }
    ~AudioThreadScope() { onAudioThread = false; }
};

// Checks the entry and its CLAP version before calling init, and sets library->entry only once
// init succeeds. On each failure it fills error and returns null.
std::unique_ptr<PluginModule::Library> initialise(void* handle, const clap_plugin_entry_t* entry,
                                                  const juce::String& path, juce::String& error)
{
    auto library = std::make_unique<PluginModule::Library>();
    library->handle = handle;
    if (entry == nullptr || entry->init == nullptr || entry->get_factory == nullptr)
    {
        error = "no CLAP entry point";
        return nullptr;
    }
    if (! clap_version_is_compatible(entry->clap_version))
    {
        error = "incompatible CLAP version";
        return nullptr;
    }
    if (! entry->init(path.toRawUTF8()))
    {
        error = "the plug-in's entry failed to initialise";
        return nullptr;
    }
    library->entry = entry;
    return library;
}

// A clap_ostream that accepts at most limit bytes per write call and appends them to data. With a
// limit of 4, a 10-byte write keeps 4 and returns 4, so the plug-in has to call again for the
// rest.
class MemoryWriter
{
public:
    // A limit of 0 is raised to 1, so every write makes progress.
    explicit MemoryWriter(std::size_t bytesPerWrite) : limit(std::max<std::size_t>(bytesPerWrite, 1))
    {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<MemoryWriter*>(s->ctx);
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, self.limit));
            self.data.append(buffer, count);
            return static_cast<std::int64_t>(count);
        };
    }

    clap_ostream_t stream {};
    juce::MemoryBlock data;

private:
    std::size_t limit;
};

// A clap_istream over source that hands out at most limit bytes per call and returns 0 once all of
// source has been read. source is held by reference and must outlive the reader.
class MemoryReader
{
public:
    MemoryReader(const juce::MemoryBlock& source, std::size_t bytesPerRead)
        : data(source), limit(std::max<std::size_t>(bytesPerRead, 1))
    {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<MemoryReader*>(s->ctx);
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>({ size, self.limit, self.data.getSize() - self.position }));
            std::memcpy(buffer, static_cast<const char*>(self.data.getData()) + self.position, count);
            self.position += count;
            return static_cast<std::int64_t>(count);
        };
    }

    clap_istream_t stream {};

private:
    const juce::MemoryBlock& data;
    std::size_t limit;
    std::size_t position = 0;
};
} // namespace

std::unique_ptr<PluginModule> PluginModule::load(const juce::File& file, juce::String& error)
{
    // RTLD_NOW resolves every symbol while opening, so a module with missing symbols fails here
    // instead of in a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* handle = dlopen(file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = "cannot open " + file.getFullPathName() + ": " + juce::String(dlerror());
        return nullptr;
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    auto library = initialise(handle, entry, file.getFullPathName(), error);
    if (library == nullptr)
    {
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<PluginModule>(new PluginModule(std::move(library)));
}

// For an entry already linked into the process: nothing is opened, so nothing is closed.
std::unique_ptr<PluginModule> PluginModule::fromEntry(const clap_plugin_entry_t& entry, const juce::String& path,
                                                      juce::String& error)
{
    auto library = initialise(nullptr, &entry, path, error);
    return library != nullptr ? std::unique_ptr<PluginModule>(new PluginModule(std::move(library))) : nullptr;
}

// The module and every HostedPlugin it creates share the library, which is deinitialised and
// closed only after the last of them is gone.
PluginModule::PluginModule(std::shared_ptr<Library> opened) : library(std::move(opened))
{
}

PluginModule::~PluginModule() = default;

const clap_plugin_entry_t& PluginModule::entry() const noexcept
{
    return *library->entry;
}

const clap_plugin_factory_t* PluginModule::factory() const noexcept
{
    return static_cast<const clap_plugin_factory_t*>(library->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

std::vector<const clap_plugin_descriptor_t*> PluginModule::descriptors() const
{
    std::vector<const clap_plugin_descriptor_t*> result;
    // A null factory gives an empty list. Descriptors the factory returns as null are skipped.
    if (const auto* plugins = factory())
        for (std::uint32_t i = 0; i < plugins->get_plugin_count(plugins); ++i)
            if (const auto* descriptor = plugins->get_plugin_descriptor(plugins, i))
                result.push_back(descriptor);
    return result;
}

std::unique_ptr<HostedPlugin> PluginModule::create(const juce::String& pluginId, HostOptions options,
                                                   juce::String& error) const
{
    const auto* plugins = factory();
    const auto all = descriptors();
    if (plugins == nullptr || all.empty())
    {
        error = "the module has no plug-in factory or no plug-ins";
        return nullptr;
    }

    // An empty pluginId picks the first plug-in the factory lists.
    const auto id = pluginId.isEmpty() ? juce::String(all.front()->id) : pluginId;
    // The HostedPlugin exists before create_plugin because the plug-in receives &hosted->host,
    // whose host_data points at this object. Its address must stay fixed for the plug-in's whole
    // life.
    std::unique_ptr<HostedPlugin> hosted(new HostedPlugin(library, options));
    hosted->instance = plugins->create_plugin(plugins, &hosted->host, id.toRawUTF8());
    if (hosted->instance == nullptr)
    {
        error = "the factory made no plug-in for " + id;
        return nullptr;
    }
    // When init fails, the instance is still destroyed by ~HostedPlugin on return, because
    // instance is already set.
    if (! hosted->instance->init(hosted->instance))
    {
        error = "the plug-in failed to initialise";
        return nullptr;
    }
    return hosted;
}

// The host's side of the CLAP calls: every callback finds its HostedPlugin through host_data.
struct HostedPlugin::Callbacks
{
    static HostedPlugin& of(const clap_host_t* host) { return *static_cast<HostedPlugin*>(host->host_data); }

    static void addLog(const clap_host_t* host, clap_log_severity severity, const char* message)
    {
        auto& self = of(host);
        // Guarded because the plug-in may log from any thread. logMessages reads under the same
        // lock.
        const std::lock_guard<std::mutex> guard(self.logLock);
        // The severity goes in as its number.
        self.log.push_back(juce::String(severity) + ": " + juce::String::fromUTF8(message != nullptr ? message : ""));
    }
    static inline const clap_host_log_t logExtension { addLog };

    static bool isMainThread(const clap_host_t* host) { return std::this_thread::get_id() == of(host).mainThread; }
    static bool isAudioThread(const clap_host_t*) { return onAudioThread; }
    static inline const clap_host_thread_check_t threadCheck { isMainThread, isAudioThread };

    // Flags from several rescans accumulate until the caller reads them.
    static void rescan(const clap_host_t* host, clap_param_rescan_flags flags) { of(host).asked.parameterRescans |= flags; }
    static void clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
    static void requestFlush(const clap_host_t* host) { of(host).flushRequested = true; }
    static inline const clap_host_params_t params { rescan, clear, requestFlush };

    static void markDirty(const clap_host_t* host) { ++of(host).asked.markedDirty; }
    static inline const clap_host_state_t state { markDirty };

    static void resizeHintsChanged(const clap_host_t*) {}
    static bool requestResize(const clap_host_t* host, std::uint32_t width, std::uint32_t height)
    {
        auto& asked = of(host).asked;
        ++asked.resizes;
        asked.resizeWidth = width;
        asked.resizeHeight = height;
        // Each request is recorded and accepted; only the latest size is kept.
        return true;
    }
    // Shared by request_show and request_hide, both of which are refused.
    static bool requestShowOrHide(const clap_host_t*) { return false; }
    static void closed(const clap_host_t*, bool) {}
    static inline const clap_host_gui_t gui { resizeHintsChanged, requestResize, requestShowOrHide, requestShowOrHide, closed };

    static void changed(const clap_host_t*) {}
    static inline const clap_host_latency_t latency { changed };
    static inline const clap_host_tail_t tail { changed };

    static std::uint32_t dialects(const clap_host_t*) { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; }
    static void notePortsRescan(const clap_host_t*, std::uint32_t) {}
    static inline const clap_host_note_ports_t notePorts { dialects, notePortsRescan };

    static bool rescanFlagSupported(const clap_host_t*, std::uint32_t) { return false; }
    static void audioPortsRescan(const clap_host_t*, std::uint32_t) {}
    static inline const clap_host_audio_ports_t audioPorts { rescanFlagSupported, audioPortsRescan };

    static bool registerFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
    {
        // Registering a descriptor that is already registered fails and leaves its flags as they
        // were.
        return of(host).descriptors.emplace(fd, flags).second;
    }
    static bool modifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
    {
        auto& descriptors = of(host).descriptors;
        const auto found = descriptors.find(fd);
        if (found == descriptors.end())
            return false;
        found->second = flags;
        return true;
    }
    static bool unregisterFd(const clap_host_t* host, int fd) { return of(host).descriptors.erase(fd) == 1; }
    static inline const clap_host_posix_fd_support_t fdSupport { registerFd, modifyFd, unregisterFd };

    static bool registerTimer(const clap_host_t* host, std::uint32_t periodMs, clap_id* id)
    {
        if (id == nullptr)
            return false;
        auto& self = of(host);
        // A period of 0 becomes 1 ms, so runMainThread never computes a due time that stays in the
        // past and busy-loops. Ids come from a counter and are not reused.
        const auto period = std::max<std::uint32_t>(periodMs, 1);
        *id = self.nextTimerId++;
        self.timers[*id] = { period, std::chrono::steady_clock::now() + std::chrono::milliseconds(period) };
        return true;
    }
    static bool unregisterTimer(const clap_host_t* host, clap_id id) { return of(host).timers.erase(id) == 1; }
    static inline const clap_host_timer_support_t timerSupport { registerTimer, unregisterTimer };

    static const void* getExtension(const clap_host_t* host, const char* id)
    {
        if (id == nullptr)
            return nullptr;
        const auto& options = of(host).options;
        const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
        if (is(CLAP_EXT_LOG)) return &logExtension;
        if (is(CLAP_EXT_THREAD_CHECK)) return &threadCheck;
        if (is(CLAP_EXT_PARAMS)) return &params;
        if (is(CLAP_EXT_STATE)) return &state;
        if (is(CLAP_EXT_GUI)) return &gui;
        if (is(CLAP_EXT_LATENCY)) return &latency;
        if (is(CLAP_EXT_TAIL)) return &tail;
        if (is(CLAP_EXT_NOTE_PORTS)) return &notePorts;
        if (is(CLAP_EXT_AUDIO_PORTS)) return &audioPorts;
        // Descriptor and timer support are offered only when the host options enable them, so a
        // plug-in can be run with or without them.
        if (is(CLAP_EXT_POSIX_FD_SUPPORT) && options.posixFdSupport) return &fdSupport;
        if (is(CLAP_EXT_TIMER_SUPPORT) && options.timerSupport) return &timerSupport;
        return nullptr;
    }
    static void requestRestart(const clap_host_t* host) { ++of(host).asked.restarts; }
    static void requestProcess(const clap_host_t*) {}
    static void requestCallback(const clap_host_t* host) { of(host).callbackRequested = true; }
};

HostedPlugin::HostedPlugin(std::shared_ptr<PluginModule::Library> opened, PluginModule::HostOptions hostOptions)
    : library(std::move(opened)), options(hostOptions)
{
    // The CLAP_VERSION compiled into this host.
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Kestrune host";
    host.vendor = "Quenmoor Audio";
    host.url = "";
    host.version = identity::versionString;
    host.get_extension = Callbacks::getExtension;
    host.request_restart = Callbacks::requestRestart;
    host.request_process = Callbacks::requestProcess;
    host.request_callback = Callbacks::requestCallback;
}

HostedPlugin::~HostedPlugin()
{
    // A plug-in the factory never made has nothing to stop or destroy.
    if (instance == nullptr)
        return;
    deactivate();
    instance->destroy(instance);
}

bool HostedPlugin::activate(double sampleRate, std::uint32_t maxFrames)
{
    // Reactivating, for example at a new sample rate, first stops and deactivates the running
    // instance.
    if (active)
        deactivate();
    // The minimum block size is 1 and the maximum is maxFrames.
    if (! instance->activate(instance, sampleRate, 1, maxFrames))
        return false;
    // Set before start_processing, so the deactivate below also undoes the successful activate
    // when start_processing fails.
    active = true;
    if (! instance->start_processing(instance))
    {
        deactivate();
        return false;
    }
    return true;
}

void HostedPlugin::deactivate()
{
    if (! active)
        return;
    // CLAP needs processing stopped before deactivation.
    instance->stop_processing(instance);
    instance->deactivate(instance);
    active = false;
}

clap_process_status HostedPlugin::process(juce::AudioBuffer<float>& audio, const HostEventList& events)
{
    const HostEventList* blockEvents = &events;
    // Parameter changes queued by setParameter while active are sent with this block, placed ahead
    // of the caller's events. Their time is 0, so the list stays in time order.
    if (pendingParameters.size() > 0)
    {
        merged.clear();
        for (std::uint32_t i = 0; i < pendingParameters.size(); ++i)
            merged.add(*pendingParameters.get(i));
        for (std::uint32_t i = 0; i < events.size(); ++i)
            merged.add(*events.get(i));
        pendingParameters.clear();
        blockEvents = &merged;
    }

    clap_audio_buffer_t buffer {};
    // CLAP's buffer type is not const-correct; the plug-in only writes through the pointers.
    buffer.data32 = const_cast<float**>(audio.getArrayOfWritePointers());
    buffer.channel_count = static_cast<std::uint32_t>(audio.getNumChannels());

    clap_process_t block {};
    block.steady_time = steadyTime;
    block.frames_count = static_cast<std::uint32_t>(audio.getNumSamples());
    block.audio_outputs = &buffer;
    block.audio_outputs_count = 1;
    block.in_events = blockEvents->input();
    block.out_events = output.output();

    // Cleared before the call, so output holds only the events of this block.
    output.clear();
    const AudioThreadScope audioThread;
    const auto status = instance->process(instance, &block);
    // steady_time counts every frame processed, so each block starts where the previous one ended.
    steadyTime += audio.getNumSamples();
    return status;
}

std::vector<clap_param_info_t> HostedPlugin::parameters() const
{
    std::vector<clap_param_info_t> result;
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (params == nullptr)
        return result;
    for (std::uint32_t i = 0; i < params->count(instance); ++i)
    {
        clap_param_info_t info {};
        // An index whose info the plug-in refuses is left out, so the result can be shorter than
        // count.
        if (params->get_info(instance, i, &info))
            result.push_back(info);
    }
    return result;
}

std::optional<double> HostedPlugin::parameterValue(clap_id id) const
{
    double value = 0.0;
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (params == nullptr || ! params->get_value(instance, id, &value))
        return std::nullopt;
    return value;
}

std::optional<juce::String> HostedPlugin::valueToText(clap_id id, double value) const
{
    // Zero-filled and bounded by its size, so the text ends even if the plug-in writes none.
    char text[CLAP_NAME_SIZE] {};
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (params == nullptr || ! params->value_to_text(instance, id, value, text, sizeof(text)))
        return std::nullopt;
    return juce::String::fromUTF8(text);
}

std::optional<double> HostedPlugin::textToValue(clap_id id, const juce::String& text) const
{
    double value = 0.0;
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (params == nullptr || ! params->text_to_value(instance, id, text.toRawUTF8(), &value))
        return std::nullopt;
    return value;
}

void HostedPlugin::setParameter(clap_id id, double value)
{
    // Queued at time 0. While active, the next process call sends it; while inactive, it is
    // flushed at once.
    pendingParameters.addParameter(0, id, value);
    if (! active)
        flushParameters();
}

void HostedPlugin::flushParameters()
{
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // Without a flush function the events stay queued.
    if (params == nullptr || params->flush == nullptr)
        return;
    output.clear();
    // Events the plug-in emits during the flush land in output, which is cleared first.
    params->flush(instance, pendingParameters.input(), output.output());
    pendingParameters.clear();
}

std::optional<juce::MemoryBlock> HostedPlugin::saveState(std::size_t bytesPerWrite) const
{
    const auto* stateExtension = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    MemoryWriter writer(bytesPerWrite);
    // The writer collects nothing usable if the plug-in has no state extension or its save fails;
    // both give nullopt.
    if (stateExtension == nullptr || ! stateExtension->save(instance, &writer.stream))
        return std::nullopt;
    return writer.data;
}

bool HostedPlugin::loadState(const juce::MemoryBlock& saved, std::size_t bytesPerRead)
{
    const auto* stateExtension = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    MemoryReader reader(saved, bytesPerRead);
    return stateExtension != nullptr && stateExtension->load(instance, &reader.stream);
}

void HostedPlugin::answerRequests()
{
    // exchange clears each flag as it is read, so one request is answered once.
    if (callbackRequested.exchange(false) && instance->on_main_thread != nullptr)
        instance->on_main_thread(instance);
    // The flag is cleared even while active; pending changes then go out with the next process
    // call.
    if (flushRequested.exchange(false) && ! active)
        flushParameters();
}

// Due timers are collected first and called afterwards, because on_timer may register or
// unregister timers and change the map during the loop.
void HostedPlugin::fireDueTimers()
{
    const auto* timerExtension = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    const auto now = std::chrono::steady_clock::now();
    std::vector<clap_id> due;
    for (auto& [id, timer] : timers)
    {
        if (timer.due > now)
            continue;
        due.push_back(id);
        // The next due time counts from now, not from the missed due time, so a late timer fires
        // once and does not catch up.
        timer.due = now + std::chrono::milliseconds(timer.periodMs);
    }
    for (const auto id : due)
        if (timerExtension != nullptr && timers.count(id) != 0)
            timerExtension->on_timer(instance, id);
}

void HostedPlugin::runMainThread(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // A negative duration counts as 0, which still gives one full pass of the loop.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    const auto* fdExtension = extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);

    for (;;)
    {
        answerRequests();
        fireDueTimers();

        auto wake = deadline;
        for (const auto& entry : timers)
            wake = std::min(wake, entry.second.due);
        const auto now = Clock::now();
        // Rounded up so poll does not wake just before a timer is due and spin. With the nearest
        // timer 12.3 ms away, the timeout is 13.
        const int timeout = wake > now ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()) : 0;

        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : descriptors)
        {
            short events = 0;
            if ((flags & CLAP_POSIX_FD_READ) != 0)
                events |= POLLIN;
            if ((flags & CLAP_POSIX_FD_WRITE) != 0)
                events |= POLLOUT;
            watched.push_back({ fd, events, 0 });
        }
        // With no descriptors, poll simply sleeps for the timeout.
        if (poll(watched.data(), watched.size(), timeout) > 0 && fdExtension != nullptr)
        {
            for (const auto& descriptor : watched)
            {
                clap_posix_fd_flags_t flags = 0;
                if ((descriptor.revents & POLLIN) != 0)
                    flags |= CLAP_POSIX_FD_READ;
                if ((descriptor.revents & POLLOUT) != 0)
                    flags |= CLAP_POSIX_FD_WRITE;
                // POLLERR, POLLHUP and POLLNVAL are reported in revents even though they were not
                // asked for; they reach the plug-in as CLAP_POSIX_FD_ERROR.
                if ((descriptor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                    flags |= CLAP_POSIX_FD_ERROR;
                // A descriptor that an earlier on_fd call unregistered is not reported.
                if (flags != 0 && descriptors.count(descriptor.fd) != 0)
                    fdExtension->on_fd(instance, descriptor.fd, flags);
            }
        }

        if (Clock::now() >= deadline)
            break;
    }
    // Answers requests the last timers or descriptors made before returning.
    answerRequests();
}

std::vector<juce::String> HostedPlugin::logMessages() const
{
    const std::lock_guard<std::mutex> guard(logLock);
    // Returns a copy, so the caller can use it while the plug-in keeps logging.
    return log;
}
} // namespace kestrune::clap
