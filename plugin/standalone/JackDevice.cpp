/*
 * Implements the JACK device type that the header declares. A function table, Jack, is loaded once
 * from libjack and opens clients of a server that is already running. JackDeviceType lists target
 * clients by probing the server with a short-lived client. Each JackDevice owns one client, whose
 * ports are registered in its constructor. Calls run open, start (activate the client, then
 * connect its ports), stop, close, and the destructor closes the client last. On every JACK cycle,
 * process() gathers that cycle's MIDI into a preallocated buffer, silences inactive outputs and
 * calls the JUCE callback, and currentMidi() hands that buffer to the callback.
 */
#include "plugin/standalone/JackDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <memory>

namespace kestrune::standalone
{
namespace
{
constexpr const char* clientName = "Kestrune";
constexpr int midiCapacity = 16384;   // bytes of MIDI per cycle kept without allocating

// The few libjack functions we call, looked up once in the library loaded at run time.
struct Jack
{
    decltype(&::jack_client_open) clientOpen = nullptr;
    decltype(&::jack_client_close) clientClose = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_get_sample_rate) sampleRate = nullptr;
    decltype(&::jack_get_buffer_size) bufferSize = nullptr;
    decltype(&::jack_port_register) portRegister = nullptr;
    decltype(&::jack_port_get_buffer) portBuffer = nullptr;
    decltype(&::jack_port_name) portName = nullptr;
    decltype(&::jack_get_ports) getPorts = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype(&::jack_on_shutdown) onShutdown = nullptr;
    decltype(&::jack_set_error_function) setErrorFunction = nullptr;
    decltype(&::jack_set_info_function) setInfoFunction = nullptr;
    decltype(&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype(&::jack_midi_event_get) midiEventGet = nullptr;
    // True only when the library opened and every symbol was found. The other pointers are reached
    // only through a client that open() returned, so this flag guards them all.
    bool loaded = false;

    static const Jack& get()
    {
        // A function-local static, so the library is looked up once, on first use, and its handle
        // stays open for the rest of the process.
        static const Jack jack;
        return jack;
    }

    // A client of the running server; null when there is none (never starts a server).
    jack_client_t* open(const char* name) const
    {
        if (!loaded)
            return nullptr;
        // The status is filled but not read: a null client alone means failure.
        jack_status_t status {};
        // JackNoStartServer makes the call fail rather than launch a server when none is running.
        return clientOpen(name, JackNoStartServer, &status);
    }

    // The names of the ports that match, freed by libjack's own allocator.
    juce::StringArray ports(jack_client_t* client, const char* type, unsigned long flags) const
    {
        juce::StringArray names;
        // A null name pattern matches every name; libjack returns null, not an empty list, when
        // nothing matches.
        if (const char** list = getPorts(client, nullptr, type, flags))
        {
            for (const char** port = list; *port != nullptr; ++port)
                names.add(juce::String::fromUTF8(*port));
            // The list was allocated by libjack, so it is released with jack_free rather than the
            // C library's free.
            free(list);
        }
        return names;
    }

private:
    Jack()
    {
        // RTLD_LOCAL keeps libjack's symbols out of the global namespace; they are reached only
        // through dlsym below.
        void* library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        // Casts each symbol to the exact pointer type of the member it fills and reports whether
        // it was found.
        auto find = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        // The && chain stops at the first missing symbol, which leaves loaded false and the
        // remaining pointers null.
        loaded = find(clientOpen, "jack_client_open") && find(clientClose, "jack_client_close")
                 && find(activate, "jack_activate") && find(deactivate, "jack_deactivate")
                 && find(sampleRate, "jack_get_sample_rate") && find(bufferSize, "jack_get_buffer_size")
                 && find(portRegister, "jack_port_register") && find(portBuffer, "jack_port_get_buffer")
                 && find(portName, "jack_port_name") && find(getPorts, "jack_get_ports")
                 && find(connect, "jack_connect") && find(free, "jack_free")
                 && find(setProcessCallback, "jack_set_process_callback")
                 && find(onShutdown, "jack_on_shutdown") && find(setErrorFunction, "jack_set_error_function")
                 && find(setInfoFunction, "jack_set_info_function")
                 && find(midiEventCount, "jack_midi_get_event_count")
                 && find(midiEventGet, "jack_midi_event_get");
        if (loaded)
        {
            // libjack reports a missing server on standard error at every probe; the settings
            // window says it instead.
            setErrorFunction([](const char*) {});
            setInfoFunction([](const char*) {});
        }
    }
};

class JackDevice : public juce::AudioIODevice
{
public:
    // With no server the client stays null, and so do the ports; open() then refuses. Either port
    // registration can fail alone, which is why open() checks all three ports.
    explicit JackDevice(const juce::String& target) : juce::AudioIODevice(target, "JACK")
    {
        const auto& jack = Jack::get();
        client = jack.open(clientName);
        if (client == nullptr)
            return;
        outputs[0] = jack.portRegister(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        outputs[1] = jack.portRegister(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        midiInput = jack.portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        // Both callbacks are set here, before any activation. The process callback then runs only
        // while start() has the client active.
        jack.setProcessCallback(client, processCallback, this);
        jack.onShutdown(client, shutdownCallback, this);
        // Reserves the room process() fills, so that adding events on the audio thread does not
        // allocate.
        midi.ensureSize(midiCapacity);
    }

    ~JackDevice() override
    {
        // Stops processing before the client is closed, so no cycle runs against a device being
        // destroyed.
        close();
        if (client != nullptr)
            Jack::get().clientClose(client);
    }

    juce::StringArray getOutputChannelNames() override { return { "out_1", "out_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }

    // The server fixes the sample rate and buffer size, so each list holds just the current value.
    juce::Array<double> getAvailableSampleRates() override
    {
        if (client == nullptr)
            return {};
        return { static_cast<double>(Jack::get().sampleRate(client)) };
    }
    juce::Array<int> getAvailableBufferSizes() override
    {
        if (client == nullptr)
            return {};
        return { getCurrentBufferSizeSamples() };
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    // The requested inputs, rate and buffer size are ignored, because the server decides them;
    // only the output mask is kept.
    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        close();
        if (client == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || midiInput == nullptr)
            return lastError = "No JACK server is running.";
        if (serverGone)
            return lastError = "The JACK server has stopped.";
        activeOutputs = outputChannels;
        // Clears every bit from 2 upward, so only out_1 and out_2 can be active. For example,
        // outputs {0,1,2} have highest bit 2, so bits 2 to 4 are cleared, leaving {0,1}.
        activeOutputs.setRange(2, activeOutputs.getHighestBit() + 1, false);
        lastError.clear();
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    // The process callback only runs between activate and deactivate: the callback is set
    // before the one and cleared after the other, so the audio thread needs no lock for it.
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // Starting again with the same callback does nothing, and so does starting a device that
        // is not open.
        if (!opened || newCallback == nullptr || callback.load() == newCallback)
            return;
        stop();
        // The callback is prepared and stored before activation, so the first cycle already finds
        // it ready.
        newCallback->audioDeviceAboutToStart(this);
        callback.store(newCallback);
        const auto& jack = Jack::get();
        // If activation fails, the callback is withdrawn and told it stopped, which leaves the
        // device open but not playing.
        if (jack.activate(client) != 0)
        {
            callback.store(nullptr);
            newCallback->audioDeviceStopped();
            return;
        }
        playing = true;
        // Connecting comes after activation because JACK connects only the ports of an active
        // client.
        connectPorts();
    }

    void stop() override
    {
        if (!playing)
            return;
        // Deactivating first guarantees that no cycle is still using the callback when it is
        // cleared and told it stopped.
        Jack::get().deactivate(client);
        playing = false;
        if (auto* previous = callback.exchange(nullptr))
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return playing && callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override
    {
        return client != nullptr ? static_cast<int>(Jack::get().bufferSize(client)) : 0;
    }
    double getCurrentSampleRate() override
    {
        return client != nullptr ? static_cast<double>(Jack::get().sampleRate(client)) : 0.0;
    }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // The buffer is rewritten at the start of each cycle, so it is meaningful only inside the
    // audio callback of that cycle.
    const juce::MidiBuffer& cycleMidi() const { return midi; }

private:
    static int processCallback(jack_nframes_t frames, void* device)
    {
        static_cast<JackDevice*>(device)->process(static_cast<int>(frames));
        // Returning 0 tells JACK that the cycle succeeded.
        return 0;
    }

    // Runs on a JACK thread when the server goes away. The flag makes later calls to open()
    // refuse, and the current callback is told about the error.
    static void shutdownCallback(void* device)
    {
        auto* self = static_cast<JackDevice*>(device);
        self->serverGone = true;
        if (auto* current = self->callback.load())
            current->audioDeviceError("The JACK server has stopped.");
    }

    void process(int frames)
    {
        const auto& jack = Jack::get();
        // Port buffers are fetched anew on every cycle, since JACK does not promise the same
        // pointers from one cycle to the next.
        std::array<float*, 2> channels {};
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i] = static_cast<float*>(jack.portBuffer(outputs[i], static_cast<jack_nframes_t>(frames)));

        midi.clear();
        void* events = jack.portBuffer(midiInput, static_cast<jack_nframes_t>(frames));
        const auto count = jack.midiEventCount(events);
        int bytes = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event {};
            // Unreadable events and empty events are skipped without counting toward the limit.
            if (jack.midiEventGet(&event, events, i) != 0 || event.size == 0)
                continue;
            // What MidiBuffer stores per event; beyond the reserved room the event is dropped,
            // never allocated for.
            bytes += static_cast<int>(sizeof(int32_t) + sizeof(uint16_t) + event.size);
            // A 3-byte note-on costs 4 + 2 + 3 = 9 bytes, so about 1820 such events fit. The first
            // event past the limit ends the loop, and it and all later events of the cycle are
            // dropped.
            if (bytes > midiCapacity)
                break;
            // event.time is the frame offset within this cycle, so each event keeps its sample
            // position in the block.
            midi.addEvent(event.buffer, static_cast<int>(event.size), static_cast<int>(event.time));
        }

        // Outputs that are not active get silence, like any device's unused channels.
        std::array<float*, 2> active {};
        // Active outputs are packed to the front. With activeOutputs {1}, active[0] is out_2,
        // numActive is 1 and out_1 is zeroed.
        int numActive = 0;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (activeOutputs[static_cast<int>(i)])
                active[static_cast<size_t>(numActive++)] = channels[i];
            else
                juce::FloatVectorOperations::clear(channels[i], frames);
        }

        // No input channels are passed. Without a callback, the active outputs are silenced as
        // well.
        if (auto* current = callback.load())
            current->audioDeviceIOCallbackWithContext(nullptr, 0, active.data(), numActive, frames, {});
        else
            for (int i = 0; i < numActive; ++i)
                juce::FloatVectorOperations::clear(active[static_cast<size_t>(i)], frames);
    }

    void connectPorts()
    {
        const auto& jack = Jack::get();
        // The "Not connected" target skips audio wiring and leaves the outputs for a patchbay.
        if (getName() != JackDeviceType::notConnected)
        {
            const auto destinations = jack.ports(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
            size_t next = 0;
            for (const auto& destination : destinations)
            {
                // next advances only on a match, so out_1 gets the first matching port in
                // libjack's order and out_2 the second; later ports are ignored.
                if (next == 2)
                    break;
                // Compares the client part of "client:port"; for example, "system:playback_1"
                // yields "system".
                if (destination.upToFirstOccurrenceOf(":", false, false) == getName())
                    jack.connect(client, jack.portName(outputs[next++]), destination.toRawUTF8());
            }
        }
        // Every physical MIDI source is connected on each start; the result of jack_connect is not
        // checked.
        for (const auto& source : jack.ports(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
            jack.connect(client, source.toRawUTF8(), jack.portName(midiInput));
    }

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> outputs {};
    jack_port_t* midiInput = nullptr;
    // Atomic because the process and shutdown callbacks read it on JACK threads while start() and
    // stop() change it.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> serverGone { false };
    juce::BigInteger activeOutputs;
    juce::MidiBuffer midi;
    juce::String lastError;
    bool opened = false;
    bool playing = false;
};
} // namespace

const char* const JackDeviceType::notConnected = "Not connected";

JackDeviceType::JackDeviceType() : juce::AudioIODeviceType("JACK") {}

// Any client whose name begins with the application's name is left out, which covers this scan's
// own probe client and Kestrune's own devices.
void JackDeviceType::scanForDevices()
{
    targets.clear();
    const auto& jack = Jack::get();
    auto* probe = jack.open("Kestrune scan");
    // With no server the list stays empty, so not even "Not connected" is offered.
    if (probe == nullptr)
        return;
    for (const auto& port : jack.ports(probe, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
    {
        const auto owner = port.upToFirstOccurrenceOf(":", false, false);
        if (!owner.startsWith(clientName))
            targets.addIfNotAlreadyThere(owner);
    }
    jack.clientClose(probe);
    // Moves "system" to the front, so that it is index 0, the default output device.
    if (targets.contains("system"))
    {
        targets.removeString("system");
        targets.insert(0, "system");
    }
    // Appended last, and only when a server answered the probe.
    targets.add(notConnected);
}

juce::StringArray JackDeviceType::getDeviceNames(bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : targets;
}

int JackDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    return forInput ? -1 : 0;
}

int JackDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || asInput)
        return -1;
    return targets.indexOf(device->getName());
}

bool JackDeviceType::hasSeparateInputsAndOutputs() const
{
    return false;
}

juce::AudioIODevice* JackDeviceType::createDevice(const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name means the default, the first target. With no targets, targets[0] is an empty
    // string, which is not contained, so the result is null.
    const auto name = outputDeviceName.isEmpty() ? targets[0] : outputDeviceName;
    if (!targets.contains(name))
        return nullptr;
    return new JackDevice(name);
}

const juce::MidiBuffer* currentMidi(juce::AudioIODevice* device)
{
    // Only our own device type carries cycle MIDI; any other device yields null.
    if (auto* jackDevice = dynamic_cast<JackDevice*>(device))
        return &jackDevice->cycleMidi();
    return nullptr;
}
} // namespace kestrune::standalone
