// The message thread replaces samples while the audio thread plays dense notes: the two meet only
// at sampleLock and in the shared sample records, and nothing is freed under a sounding voice.
// The host saves its project while the user works with presets: every saved state describes one
// moment.
#include "engine/ExactlyEqual.h"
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
    ASSERT_TRUE(writeAudioFile(files[0], 2, 4000, 48000, [](int, int n) { return 0.3f * std::sin(0.02f * static_cast<float>(n)); }, loop));
    ASSERT_TRUE(writeAudioFile(files[1], 1, 6000, 44100, [](int, int n) { return 0.3f * std::sin(0.05f * static_cast<float>(n)); }));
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

TEST(Concurrency, HostSavesWhilePresetsChange)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    auto& presets = *p.getPresetManager();

    // What a saved state may say, given the message thread's round below: the preset's name, its
    // two flags and the sound must all be of one moment.
    const auto consistent = [](const juce::String& name, bool dirty, bool managed, float tune) {
        if (name == "Default")
            return ! managed && dirty == ! kestrune::exactlyEqual(tune, 0.0f);
        if (name == "Alpha" || name == "Beta")
            return managed && ! dirty && kestrune::exactlyEqual(tune, 5.0f);
        return name == "Imported" && dirty && ! managed;
    };

    std::atomic<bool> stop { false };
    std::atomic<long> saves { 0 }, mixed { 0 };
    std::thread host([&] {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation(blob);
            const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
            if (xml == nullptr)
            {
                ++mixed;
                continue;
            }
            float tune = -100.0f;
            for (const auto* parameter : xml->getChildWithTagNameIterator("PARAM"))
                if (parameter->getStringAttribute("id") == "1tune")
                    tune = static_cast<float>(parameter->getDoubleAttribute("value"));
            if (! consistent(xml->getStringAttribute("presetName"), xml->getBoolAttribute("presetDirty"),
                             xml->getBoolAttribute("presetManaged"), tune))
                ++mixed;
            ++saves;
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        p.setParam(0, "tune", 5.0f);   // Default, edited
        const bool done = presets.save("Alpha", true) && presets.rename("Alpha", "Beta")
                       && presets.remove("Beta")   // Imported, dirty
                       && presets.load("Default");
        EXPECT_TRUE(done);
        if (! done)
            break;
        ++rounds;
    }

    stop = true;
    host.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(saves.load(), 100);
    EXPECT_GT(rounds, 20);
}
} // namespace
