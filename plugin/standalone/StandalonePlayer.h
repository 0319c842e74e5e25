#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Runs the processor from the audio device's callback, with the MIDI of the block:
// - from a JACK device, the cycle's events at their own sample positions;
// - from the MIDI inputs (the ALSA sequencer), what arrived since the previous block, spread over
//   the block by arrival time, through a lock-free queue (one writer, JUCE's MIDI thread).
// The audio thread allocates nothing here and takes no lock: buffers are made in
// audioDeviceAboutToStart.
namespace kestrune::standalone
{
class StandalonePlayer : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    explicit StandalonePlayer(juce::AudioProcessor& processorToPlay);

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    struct QueuedMessage
    {
        std::array<juce::uint8, 3> bytes {};
        int size = 0;
        double seconds = 0.0;
    };

    void render(float* const* outputs, int numOutputs, int offset, int numSamples);
    void takeQueuedMidi(int numSamples);

    juce::AudioProcessor& processor;
    const juce::MidiBuffer* deviceMidi = nullptr;
    juce::AudioBuffer<float> stereo;
    juce::MidiBuffer blockMidi;
    juce::MidiBuffer chunkMidi;
    double sampleRate = 44100.0;
    double previousBlockSeconds = 0.0;

    static constexpr int queueSize = 1024;
    juce::AbstractFifo queue { queueSize };
    std::array<QueuedMessage, queueSize> queued;
};
} // namespace kestrune::standalone
