/*
 * Exposes one JUCE processor as a CLAP plug-in instance. A Plugin owns the processor, its
 * Parameters bridge, an optional Gui and the event loop, and hands the host a clap_plugin_t whose
 * plugin_data points back at it. Each C entry point in calls recovers the instance through
 * Plugin::from and forwards to it; the extension tables are static and shared by every instance.
 * init must succeed before activate, which prepares the processor that process renders with. The
 * methods check these steps and report host mistakes through misbehaved, and calls into JUCE run
 * under EventLoop::MainThreadAccess.
 */
#include "plugin/clap/ClapPlugin.h"

#include "plugin/clap/ClapStreams.h"
#include "processor/HostStateReceiver.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrune::clap
{
namespace
{
// A saved state is an XML document of a few kilobytes; anything near this is not one of ours.
constexpr std::size_t maxStateBytes = 64u * 1024u * 1024u;

// The audio thread gathers output channel pointers into a fixed array of this size, so init
// refuses a processor with more outputs.
constexpr std::uint32_t maxChannels = 32;

// CLAP's state load reports whether the state was taken. A processor that can tell says so; one
// that cannot (JUCE's setStateInformation returns nothing) is taken at its word.
bool restoreState(juce::AudioProcessor& processor, const juce::MemoryBlock& data)
{
    // The size is narrowed to the int JUCE takes. maxStateBytes, the bound loadState reads with,
    // is 64 MiB and fits in an int.
    const auto size = static_cast<int>(data.getSize());
    if (auto* receiver = dynamic_cast<HostStateReceiver*>(&processor))
        return receiver->restoreHostState(data.getData(), size);
    processor.setStateInformation(data.getData(), size);
    return true;
}

// The C entry points: each finds its instance and does nothing for a null one.
namespace calls
{
bool init(const clap_plugin_t* p) { auto* i = Plugin::from(p); return i != nullptr && i->init(); }
// The instance was allocated with new in create. Deleting the null that from returns for a null
// plug-in does nothing.
void destroy(const clap_plugin_t* p) { delete Plugin::from(p); }
bool activate(const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->activate(rate, minFrames, maxFrames);
}
void deactivate(const clap_plugin_t* p) { if (auto* i = Plugin::from(p)) i->deactivate(); }
bool startProcessing(const clap_plugin_t* p) { auto* i = Plugin::from(p); return i != nullptr && i->startProcessing(); }
void stopProcessing(const clap_plugin_t* p) { if (auto* i = Plugin::from(p)) i->stopProcessing(); }
void reset(const clap_plugin_t* p) { if (auto* i = Plugin::from(p)) i->reset(); }
clap_process_status process(const clap_plugin_t* p, const clap_process_t* block)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->process(block) : CLAP_PROCESS_ERROR;
}
const void* getExtension(const clap_plugin_t* p, const char* id)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->getExtension(id) : nullptr;
}
void onMainThread(const clap_plugin_t* p) { if (auto* i = Plugin::from(p)) i->onMainThread(); }

// audio-ports
std::uint32_t audioPortCount(const clap_plugin_t* p, bool isInput)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->audioPortCount(isInput) : 0;
}
bool audioPortGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->audioPortInfo(index, isInput, info);
}
const clap_plugin_audio_ports_t audioPorts { audioPortCount, audioPortGet };

// note-ports
std::uint32_t notePortCount(const clap_plugin_t* p, bool isInput)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->notePortCount(isInput) : 0;
}
bool notePortGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->notePortInfo(index, isInput, info);
}
const clap_plugin_note_ports_t notePorts { notePortCount, notePortGet };

// params
Parameters* parametersOf(const clap_plugin_t* p)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->getParameters() : nullptr;
}
std::uint32_t paramCount(const clap_plugin_t* p)
{
    auto* parameters = parametersOf(p);
    return parameters != nullptr ? parameters->count() : 0;
}
bool paramInfo(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info)
{
    auto* parameters = parametersOf(p);
    return parameters != nullptr && info != nullptr && parameters->getInfo(index, *info);
}
bool paramValue(const clap_plugin_t* p, clap_id id, double* value)
{
    auto* parameters = parametersOf(p);
    return parameters != nullptr && value != nullptr && parameters->getValue(id, *value);
}
bool paramValueToText(const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t capacity)
{
    auto* parameters = parametersOf(p);
    return parameters != nullptr && parameters->valueToText(id, value, text, capacity);
}
bool paramTextToValue(const clap_plugin_t* p, clap_id id, const char* text, double* value)
{
    auto* parameters = parametersOf(p);
    return parameters != nullptr && value != nullptr && parameters->textToValue(id, text, *value);
}
void paramFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (auto* i = Plugin::from(p))
        i->flushParameters(in, out);
}
const clap_plugin_params_t params { paramCount, paramInfo, paramValue, paramValueToText, paramTextToValue, paramFlush };

// state
bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->saveState(stream);
}
bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->loadState(stream);
}
const clap_plugin_state_t state { stateSave, stateLoad };

// latency and tail
std::uint32_t latencyGet(const clap_plugin_t* p)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->latency() : 0;
}
const clap_plugin_latency_t latency { latencyGet };

std::uint32_t tailGet(const clap_plugin_t* p)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->tail() : 0;
}
const clap_plugin_tail_t tail { tailGet };

// gui
Gui* guiOf(const clap_plugin_t* p)
{
    auto* i = Plugin::from(p);
    return i != nullptr ? i->getGui() : nullptr;
}
bool guiIsApiSupported(const clap_plugin_t* p, const char* api, bool floating)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->guiIsApiSupported(api, floating);
}
bool guiPreferredApi(const clap_plugin_t* p, const char** api, bool* floating)
{
    // Embedded X11 is the one kind of window offered. The instance only has to exist; none of its
    // state is read.
    if (Plugin::from(p) == nullptr || api == nullptr || floating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
bool guiCreate(const clap_plugin_t* p, const char* api, bool floating)
{
    auto* i = Plugin::from(p);
    return i != nullptr && i->guiCreate(api, floating);
}
void guiDestroy(const clap_plugin_t* p) { if (auto* i = Plugin::from(p)) i->guiDestroy(); }
bool guiSetScale(const clap_plugin_t* p, double scale)
{
    // Gui requires JUCE's message thread or its lock, so each gui call takes main-thread access
    // before looking the editor up.
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    return gui != nullptr && gui->setScale(scale);
}
bool guiGetSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    if (gui == nullptr || width == nullptr || height == nullptr)
        return false;
    gui->getSize(*width, *height);
    return true;
}
bool guiCanResize(const clap_plugin_t* p)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    return gui != nullptr && gui->canResize();
}
bool guiResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    if (gui == nullptr || hints == nullptr)
        return false;
    gui->getResizeHints(*hints);
    return true;
}
bool guiAdjustSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    return gui != nullptr && width != nullptr && height != nullptr && gui->adjustSize(*width, *height);
}
bool guiSetSize(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    return gui != nullptr && gui->setSize(width, height);
}
bool guiSetParent(const clap_plugin_t* p, const clap_window_t* window)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    return gui != nullptr && window != nullptr && gui->setParent(*window);
}
bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }   // embedded only
// A title has no use for an embedded window and is ignored.
void guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool guiShow(const clap_plugin_t* p)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    // show and hide report false when no gui was created.
    if (gui != nullptr)
        gui->setVisible(true);
    return gui != nullptr;
}
bool guiHide(const clap_plugin_t* p)
{
    const EventLoop::MainThreadAccess access;
    auto* gui = guiOf(p);
    if (gui != nullptr)
        gui->setVisible(false);
    return gui != nullptr;
}
const clap_plugin_gui_t guiExtension { guiIsApiSupported, guiPreferredApi, guiCreate, guiDestroy, guiSetScale,
                                       guiGetSize, guiCanResize, guiResizeHints, guiAdjustSize, guiSetSize,
                                       guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide };

// JUCE's event loop, run by the host
void onTimer(const clap_plugin_t* p, clap_id)
{
    // The timer id is not checked: any host timer tick for a live instance runs
    // EventLoop::onTimer.
    if (Plugin::from(p) != nullptr)
        EventLoop::onTimer();
}
const clap_plugin_timer_support_t timerSupport { onTimer };

void onFd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
{
    if (Plugin::from(p) != nullptr)
        EventLoop::onFd(fd);
}
const clap_plugin_posix_fd_support_t fdSupport { onFd };
} // namespace calls
} // namespace

Plugin* Plugin::from(const clap_plugin_t* plugin) noexcept
{
    // The constructor stored the Plugin in plugin_data. A null clap_plugin_t gives null, which
    // every entry point treats as no instance.
    return plugin != nullptr ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
}

const clap_plugin_t* Plugin::create(const clap_host_t* host, const clap_plugin_descriptor_t& descriptor,
                                    ProcessorFactory makeProcessor)
{
    if (host == nullptr || makeProcessor == nullptr)
        return nullptr;
    // The instance owns the clap_plugin_t it returns, so the host's pointer stays valid until
    // destroy deletes the Plugin.
    return &(new Plugin(host, descriptor, makeProcessor))->plugin;
}

Plugin::Plugin(const clap_host_t* clapHost, const clap_plugin_descriptor_t& descriptor, ProcessorFactory factory)
    : makeProcessor(factory)
{
    host.host = clapHost;
    // The descriptor is kept by address, so it must outlive the instance.
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = calls::init;
    plugin.destroy = calls::destroy;
    plugin.activate = calls::activate;
    plugin.deactivate = calls::deactivate;
    plugin.start_processing = calls::startProcessing;
    plugin.stop_processing = calls::stopProcessing;
    plugin.reset = calls::reset;
    plugin.process = calls::process;
    plugin.get_extension = calls::getExtension;
    plugin.on_main_thread = calls::onMainThread;
}

Plugin::~Plugin()
{
    {
        // The order matters. The editor goes before the processor it belongs to, deactivate still
        // needs the processor, and Parameters removes itself as a listener before the processor it
        // listens to is destroyed.
        const EventLoop::MainThreadAccess access;
        gui.reset();
        deactivate();
        parameters.reset();
        processor.reset();
    }
    // Before the host's details go with the members.
    eventLoop.detach();
}

bool Plugin::init()
{
    // A second init is answered true without redoing the lookups or making another processor.
    if (initialised)
        return true;

    host.lookUpExtensions();
    // attach is given the host details only after lookUpExtensions has filled them.
    eventLoop.attach(host);

    const EventLoop::MainThreadAccess access;
    // JUCE's AudioProcessor constructor copies this static into the processor's wrapperType, so it
    // has to be set before makeProcessor runs.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    processor.reset(makeProcessor());
    if (processor == nullptr)
        return false;

    outputChannels = processor->getMainBusNumOutputChannels();
    // The channel count is fixed here for the life of the instance. A count of 0, a negative one
    // or one above maxChannels refuses init and drops the processor.
    if (outputChannels <= 0 || outputChannels > static_cast<int>(maxChannels))
    {
        processor.reset();
        return false;
    }

    parameters = std::make_unique<Parameters>(*processor, host);
    initialised = true;
    return true;
}

bool Plugin::activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    // JUCE is told only the maximum block size, so the minimum is not used.
    juce::ignoreUnused(minFrames);
    if (! initialised)
    {
        host.misbehaved("activate before init");
        return false;
    }
    // maxFrames must fit the int JUCE takes, so 0 or anything above 2147483647 is refused.
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0 || maxFrames == 0
        || maxFrames > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    {
        host.misbehaved("activate with an unusable sample rate or block size");
        return false;
    }
    if (active)
    {
        host.misbehaved("activate while active");
        // A second activate is handled as a restart: the earlier preparation is released before
        // the processor is prepared again.
        deactivate();
    }

    const EventLoop::MainThreadAccess access;
    // The rate and block size are stored first, so the processor can read them from itself while
    // it prepares.
    processor->setRateAndBufferSizeDetails(sampleRate, static_cast<int>(maxFrames));
    processor->prepareToPlay(sampleRate, static_cast<int>(maxFrames));
    events.prepare();
    active = true;
    return true;
}

void Plugin::deactivate()
{
    if (! active)
        return;
    // processing is cleared first, so a deactivate that comes without stop_processing still leaves
    // the instance stopped.
    processing = false;
    const EventLoop::MainThreadAccess access;
    processor->releaseResources();
    active = false;
}

bool Plugin::startProcessing()
{
    if (! active)
    {
        host.misbehaved("start_processing while not active");
        return false;
    }
    processing = true;
    return true;
}

void Plugin::stopProcessing()
{
    processing = false;
}

void Plugin::reset()
{
    if (! active)
        return;
    // reset is ignored while inactive, when the processor has nothing prepared to clear.
    processor->reset();
    events.reset();
}

clap_process_status Plugin::process(const clap_process_t* block)
{
    if (block == nullptr || ! active)
    {
        // exchange makes this a one-time report per instance, so a host that keeps misusing
        // process does not flood its log from the audio thread.
        if (! processMisuseReported.exchange(true))
            host.misbehaved("process while not active, or without a block");
        return CLAP_PROCESS_ERROR;
    }

    // Marks this thread as inside process, so changes queued during the block do not request a
    // flush. emitQueuedChanges below sends them.
    const Parameters::ProcessingScope processingScope;
    const auto frames = block->frames_count;

    float* channels[maxChannels] {};
    clap_audio_buffer_t* output = block->audio_outputs_count > 0 ? block->audio_outputs : nullptr;
    // The first output port must offer at least the processor's channel count, with a non-null
    // pointer for each channel. Any extra host channels are left to the silencing loop.
    bool usable = output != nullptr && output->data32 != nullptr
                  && output->channel_count >= static_cast<std::uint32_t>(outputChannels);
    for (int c = 0; usable && c < outputChannels; ++c)
    {
        channels[c] = output->data32[c];
        usable = channels[c] != nullptr;
    }
    // A suspended processor is not rendered, but its parameter events are still applied.
    const bool rendering = usable && ! processor->isSuspended();

    const auto applyParameter = [this](const clap_event_param_value_t& event) { parameters->applyHostValue(event); };
    if (rendering)
    {
        // events.translate gets the parameter handler and a render callback. Each render call
        // covers frames start to start+length, wrapped as a JUCE buffer over the host's own
        // channel pointers without copying.
        events.translate(block->in_events, frames, applyParameter,
                         [this, &channels](int start, int length, juce::MidiBuffer& midi) {
                             juce::AudioBuffer<float> span(channels, outputChannels, start, length);
                             processor->processBlock(span, midi);
                         });
    }
    else
    {
        // The parameters still follow the host; the notes of this block are lost.
        events.translate(block->in_events, frames, applyParameter, [](int, int, juce::MidiBuffer&) {});
    }

    // Silence everything the processor did not write.
    for (std::uint32_t port = 0; block->audio_outputs != nullptr && port < block->audio_outputs_count; ++port)
    {
        auto& buffer = block->audio_outputs[port];
        // A mask of 0 tells the host that no channel is constant.
        buffer.constant_mask = 0;
        // For port 0 after rendering, silencing starts past the processor's channels: with 2
        // channels rendered into a 4-channel port, only channels 2 and 3 are cleared. In every
        // other case, all channels are cleared.
        for (std::uint32_t c = (rendering && port == 0) ? static_cast<std::uint32_t>(outputChannels) : 0;
             buffer.data32 != nullptr && c < buffer.channel_count; ++c)
            if (buffer.data32[c] != nullptr)
                std::memset(buffer.data32[c], 0, frames * sizeof(float));
    }

    // Queued changes are sent even when nothing was rendered, so the host stays in step with
    // editor changes.
    parameters->emitQueuedChanges(block->out_events);

    // The error is returned only after silencing and sending events, so the host still gets zeroed
    // buffers and the parameter changes.
    if (! usable)
    {
        if (! processMisuseReported.exchange(true))
            host.misbehaved("process without a usable stereo output buffer");
        return CLAP_PROCESS_ERROR;
    }
    return CLAP_PROCESS_CONTINUE;
}

const void* Plugin::getExtension(const char* id) const
{
    if (id == nullptr)
        return nullptr;
    // An exact string match against each extension id. An unknown id gives null, which tells the
    // host the extension is absent.
    const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
    if (is(CLAP_EXT_AUDIO_PORTS))
        return &calls::audioPorts;
    if (is(CLAP_EXT_NOTE_PORTS))
        return &calls::notePorts;
    if (is(CLAP_EXT_PARAMS))
        return &calls::params;
    if (is(CLAP_EXT_STATE))
        return &calls::state;
    if (is(CLAP_EXT_LATENCY))
        return &calls::latency;
    if (is(CLAP_EXT_TAIL))
        return &calls::tail;
    if (is(CLAP_EXT_GUI))
        return &calls::guiExtension;
    if (is(CLAP_EXT_TIMER_SUPPORT))
        return &calls::timerSupport;
    if (is(CLAP_EXT_POSIX_FD_SUPPORT))
        return &calls::fdSupport;
    return nullptr;
}

void Plugin::onMainThread()
{
    // parameters is null before init, so a main-thread callback then does nothing.
    if (parameters != nullptr)
        parameters->onMainThread();
}

std::uint32_t Plugin::audioPortCount(bool isInput) const
{
    // There is one output port and no inputs. Before init there are none, because the channel
    // count is only known after it.
    return initialised && ! isInput ? 1 : 0;
}

bool Plugin::audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const
{
    if (info == nullptr || index >= audioPortCount(isInput))
        return false;

    *info = {};
    info->id = 0;
    const auto* bus = processor->getBus(false, 0);
    (bus != nullptr ? bus->getName() : juce::String("Output")).copyToUTF8(info->name, CLAP_NAME_SIZE);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = static_cast<std::uint32_t>(outputChannels);
    // Any channel layout other than mono or stereo gets a null port type, which CLAP reads as
    // unspecified.
    info->port_type = outputChannels == 2 ? CLAP_PORT_STEREO : outputChannels == 1 ? CLAP_PORT_MONO : nullptr;
    // There is no input port to pair this output with for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

std::uint32_t Plugin::notePortCount(bool isInput) const
{
    return initialised && isInput && processor->acceptsMidi() ? 1 : 0;
}

bool Plugin::notePortInfo(std::uint32_t index, bool isInput, clap_note_port_info_t* info) const
{
    if (info == nullptr || index >= notePortCount(isInput))
        return false;

    *info = {};
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    juce::String("Notes").copyToUTF8(info->name, CLAP_NAME_SIZE);
    return true;
}

void Plugin::flushParameters(const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (! initialised)
        return;

    const Parameters::ProcessingScope processingScope;
    // Missing callbacks on the input list count as no events, and output events are still sent
    // below.
    const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get(in, i);
        // Only core parameter values are applied, and only after checking that the header is large
        // enough to read as one. Other events in a flush are ignored.
        if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE
            && header->size >= sizeof(clap_event_param_value_t))
            parameters->applyHostValue(*reinterpret_cast<const clap_event_param_value_t*>(header));
    }
    parameters->emitQueuedChanges(out);
}

bool Plugin::saveState(const clap_ostream_t* stream)
{
    if (! initialised)
        return false;

    juce::MemoryBlock data;
    {
        const EventLoop::MainThreadAccess access;
        // The JUCE call runs under main-thread access, and the stream write happens after that
        // access is released.
        processor->getStateInformation(data);
    }
    return writeWholeStream(stream, data.getData(), data.getSize());
}

bool Plugin::loadState(const clap_istream_t* stream)
{
    if (! initialised)
        return false;

    juce::MemoryBlock data;
    // Reading is bounded by maxStateBytes, and an empty state is refused before the processor sees
    // it.
    if (! readWholeStream(stream, data, maxStateBytes) || data.isEmpty())
        return false;

    const EventLoop::MainThreadAccess access;
    // The restore runs under the host-change scope so that per-parameter changes are not echoed.
    // If the state is taken, one values rescan replaces them.
    return parameters->restoreFromHost([&] { return restoreState(*processor, data); });
}

std::uint32_t Plugin::latency() const
{
    // A negative latency from the processor is reported as 0.
    return initialised ? static_cast<std::uint32_t>(std::max(0, processor->getLatencySamples())) : 0;
}

std::uint32_t Plugin::tail() const
{
    if (! initialised)
        return 0;

    // A tail too long to count is capped at INT32_MAX samples, which CLAP reads as infinite. For
    // example, 2.5 s at 48000 Hz gives 120000.
    constexpr double infinite = std::numeric_limits<std::int32_t>::max();
    // Before activate the processor's rate is 0, so seconds are converted at 44100 Hz.
    const double rate = processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 44100.0;
    const double seconds = processor->getTailLengthSeconds();
    // Written as a negated comparison so that NaN, which fails every comparison, returns 0 along
    // with negative lengths.
    if (! (seconds >= 0.0))
        return 0;
    return static_cast<std::uint32_t>(std::min(infinite, std::round(seconds * rate)));
}

bool Plugin::guiIsApiSupported(const char* api, bool floating) const
{
    return initialised && processor->hasEditor() && Gui::isApiSupported(api, floating);
}

bool Plugin::guiCreate(const char* api, bool floating)
{
    // Checked again here, so a host that skipped is_api_supported still gets a refusal for an
    // unsupported API or a processor without an editor.
    if (! guiIsApiSupported(api, floating))
        return false;
    if (gui != nullptr)
    {
        host.misbehaved("gui create while a gui exists");
        // The existing gui is kept and reported as created.
        return true;
    }

    const EventLoop::MainThreadAccess access;
    gui = Gui::create(*processor, host);
    // create gives null when there is no editor or no X display, and gui_create then fails.
    return gui != nullptr;
}

void Plugin::guiDestroy()
{
    const EventLoop::MainThreadAccess access;
    // The editor is destroyed under main-thread access, and a destroy with no gui does nothing.
    gui.reset();
}
} // namespace kestrune::clap
