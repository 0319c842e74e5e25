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
    // Notes and controllers anywhere inside blocks (JUCE 7's VST3 hosting would move the
    // controllers to the block start), one block with two changes of the same wheel, one
    // controller on a block start.
    note(keys, 1, 57, 0.9f, 3, 100);
    note(keys, 1, 60, 0.7f, 10, 101);
    note(keys, 1, 64, 0.5f, 40, 102);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 2 * ticksPerBlock + 5);   // pedal holds them
    keys.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 4 * ticksPerBlock + 17);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 1, 100), 5 * ticksPerBlock);        // mod wheel
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 1, 40), 5 * ticksPerBlock + 9);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 1, 90), 5 * ticksPerBlock + 25);
    keys.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 6 * ticksPerBlock + 21);
    keys.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 7 * ticksPerBlock + 3);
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
                                      "--length-samples", "150000" };
        for (const auto* setting : { "1filter=1", "1cutoff=2500", "1reso=0.5", "1plfodepth=0.4", "1plforate=6",
                                     "1fwheel=2", "1crossfade=40", "1release=0.2", "2flfodepth=2", "2filter=3",
                                     "2alfodepth=0.6", "2alforate=3", "2tune=-5", "2pan=0.4", "2release=0.4",
                                     "2loopmode=1", "playbackQuality=1" })
            arguments.addArray({ "--set", setting });
        for (const auto* change : { "4096:1cutoff=700", "6144:playbackQuality=0", "6144:2loopmode=2", "8192:2tune=2",
                                    "51200:1mute=1", "102400:1mute=0" })
            arguments.addArray({ "--set-at", change });
        return run(arguments, name, plugin);
    }

    juce::MemoryBlock run(juce::StringArray arguments, const juce::String& name, const juce::File& plugin)
    {
        arguments.addArray({ "-o", name });
        if (plugin != juce::File())
            arguments.addArray({ "--plugin", plugin.getFullPathName() });

        const auto result = kestrune::test::runTool(program, arguments, temp.folder());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        juce::MemoryBlock bytes;
        temp.file(name).loadFileAsData(bytes);
        return bytes;
    }

    static std::unique_ptr<juce::AudioFormatReader> readerFor(const juce::MemoryBlock& wav)
    {
        juce::WavAudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader>(
            format.createReaderFor(new juce::MemoryInputStream(wav, false), true));
    }

    static juce::int64 framesOf(const juce::MemoryBlock& wav)
    {
        const auto reader = readerFor(wav);
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    static float peakOf(const juce::MemoryBlock& wav)
    {
        const auto reader = readerFor(wav);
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

// Notes and controllers land on their sample and parameter changes sit on block starts: every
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

TEST_F(BackendEquivalence, TheInstallDemoEndsOnTheSameSampleThroughEveryBackEnd)
{
    // The demo that install.sh renders, its length found by the renderer (0.5 s of silence after
    // the music): its sustain pedal and pitch bends fall inside blocks, and a controller moved to
    // its block's start once ended the tail early enough to lose a block through VST3.
    ASSERT_TRUE(kestrune::demo::writeTone(temp.file("demo-tone.wav")));
    ASSERT_TRUE(kestrune::demo::writePhrase(temp.file("demo-phrase.mid")));
    juce::StringArray arguments { "--midi", "demo-phrase.mid", "--sample1", "demo-tone.wav", "--sample2",
                                  "demo-tone.wav" };
    for (const auto* setting : { "1level=0.55", "1release=1.2", "1filter=1", "1cutoff=5000", "2tune=12", "2level=0.25",
                                 "2release=0.8", "2plfodepth=0.1", "2plforate=5", "playbackQuality=1" })
        arguments.addArray({ "--set", setting });

    const auto builtIn = run(arguments, "built-in.wav", {});
    ASSERT_GT(framesOf(builtIn), 48000 * 10);
    for (const auto* artefact : { "Kestrune.vst3", "Kestrune.clap", "Kestrune.lv2" })
    {
        const auto plugin = kestrune::test::findBuiltArtefact(artefact);
        ASSERT_TRUE(plugin.exists()) << "build " << artefact << " first";
        const auto hosted = run(arguments, juce::String(artefact) + ".wav", plugin);
        EXPECT_EQ(framesOf(hosted), framesOf(builtIn)) << artefact;
        EXPECT_TRUE(hosted == builtIn) << artefact << ": the renders differ";
    }
}
} // namespace
