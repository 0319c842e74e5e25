// The same scenario rendered by the built-in processor and through the built plug-in binaries
// (VST3, CLAP, LV2) must give the same samples.
#include "ToolProcess.h"
#include "support/Fixtures.h"
#include "tools/demo/DemoMaterial.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using kestrune::test::TempFolder;

// 480 ticks per quarter note at 375 beats per minute: one tick is exactly 16 samples at 48 kHz,
// a block of 512 samples is 32 ticks.
constexpr int ticksPerBlock = 32;

juce::MidiFile scenarioPhrase()
{
    juce::MidiMessageSequence conductor, keys, lead;
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(160000), 0);

    const auto note = [](juce::MidiMessageSequence& track, int channel, int key, float velocity, int on, int off) {
        track.addEvent(juce::MidiMessage::noteOn(channel, key, velocity), on);
        track.addEvent(juce::MidiMessage::noteOff(channel, key), off);
    };
    // Notes anywhere inside blocks; controllers on block starts, where every host format
    // delivers them alike (JUCE's VST3 hosting moves them there; CLAP keeps them in place).
    note(keys, 1, 57, 0.9f, 3, 100);
    note(keys, 1, 60, 0.7f, 10, 101);
    note(keys, 1, 64, 0.5f, 40, 102);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 2 * ticksPerBlock);   // pedal holds them
    keys.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 4 * ticksPerBlock);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 1, 100), 5 * ticksPerBlock);    // mod wheel
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 6 * ticksPerBlock);
    keys.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 7 * ticksPerBlock);
    note(keys, 1, 69, 0.8f, 230, 330);
    note(lead, 2, 72, 0.4f, 77, 150);
    note(lead, 2, 45, 1.0f, 201, 9000);
    note(lead, 2, 76, 0.6f, 260, 261);   // a very short note

    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(conductor);
    file.addTrack(keys);
    file.addTrack(lead);
    return file;
}

class BackendEquivalence : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.existsAsFile()) << "build kestrune-render first";
        ASSERT_TRUE(kestrune::demo::writeTone(temp.file("tone.wav")));

        // A mono bell at 44.1 kHz (so voices resample) with an alternate loop and its own root.
        juce::StringPairArray loop;
        loop.set("NumSampleLoops", "1");
        loop.set("Loop0Type", "1");
        loop.set("Loop0Start", "2000");
        loop.set("Loop0End", "9999");
        loop.set("MidiUnityNote", "64");
        ASSERT_TRUE(kestrune::test::writeAudioFile(temp.file("bell.wav"), 1, 12000, 44100.0, [](int, int n) {
            const auto t = static_cast<float>(n) / 44100.0f;
            return 0.6f * std::exp(-3.0f * t) * (std::sin(2.0f * 3.14159265f * 330.0f * t)
                                                 + 0.4f * std::sin(2.0f * 3.14159265f * 893.0f * t));
        }, loop));

        juce::FileOutputStream stream(temp.file("scenario.mid"));
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(scenarioPhrase().writeTo(stream, 1));
    }

    // Renders the scenario, through `plugin` when it is given; returns the output's bytes.
    juce::MemoryBlock render(const juce::String& name, const juce::File& plugin = {})
    {
        juce::StringArray arguments { "--midi", "scenario.mid", "--sample1", "tone.wav", "--sample2", "bell.wav",
                                      "--length-samples", "150000", "-o", name };
        for (const auto* setting : { "1filter=1", "1cutoff=2500", "1reso=0.5", "1plfodepth=0.4", "1plforate=6",
                                     "1fwheel=2", "1crossfade=40", "1release=0.2", "2flfodepth=2", "2filter=3",
                                     "2alfodepth=0.6", "2alforate=3", "2tune=-5", "2pan=0.4", "2release=0.4",
                                     "2loopmode=1", "playbackQuality=1" })
            arguments.addArray({ "--set", setting });
        for (const auto* change : { "4096:1cutoff=700", "6144:playbackQuality=0", "6144:2loopmode=2", "8192:2tune=2",
                                    "51200:1mute=1", "102400:1mute=0" })
            arguments.addArray({ "--set-at", change });
        if (plugin != juce::File())
            arguments.addArray({ "--plugin", plugin.getFullPathName() });

        const auto result = kestrune::test::runTool(program, arguments, temp.folder());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        juce::MemoryBlock bytes;
        temp.file(name).loadFileAsData(bytes);
        return bytes;
    }

    static float peakOf(const juce::MemoryBlock& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::MemoryInputStream(wav, false), true));
        if (reader == nullptr)
            return -1.0f;
        juce::AudioBuffer<float> audio(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio.getMagnitude(0, audio.getNumSamples());
    }

    TempFolder temp;
    juce::File program = kestrune::test::findBuiltTool("kestrune-render");
};

class BinaryEquivalence : public BackendEquivalence, public testing::WithParamInterface<const char*>
{
};

// Notes land on their sample and controllers and parameter changes sit on block starts: every
// format must give the built-in processor's bytes.
TEST_P(BinaryEquivalence, RendersTheSameSamplesAsTheBuiltInProcessor)
{
    const auto binary = kestrune::test::findBuiltArtefact(GetParam());
    ASSERT_TRUE(binary.exists()) << "build " << GetParam() << " first";

    const auto builtIn = render("built-in.wav");
    const auto hosted = render("hosted.wav", binary);
    ASSERT_GT(builtIn.getSize(), 150000u * 8);
    EXPECT_GT(peakOf(builtIn), 0.01f);
    EXPECT_TRUE(builtIn == hosted) << "the renders differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, BinaryEquivalence, testing::Values("Kestrune.vst3", "Kestrune.clap", "Kestrune.lv2"),
                         [](const testing::TestParamInfo<const char*>& format)
                         { return juce::File::createLegalFileName(format.param).replaceCharacter('.', '_').toStdString(); });
} // namespace
