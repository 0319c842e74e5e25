// The application's audio callback (StandalonePlayer) in-process: MIDI from the MIDI inputs is
// played, and the callback allocates nothing, frees nothing and takes no lock beyond those that
// processBlock itself takes (sampleLock at note-ons and the on-screen keyboard state's).
#include "plugin/standalone/StandalonePlayer.h"
#include "support/AudioThreadWatch.h"
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace kestrune::test;

// A sound card as the device manager hands it to its callbacks: 48 kHz, 256-frame blocks.
class CardDevice : public juce::AudioIODevice
{
public:
    CardDevice() : juce::AudioIODevice("card", "ALSA") {}
    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

TEST(StandalonePlayer, PlaysMidiInputWithoutAllocatingOrForeignLocks)
{
    if (!AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "allocation watch unavailable under a sanitizer";
    ProcessorFixture f;
    auto& processor = *f.processor;
    ASSERT_TRUE(writeAudioFile(f.temp.file("tone.wav"), 1, 48000, 48000,
                               [](int, int n) { return 0.3f * std::sin(0.02f * static_cast<float>(n)); }));
    ASSERT_TRUE(processor.loadSample(0, f.temp.file("tone.wav"), true));

    kestrune::standalone::StandalonePlayer player(processor);
    CardDevice device;
    player.audioDeviceAboutToStart(&device);

    // Three channels from the device (the third gets silence); blocks of the announced size and
    // one larger than announced, which the player splits.
    std::vector<float> left(1024, 1.0f), right(1024, 1.0f), third(1024, 1.0f);
    float* outputs[] = { left.data(), right.data(), third.data() };
    const int blockSizes[] = { 256, 256, 600, 256, 256 };

    const auto* sampleLock = reinterpret_cast<const char*>(&Access::sampleLock(processor));
    const auto* keyboard = reinterpret_cast<const char*>(&processor.keyboardState);
    float loudest = 0.0f;
    int noteOns = 0;
    for (int round = 0; round < 4; ++round)
    {
        // What JUCE's MIDI input thread delivers between two audio callbacks.
        for (int note = 0; note < 3; ++note, ++noteOns)
            player.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 48 + 7 * note + round, 0.9f));
        player.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 1, 64));
        const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };   // not queued: too long
        player.handleIncomingMidiMessage(nullptr, juce::MidiMessage(sysex, sizeof(sysex)));

        std::vector<const void*> locks;
        {
            AudioThreadWatch watch;
            for (int numSamples : blockSizes)
                player.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 3, numSamples, {});
            EXPECT_EQ(watch.allocations(), 0u);
            EXPECT_EQ(watch.frees(), 0u);
            locks = watch.locks();
        }
        for (const void* lock : locks)
        {
            const auto* address = static_cast<const char*>(lock);
            EXPECT_TRUE(address == sampleLock
                        || (address >= keyboard && address < keyboard + sizeof(juce::MidiKeyboardState)))
                << "a lock that is neither sampleLock nor the keyboard state's";
        }
        for (int i = 0; i < 600; ++i)
        {
            loudest = std::max(loudest, std::abs(left[static_cast<size_t>(i)]));
            EXPECT_EQ(third[static_cast<size_t>(i)], 0.0f);
        }
    }
    player.audioDeviceStopped();
    EXPECT_GT(loudest, 0.05f);
    EXPECT_GT(noteOns, 0);
}
} // namespace
