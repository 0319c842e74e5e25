/*
 * Feeds the processor from the audio device's callback. Each block first gathers MIDI from the
 * device's own buffer and from the queue that handleIncomingMidiMessage fills on the MIDI thread.
 * It then renders in pieces no longer than the prepared block size, copying the stereo result to
 * the first two outputs and silencing the rest. audioDeviceAboutToStart has to run before any
 * callback, because it sizes the stereo and MIDI buffers and starts the clock that takeQueuedMidi
 * measures arrival times against.
 */
#include "plugin/standalone/StandalonePlayer.h"

#include "plugin/standalone/JackDevice.h"

namespace kestrune::standalone
{
namespace
{
// Byte capacity reserved in both MIDI buffers before playback, so that adding a block's events on
// the audio thread stays within memory that is already there.
constexpr int midiBytesPerBlock = 32768;
}

StandalonePlayer::StandalonePlayer(juce::AudioProcessor& processorToPlay) : processor(processorToPlay) {}

void StandalonePlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    // The floor of one sample keeps the chunk loop in the callback advancing even if a device
    // reports a zero buffer size.
    const int blockSize = juce::jmax(1, device->getCurrentBufferSizeSamples());
    deviceMidi = currentMidi(device);
    stereo.setSize(2, blockSize);
    blockMidi.ensureSize(midiBytesPerBlock);
    chunkMidi.ensureSize(midiBytesPerBlock);
    processor.setPlayConfigDetails(0, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    // Starting the clock here lets the first block's span cover messages that arrived while the
    // device was starting.
    previousBlockSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void StandalonePlayer::audioDeviceStopped()
{
    processor.releaseResources();
    deviceMidi = nullptr;
}

void StandalonePlayer::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputChannelData,
                                                        int numOutputChannels, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    blockMidi.clear();
    if (deviceMidi != nullptr)
        blockMidi.addEvents(*deviceMidi, 0, numSamples, 0);
    // Queued messages join the device's own events, so blockMidi holds both before the block is
    // split into pieces.
    takeQueuedMidi(numSamples);

    // A device may hand over more than it announced; the processor gets at most what it was
    // prepared for, with each piece's MIDI.
    const int chunk = stereo.getNumSamples();
    // With 256 samples prepared and 600 handed over, render runs at offsets 0, 256 and 512 with
    // 256, 256 and 88 samples.
    for (int offset = 0; offset < numSamples; offset += chunk)
        render(outputChannelData, numOutputChannels, offset, juce::jmin(chunk, numSamples - offset));
}

void StandalonePlayer::render(float* const* outputs, int numOutputs, int offset, int numSamples)
{
    chunkMidi.clear();
    // Takes the events inside this piece and shifts them to its start, so an event at 300 lands at
    // 44 in the piece that begins at 256.
    chunkMidi.addEvents(blockMidi, offset, numSamples, -offset);
    juce::AudioBuffer<float> block(stereo.getArrayOfWritePointers(), 2, numSamples);
    processor.processBlock(block, chunkMidi);

    for (int channel = 0; channel < numOutputs; ++channel)
    {
        if (outputs[channel] == nullptr)
            continue;
        if (channel < 2)
            juce::FloatVectorOperations::copy(outputs[channel] + offset, block.getReadPointer(channel), numSamples);
        else
            juce::FloatVectorOperations::clear(outputs[channel] + offset, numSamples);
    }
}

void StandalonePlayer::takeQueuedMidi(int numSamples)
{
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // The span is the time since the previous block, floored at a microsecond so that the division
    // below never divides by zero.
    const double span = juce::jmax(1.0e-6, now - previousBlockSeconds);
    previousBlockSeconds = now;

    // The read is completed when reader goes out of scope, after every message has been copied
    // into blockMidi.
    const auto reader = queue.read(queue.getNumReady());
    auto place = [&](int start, int count) {
        for (int i = start; i < start + count; ++i)
        {
            const auto& message = queued[static_cast<size_t>(i)];
            // The share is where the message fell within the span: 2.5 ms into a 10 ms span gives
            // 0.25, which is sample 128 of 512. Earlier or later arrivals are clamped to the first
            // or last sample.
            const double share = (message.seconds - (now - span)) / span;
            const int position = juce::jlimit(0, numSamples - 1, static_cast<int>(share * numSamples));
            blockMidi.addEvent(message.bytes.data(), message.size, position);
        }
    };
    // The ring may wrap around, so the ready region comes in two parts, and they are placed in
    // order.
    place(reader.startIndex1, reader.blockSize1);
    place(reader.startIndex2, reader.blockSize2);
}

void StandalonePlayer::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Notes, controllers and wheels are at most three bytes; system exclusive is not for us.
    const int size = message.getRawDataSize();
    if (size <= 0 || size > 3)
        return;
    const auto writer = queue.write(1);
    // When the queue is full, the message is dropped.
    if (writer.blockSize1 + writer.blockSize2 == 0)
        return;   // full: the audio thread is not running, nothing would play it
    auto& slot = queued[static_cast<size_t>(writer.blockSize1 > 0 ? writer.startIndex1 : writer.startIndex2)];
    std::copy_n(message.getRawData(), size, slot.bytes.begin());
    slot.size = size;
    // The write is committed when writer goes out of scope, which is after the slot has been
    // filled and stamped.
    slot.seconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace kestrune::standalone
