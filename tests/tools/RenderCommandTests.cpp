// kestrune-render as a user runs it: a child process, its exit code, its output and its messages.
#include "ToolProcess.h"
#include "engine/ExactlyEqual.h"
#include "plugin/Identity.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"
#include "tools/demo/DemoMaterial.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <signal.h>

#include <vector>

namespace
{
using kestrune::test::TempFolder;

// Each test writes the demo tone and phrase into a fresh temporary folder and runs the built
// kestrune-render there as a child process, so relative names such as out.wav resolve inside that
// folder.
class RenderCommand : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tests need the built binary; SetUp stops at once with a hint if findBuiltTool did
        // not find it.
        ASSERT_TRUE(program.existsAsFile()) << "build kestrune-render first";
        ASSERT_TRUE(kestrune::demo::writeTone(temp.file("tone.wav")));
        ASSERT_TRUE(kestrune::demo::writePhrase(temp.file("phrase.mid")));
    }

    // Runs the tool with the temporary folder as its working directory and returns its exit code
    // and output.
    kestrune::test::ToolRun run(const juce::StringArray& arguments) const
    {
        return kestrune::test::runTool(program, arguments, temp.folder());
    }

    // Relative paths of everything in the folder, recursive and sorted case-sensitively, so two
    // listings compare equal only when no file was added or removed, whatever order the folder is
    // walked in.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(temp.folder(), true, "*", juce::File::findFilesAndDirectories
                                                                                             | juce::File::ignoreHiddenFiles))
            names.add(entry.getFile().getRelativePathFrom(temp.folder()));
        // Hidden files too: a temporary output file must not be left behind.
        for (const auto& entry : juce::RangedDirectoryIterator(temp.folder(), true, ".*", juce::File::findFilesAndDirectories))
            names.addIfNotAlreadyThere(entry.getFile().getRelativePathFrom(temp.folder()));
        names.sort(false);
        return names;
    }

    // Opens a file of the folder as WAV; the reader owns the stream, and the result is null if the
    // file cannot be read as WAV.
    std::unique_ptr<juce::AudioFormatReader> readOutput(const juce::String& name) const
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader>(
            wav.createReaderFor(new juce::FileInputStream(temp.file(name)), true));
    }

    TempFolder temp;
    juce::File program = kestrune::test::findBuiltTool("kestrune-render");
};

struct ErrorCase
{
    const char* name;
    std::vector<const char*> arguments;   // not a juce::StringArray: gtest keeps the cases past JUCE's leak check
    const char* message;   // part of the one sentence expected on standard error
};

// The error cases run with the base fixture's files plus the broken material made below.
class RenderCommandErrors : public RenderCommand, public testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first: it writes phrase.mid, which the truncated copy below is made
        // from.
        RenderCommand::SetUp();
        // Material for the failures.
        ASSERT_TRUE(temp.file("afolder").createDirectory());
        // A folder named like a VST3 bundle, an empty file named like the CLAP plug-in and an
        // empty folder named like an LV2 bundle: right names, nothing loadable.
        ASSERT_TRUE(temp.file("fake.vst3").createDirectory());
        // A plain file, which cannot serve as the folder of afile/out.wav.
        ASSERT_TRUE(temp.file("afile").replaceWithText("a file, not a folder"));
        ASSERT_TRUE(temp.file("notaudio.wav").replaceWithText("not audio"));
        ASSERT_TRUE(temp.file("garbage.kestrune").replaceWithText("<KESTRUNE/>"));
        ASSERT_TRUE(temp.file("Kestrune.clap").replaceWithText(""));
        ASSERT_TRUE(temp.file("fake.lv2").createDirectory());
        // File::create makes the missing other.lv2 folder as well; the manifest then describes a
        // plug-in with another URI, as Lv2OfAnotherPlugin needs.
        ASSERT_TRUE(temp.file("other.lv2/manifest.ttl").create());
        ASSERT_TRUE(temp.file("other.lv2/manifest.ttl").replaceWithText(
            "<urn:other:plugin> a <http://lv2plug.in/ns/lv2core#Plugin> ; "
            "<http://lv2plug.in/ns/lv2core#binary> <other.so> .\n"));
        juce::MemoryBlock phrase;
        ASSERT_TRUE(temp.file("phrase.mid").loadFileAsData(phrase));
        // Only the first half of the phrase's bytes, so reading it fails as truncated.
        ASSERT_TRUE(temp.file("truncated.mid").replaceWithData(phrase.getData(), phrase.getSize() / 2));
    }
};

TEST_P(RenderCommandErrors, OneSentenceExitCodeTwoAndNoOutputFile)
{
    const auto& c = GetParam();
    const auto before = filesInFolder();
    const auto result = run(juce::StringArray(c.arguments.data(), static_cast<int>(c.arguments.size())));

    // Each failure exits with 2, prints a single sentence on standard error and nothing on
    // standard output, and leaves the folder's listing as it was.
    EXPECT_EQ(result.exitCode, 2);
    const auto lines = result.errorLines();
    ASSERT_EQ(lines.size(), 1) << result.err;
    EXPECT_TRUE(lines[0].startsWith("kestrune-render: ")) << lines[0];
    EXPECT_TRUE(lines[0].contains(c.message)) << lines[0];
    EXPECT_TRUE(lines[0].endsWith(".") || lines[0].endsWith(").")) << lines[0];
    EXPECT_TRUE(result.out.isEmpty()) << result.out;
    EXPECT_EQ(filesInFolder(), before);
}

// The block size defaults to 512, so the timed setting at 512 passes the grid check and 100 fails
// it; afile/out.wav fails because afile is a file, reported as a folder that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCommandErrors,
    testing::Values(
        ErrorCase { "MissingMidi", { "--midi", "none.mid", "-o", "out.wav" }, "cannot read the MIDI file " },
        ErrorCase { "TruncatedMidi", { "--midi", "truncated.mid", "-o", "out.wav" }, "truncated.mid: it is truncated" },
        ErrorCase { "MidiIsAFolder", { "--midi", "afolder", "-o", "out.wav" }, "it is a folder" },
        ErrorCase { "MissingSample", { "--sample1", "none.wav", "-o", "out.wav" }, "cannot load the sample " },
        ErrorCase { "SampleNotAudio", { "--sample2", "notaudio.wav", "-o", "out.wav" }, "into layer 2: it is not a playable audio file" },
        ErrorCase { "MissingPreset", { "--preset", "none.kestrune", "-o", "out.wav" }, "cannot read the preset " },
        ErrorCase { "PresetNotAState", { "--preset", "garbage.kestrune", "-o", "out.wav" }, "is not a Kestrune preset or state file" },
        ErrorCase { "UnknownParameter", { "--set", "1nosuch=1", "-o", "out.wav" }, "--set 1nosuch=1: there is no parameter with the identifier \"1nosuch\"" },
        ErrorCase { "ValueOutOfRange", { "--set", "1tune=30", "-o", "out.wav" }, "--set 1tune=30: the value 30 is outside the range of 1tune, -24 to 24" },
        ErrorCase { "ValueBelowRange", { "--set", "playbackQuality=-1", "-o", "out.wav" }, "outside the range of playbackQuality, 0 to 1" },
        ErrorCase { "ValueNotANumber", { "--set", "1tune=high", "-o", "out.wav" }, "\"high\" is not a number" },
        ErrorCase { "SettingWithoutValue", { "--set", "1tune", "-o", "out.wav" }, "expected a parameter identifier, \"=\" and a value" },
        ErrorCase { "TimedUnknownParameter", { "--set-at", "512:2nosuch=1", "-o", "out.wav" }, "--set-at 512:2nosuch=1: there is no parameter" },
        ErrorCase { "TimedOutOfRange", { "--set-at", "512:2pan=2", "-o", "out.wav" }, "outside the range of 2pan, -1 to 1" },
        ErrorCase { "TimedOffTheBlockGrid", { "--set-at", "100:1tune=1", "-o", "out.wav" }, "must be a multiple of the block size 512" },
        ErrorCase { "TimedWithoutPosition", { "--set-at", "1tune=1", "-o", "out.wav" }, "expected a sample position" },
        ErrorCase { "UnknownOption", { "--loud", "-o", "out.wav" }, "unknown option --loud" },
        ErrorCase { "StrayArgument", { "phrase.mid", "-o", "out.wav" }, "unexpected argument \"phrase.mid\"" },
        ErrorCase { "OptionWithoutValue", { "-o", "out.wav", "--midi" }, "option --midi needs a value" },
        ErrorCase { "OptionTwice", { "--rate", "44100", "--rate", "48000", "-o", "out.wav" }, "option --rate is given more than once" },
        ErrorCase { "BadFormat", { "--format", "s8", "-o", "out.wav" }, "the format must be f32, s24 or s16" },
        ErrorCase { "BadRate", { "--rate", "0", "-o", "out.wav" }, "--rate 0: the sample rate must be a whole number from 8000 to 384000" },
        ErrorCase { "BadBlock", { "--block", "-5", "-o", "out.wav" }, "--block -5: the block size must be a whole number" },
        ErrorCase { "BadLength", { "--length-samples", "1.5", "-o", "out.wav" }, "the length must be a whole number" },
        ErrorCase { "NoOutput", { "--midi", "phrase.mid" }, "no output file" },
        ErrorCase { "OutputIsAFolder", { "-o", "afolder" }, "it is a folder" },
        ErrorCase { "OutputFolderMissing", { "-o", "nowhere/out.wav" }, "/nowhere does not exist" },
        ErrorCase { "OutputUnderAFile", { "-o", "afile/out.wav" }, "/afile does not exist" },
        ErrorCase { "PluginMissing", { "--plugin", "none.vst3", "-o", "out.wav" }, "none.vst3: it does not exist" },
        ErrorCase { "PluginOfAnotherKind", { "--plugin", "afile", "-o", "out.wav" }, "expected a Kestrune.vst3 bundle, a Kestrune.clap file or a Kestrune.lv2 bundle" },
        ErrorCase { "PluginNotAVst3", { "--plugin", "fake.vst3", "-o", "out.wav" }, "fake.vst3: it is not a loadable VST3 module" },
        ErrorCase { "ClapMissing", { "--plugin", "none.clap", "-o", "out.wav" }, "none.clap: it does not exist" },
        ErrorCase { "ClapNotALibrary", { "--plugin", "Kestrune.clap", "-o", "out.wav" }, "Kestrune.clap: it is not a loadable CLAP plug-in" },
        ErrorCase { "Lv2Missing", { "--plugin", "none.lv2", "-o", "out.wav" }, "none.lv2: it does not exist" },
        ErrorCase { "Lv2NotABundle", { "--plugin", "fake.lv2", "-o", "out.wav" }, "fake.lv2: it is not a loadable LV2 bundle" },
        ErrorCase { "Lv2OfAnotherPlugin", { "--plugin", "other.lv2", "-o", "out.wav" }, "other.lv2: it does not hold the Kestrune plug-in" }),
    [](const testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

TEST_F(RenderCommand, AFailedRenderLeavesAnExistingOutputAsItWas)
{
    ASSERT_TRUE(temp.file("out.wav").replaceWithText("the previous render"));
    // 1tune=99 is outside its range of -24 to 24, so the run fails before writing, and the old
    // file must keep its text.
    const auto result = run({ "--set", "1tune=99", "-o", "out.wav" });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(temp.file("out.wav").loadFileAsString(), "the previous render");
}

TEST_F(RenderCommand, AnInterruptedRenderLeavesNoFile)
{
    const auto before = filesInFolder();
    // Two billion samples keep the render running long enough for the signal to arrive while it is
    // under way.
    const auto result = kestrune::test::runTool(program, { "--length-samples", "2000000000", "-o", "long.wav" }, temp.folder(),
                                                [this, &before](pid_t child) {
                                                    // Once the temporary output exists the render is under way.
                                                    for (int i = 0; i < 2000 && filesInFolder().size() == before.size(); ++i)
                                                        juce::Thread::sleep(5);
                                                    // The loop above waits up to 2000 × 5 ms, ten
                                                    // seconds, for a new entry in the folder; SIGINT is
                                                    // sent whether or not one appeared.
                                                    kill(child, SIGINT);
                                                });
    // 130 is 128 plus 2, the number of SIGINT: the usual exit code of a program stopped by that
    // signal.
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_EQ(result.errorLines(), juce::StringArray { "kestrune-render: interrupted; no output file was written." });
    // An unchanged listing shows the temporary output was removed.
    EXPECT_EQ(filesInFolder(), before);
}

TEST_F(RenderCommand, HelpDocumentsEveryOption)
{
    const auto result = run({ "--help" });
    EXPECT_EQ(result.exitCode, 0);
    // Each string must appear verbatim in the help text, option and argument name together.
    for (const auto* option : { "-o OUT.wav", "--midi FILE.mid", "--sample1 FILE", "--sample2 FILE", "--preset FILE",
                                "--set ID=VALUE", "--set-at SAMPLE:ID=VALUE", "--rate HZ", "--block N",
                                "--length-samples N", "--format f32|s24|s16", "--plugin PATH", "--quiet", "--version" })
        EXPECT_TRUE(result.out.contains(option)) << option;
}

TEST_F(RenderCommand, VersionIsTheBuildsVersion)
{
    const auto result = run({ "--version" });
    EXPECT_EQ(result.exitCode, 0);
    // Exactly one line: the tool's name, the version from the build's identity and a newline.
    EXPECT_EQ(result.out, juce::String("kestrune-render ") + kestrune::identity::versionString + "\n");
}

struct FormatCase
{
    const char* format;
    unsigned int bits;
    bool floating;
};

class RenderFormats : public RenderCommand, public testing::WithParamInterface<FormatCase>
{
};

// 1000 samples is no whole number of 256-sample blocks, yet the file must be exactly 1000 long;
// 1000 / 44100 is 0.0227 s, printed as 0.023.
TEST_P(RenderFormats, StereoWavOfExactlyTheAskedLength)
{
    const auto& c = GetParam();
    const auto result = run({ "--midi", "phrase.mid", "--sample1", "tone.wav", "--rate", "44100", "--block", "256",
                              "--length-samples", "1000", "--format", c.format, "-o", "out.wav" });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.contains("out.wav: 1000 samples (0.023 s at 44100 Hz)")) << result.out;
    EXPECT_TRUE(result.errorLines().isEmpty()) << result.err;   // no progress bar when not on a terminal

    const auto reader = readOutput("out.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 1000);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    // bitsPerSample and usesFloatingPointData tell the three formats apart.
    EXPECT_EQ(reader->bitsPerSample, c.bits);
    EXPECT_EQ(reader->usesFloatingPointData, c.floating);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderFormats,
                         testing::Values(FormatCase { "f32", 32, true }, FormatCase { "s24", 24, false },
                                         FormatCase { "s16", 16, false }),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.format); });

TEST_F(RenderCommand, WithoutMidiRendersHalfASecondOfSilenceInWholeBlocks)
{
    const auto result = run({ "--quiet", "-o", "out.wav" });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Half a second at 48 kHz is 24000 samples, 46.875 blocks of 512, rounded up to 47 blocks:
    // 24064 samples, 0.501 s.
    EXPECT_TRUE(result.out.endsWith("out.wav: 24064 samples (0.501 s at 48000 Hz), silent\n")) << result.out;
    EXPECT_EQ(readOutput("out.wav")->lengthInSamples, 24064);
}

TEST_F(RenderCommand, TheSameInputsGiveTheSameBytes)
{
    // Both layers, a timed change at sample 51200, a multiple of 512, and several settings, so two
    // runs must agree through all of these.
    const juce::StringArray arguments { "--midi", "phrase.mid", "--sample1", "tone.wav", "--sample2", "tone.wav",
                                        "--set", "2tune=12", "--set", "playbackQuality=1", "--set-at", "51200:1cutoff=900",
                                        "--set", "1filter=1" };
    auto first = arguments, second = arguments;
    first.addArray({ "-o", "first.wav" });
    second.addArray({ "-o", "second.wav" });
    ASSERT_EQ(run(first).exitCode, 0);
    ASSERT_EQ(run(second).exitCode, 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE(temp.file("first.wav").loadFileAsData(a));
    ASSERT_TRUE(temp.file("second.wav").loadFileAsData(b));
    // Over 100000 bytes shows a real render was compared, not two near-empty files.
    EXPECT_GT(a.getSize(), 100000u);
    EXPECT_TRUE(a == b);
}
} // namespace

namespace
{
// 480 ticks per quarter note at 10000 microseconds per quarter note: one tick is one sample at
// 48 kHz, so a note's tick is the sample it must start on.
juce::MidiFile notesAtSamples(std::initializer_list<int> samples)
{
    juce::MidiMessageSequence conductor, notes;
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(10000), 0);
    for (int s : samples)
    {
        notes.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), s);
        // Each note lasts 100 ticks, 100 samples at 48 kHz.
        notes.addEvent(juce::MidiMessage::noteOff(1, 60), s + 100);
    }
    // Links each note-on with its note-off inside the sequence before it is written.
    notes.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(conductor);
    file.addTrack(notes);
    return file;
}

// Where the output turns audible after silence.
std::vector<int> onsets(const juce::AudioBuffer<float>& audio)
{
    std::vector<int> found;
    bool sounding = false;
    for (int n = 0; n < audio.getNumSamples(); ++n)
    {
        // A sample is audible when either channel is not exactly zero; an onset is each audible
        // sample after a silent one, or at the very start.
        const bool audible = ! kestrune::exactlyEqual(audio.getSample(0, n), 0.0f)
                             || ! kestrune::exactlyEqual(audio.getSample(1, n), 0.0f);
        if (audible && ! sounding)
            found.push_back(n);
        sounding = audible;
    }
    return found;
}

TEST_F(RenderCommand, NotesStartOnTheirSampleWhateverTheBlockSize)
{
    // A plain, steady sample and the shortest envelope: the note's first sample shows.
    ASSERT_TRUE(kestrune::test::writeAudioFile(temp.file("dc.wav"), 1, 48000, 48000.0, [](int, int) { return 0.5f; }));
    {
        juce::FileOutputStream stream(temp.file("notes.mid"));
        // Tick 0, the first sample of a block, the last sample of a block, and inside one.
        ASSERT_TRUE(notesAtSamples({ 0, 4096, 8191, 12345 }).writeTo(stream, 1));
    }

    // With 512 and 64, sample 4096 opens a block and 8191 closes one; with 1000 both fall inside a
    // block, as 12345 does for all three sizes.
    for (const auto* block : { "512", "1000", "64" })
    {
        SCOPED_TRACE(block);
        const auto result = run({ "--midi", "notes.mid", "--sample1", "dc.wav", "--set", "1attack=0.001",
                                  "--set", "1release=0.005", "--block", block, "--length-samples", "16000", "-o", "notes.wav" });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto reader = readOutput("notes.wav");
        juce::AudioBuffer<float> audio(2, 16000);
        reader->read(&audio, 0, 16000, 0, true, true);
        const auto found = onsets(audio);
        ASSERT_EQ(found.size(), 4u);
        // The engine's own offset from an event to its first audible sample is the same for all.
        const int offset = found[0];
        // The first note is at sample 0, so its onset is the offset itself, at most one sample
        // late.
        EXPECT_LE(offset, 1);
        // Every later note must start the same offset after its own sample, whatever the block
        // size.
        EXPECT_EQ(found, (std::vector<int> { offset, 4096 + offset, 8191 + offset, 12345 + offset }));
    }
}

TEST_F(RenderCommand, APresetRendersAsTheSettingsItWasSavedFrom)
{
    {
        KestruneProcessor author(temp.file("libraries.xml"), temp.file("author-presets"));
        ASSERT_TRUE(author.loadSample(0, temp.file("tone.wav"), true));
        // Layer index 0 here is what the command line calls 1, as in --set 1tune=3 below.
        author.setParam(0, "tune", 3.0f);
        author.setParam(0, "filter", 1.0f);
        author.setParam(0, "cutoff", 1500.0f);
        juce::MemoryBlock state;
        author.getStateInformation(state);
        ASSERT_TRUE(temp.file("sound.kestrune").replaceWithData(state.getData(), state.getSize()));
    }

    const juce::StringArray music { "--midi", "phrase.mid", "--length-samples", "96000" };
    auto fromPreset = music, fromOptions = music;
    fromPreset.addArray({ "--preset", "sound.kestrune", "-o", "preset.wav" });
    fromOptions.addArray({ "--sample1", "tone.wav", "--set", "1tune=3", "--set", "1filter=1", "--set", "1cutoff=1500",
                           "-o", "options.wav" });
    const auto presetRun = run(fromPreset);
    ASSERT_EQ(presetRun.exitCode, 0);
    // A silent render would make the byte comparison below pass trivially.
    EXPECT_FALSE(presetRun.out.contains("silent"));
    ASSERT_EQ(run(fromOptions).exitCode, 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE(temp.file("preset.wav").loadFileAsData(a));
    ASSERT_TRUE(temp.file("options.wav").loadFileAsData(b));
    // These settings saved in a preset and the same ones given as options must give the same
    // bytes.
    EXPECT_TRUE(a == b);
}

TEST_F(RenderCommand, APresetWhoseSampleIsGoneIsRefusedUnlessTheLayerIsGivenOne)
{
    const auto gone = temp.file("gone.wav");
    // A copy of the tone under another name, so deleting it leaves tone.wav for the last run.
    ASSERT_TRUE(temp.file("tone.wav").copyFileTo(gone));
    {
        KestruneProcessor author(temp.file("libraries.xml"), temp.file("author-presets"));
        ASSERT_TRUE(author.loadSample(0, gone, true));
        juce::MemoryBlock state;
        author.getStateInformation(state);
        ASSERT_TRUE(temp.file("sound.kestrune").replaceWithData(state.getData(), state.getSize()));
    }
    // The preset now names a sample file that no longer exists.
    ASSERT_TRUE(gone.deleteFile());

    const auto refused = run({ "--preset", "sound.kestrune", "-o", "out.wav" });
    EXPECT_EQ(refused.exitCode, 2);
    // The whole sentence is fixed: the preset's path, the missing sample's path, layer 1 and the
    // two ways out.
    EXPECT_EQ(refused.errorLines(),
              juce::StringArray { "kestrune-render: cannot use the preset " + temp.file("sound.kestrune").getFullPathName()
                                  + ": the sample \"" + gone.getFullPathName()
                                  + "\" of layer 1 was not found (register its sample library in the plug-in, or give --sample1)." });
    EXPECT_FALSE(temp.file("out.wav").exists());

    // Giving the layer a sample with --sample1 lets the same preset render.
    EXPECT_EQ(run({ "--preset", "sound.kestrune", "--sample1", "tone.wav", "-o", "out.wav" }).exitCode, 0);
}
} // namespace
