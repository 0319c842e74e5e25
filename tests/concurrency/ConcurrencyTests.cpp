// The message thread replaces samples while the audio thread plays dense notes: the two meet only
// at sampleLock and in the shared sample records, and nothing is freed under a sounding voice.
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace kestrune::test;

TEST(Concurrency, SamplesReplacedWhileTheAudioThreadPlays)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    constexpr int blockSize = 128;
    p.prepareToPlay(48000.0, blockSize);

    juce::StringPairArray loop;
    loop.set("NumSampleLoops", "1");
    loop.set("Loop0Type", "0");
    loop.set("Loop0Start", "100");
    loop.set("Loop0End", "3000");
    const juce::File files[] = { f.temp.file("a.wav"), f.temp.file("b.flac"), f.temp.file("c.wav") };
    ASSERT_TRUE(writeAudioFile(files[0], 2, 4000, 48000, [](int, int n) { return 0.3f * std::sin(0.02f * n); }, loop));
    ASSERT_TRUE(writeAudioFile(files[1], 1, 6000, 44100, [](int, int n) { return 0.3f * std::sin(0.05f * n); }));
    ASSERT_TRUE(writeAudioFile(files[2], 2, 500, 96000, [](int c, int n) { return 0.1f * static_cast<float>((n + c) % 7); }));
    ASSERT_TRUE(p.loadSample(0, files[0], true));

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        for (int i = 0; ! stop.load(); ++i)
        {
            midi.clear();
            for (int k = 0; k < 8; ++k)
                midi.addEvent(juce::MidiMessage::noteOn(1 + k % 2, 36 + (i * 3 + k * 5) % 60, 0.9f), (k * 17) % blockSize);
            midi.addEvent(juce::MidiMessage::noteOff(1, 36 + (i * 7) % 60), blockSize / 2);
            if (i % 50 == 0)
                midi.addEvent(juce::MidiMessage::allNotesOff(2), blockSize - 1);
            p.processBlock(buffer, midi);
            ++blocks;
        }
    });

    // The message thread: load, replace and collect in a loop, as the editor and a host would,
    // reading the playheads the way the editor's timer does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int loads = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        const int layer = loads % 2;
        ASSERT_TRUE(p.loadSample(layer, files[loads % 3], loads % 5 != 0));
        if (auto sample = p.getSample(layer))
            p.getPlayheads(*sample);
        p.collectRetiredSamples();
        ++loads;
    }

    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(loads, 20);

    // Once the voices are gone every retired sample is released.
    p.prepareToPlay(48000.0, blockSize);
    p.collectRetiredSamples();
    EXPECT_EQ(Access::retiredCount(p), 0u);
}
} // namespace
