/*
 * Exercises sample loading in the processor: how EmbeddedLoop reads loop points from WAV and AIFF
 * metadata, how display ids are issued, and how loadSample decodes files, fills the peak overview,
 * sets layer parameters and refuses bad input without disturbing the previous sample. Each test
 * builds a ProcessorFixture, writes audio into its temporary folder with writeAudioFile, loads it
 * into a layer and checks the published Sample, its path, the reference and the parameters. Later
 * tests cover stepping through a folder with adjacentSample, the lifetime of retired samples while
 * voices still play them, and playhead reports per sample record.
 */
#include "processor/DisplayId.h"
#include "processor/EmbeddedLoop.h"
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace kestrune::test;

// Builds metadata in the key/value form fromMetadata reads; a key given twice keeps its last
// value, because set replaces an existing entry.
juce::StringPairArray pairs(std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::StringPairArray result;
    for (const auto& [key, value] : values)
        result.set(key, value);
    return result;
}

// Produces the keys of a single WAV sampler loop; start and end are frame indices with the end
// inclusive, so "100".."899" on 1000 frames reads as 0.1..0.9.
juce::StringPairArray wavLoopMetadata(const char* type, const char* start, const char* end)
{
    return pairs({ { "NumSampleLoops", "1" }, { "Loop0Type", type }, { "Loop0Start", start }, { "Loop0End", end } });
}

// One table row: metadata and file length in frames go in, and the loop fromMetadata must return
// comes out; what names the row in failure output.
struct LoopCase
{
    const char* what;
    juce::StringPairArray metadata;
    juce::int64 length;
    kestrune::EmbeddedLoop expected;
};

TEST(EmbeddedLoop, ReadsWavAndAiffLoopsByTheirRules)
{
    const kestrune::EmbeddedLoop none {};
    // AIFF loops name their ends by marker identifiers 1 and 2, and the cue list passed in maps
    // those identifiers to frame offsets, so each AIFF row varies only the loop type and the cues.
    const auto aiff = [](const char* type, std::initializer_list<std::pair<const char*, const char*>> cues) {
        auto m = pairs({ { "Loop0Type", type }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" } });
        m.addArray(pairs(cues));
        return m;
    };

    // WAV types 0, 1 and 2 map to modes 0, 1 and 2, and any other type gives no loop; AIFF modes 1
    // and 2 map to 0 and 1, and mode 0 means none. Because the end counts inclusively, 500..500 is
    // a one-frame loop (0.5 to 0.501) while 500..499 is empty and refused; an end past 1000 frames
    // is clamped to 1.0 unless the start is past it too. When an identifier appears in several
    // cues the last one wins (100, then 200, gives 0.2), and a cue count beyond the cues present
    // is tolerated.
    const LoopCase cases[] = {
        { "no metadata", {}, 1000, none },
        { "wav forward", wavLoopMetadata("0", "100", "899"), 1000, { 0.1f, 0.9f, 0, true } },
        { "wav alternate", wavLoopMetadata("1", "0", "999"), 1000, { 0.0f, 1.0f, 1, true } },
        { "wav reverse", wavLoopMetadata("2", "250", "499"), 1000, { 0.25f, 0.5f, 2, true } },
        { "wav type 3", wavLoopMetadata("3", "100", "899"), 1000, none },
        { "wav negative type", wavLoopMetadata("-1", "100", "899"), 1000, none },
        { "wav end before start", wavLoopMetadata("0", "500", "400"), 1000, none },
        { "wav end + 1 equals start", wavLoopMetadata("0", "500", "499"), 1000, none },
        { "wav one-frame loop", wavLoopMetadata("0", "500", "500"), 1000, { 0.5f, 0.501f, 0, true } },
        { "wav end past the file", wavLoopMetadata("0", "500", "5000"), 1000, { 0.5f, 1.0f, 0, true } },
        { "wav loop wholly past the file", wavLoopMetadata("0", "2000", "5000"), 1000, none },
        { "wav no loops counted", pairs({ { "NumSampleLoops", "0" }, { "Loop0Start", "1" }, { "Loop0End", "5" } }), 1000, none },
        { "wav without end key", pairs({ { "NumSampleLoops", "1" }, { "Loop0Start", "1" } }), 1000, none },
        { "wav non-numeric values read as 0", wavLoopMetadata("x", "y", "99"), 1000, { 0.0f, 0.1f, 0, true } },
        { "aiff sustain loop mode 1 is forward",
          aiff("1", { { "NumCuePoints", "2" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "100" },
                      { "Cue1Identifier", "2" }, { "Cue1Offset", "299" } }),
          1000, { 0.1f, 0.3f, 0, true } },
        { "aiff mode 2 is alternate",
          aiff("2", { { "NumCuePoints", "2" }, { "Cue0Identifier", "2" }, { "Cue0Offset", "799" },
                      { "Cue1Identifier", "1" }, { "Cue1Offset", "200" } }),
          1000, { 0.2f, 0.8f, 1, true } },
        { "aiff mode 0 is no loop",
          aiff("0", { { "NumCuePoints", "2" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "100" },
                      { "Cue1Identifier", "2" }, { "Cue1Offset", "299" } }),
          1000, none },
        { "aiff marker without a cue",
          aiff("1", { { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "100" } }), 1000, none },
        { "aiff later cue overwrites",
          aiff("1", { { "NumCuePoints", "3" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "100" },
                      { "Cue1Identifier", "2" }, { "Cue1Offset", "299" }, { "Cue2Identifier", "1" }, { "Cue2Offset", "200" } }),
          1000, { 0.2f, 0.3f, 0, true } },
        { "aiff one cue supplies both ends",
          pairs({ { "Loop0Type", "1" }, { "Loop0StartIdentifier", "4" }, { "Loop0EndIdentifier", "4" },
                  { "NumCuePoints", "1" }, { "Cue0Identifier", "4" }, { "Cue0Offset", "500" } }),
          1000, { 0.5f, 0.501f, 0, true } },
        { "aiff cue count far beyond the cues",
          aiff("1", { { "NumCuePoints", "1000000000" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "100" },
                      { "Cue1Identifier", "2" }, { "Cue1Offset", "299" } }),
          1000, { 0.1f, 0.3f, 0, true } },
        { "wav form wins over aiff keys",
          [] { auto m = wavLoopMetadata("2", "0", "499"); m.set("Loop0StartIdentifier", "1"); return m; }(),
          1000, { 0.0f, 0.5f, 2, true } },
    };

    for (const auto& c : cases)
    {
        // Tags every failure with the row's name so the failing case can be told apart.
        SCOPED_TRACE(c.what);
        const auto loop = kestrune::EmbeddedLoop::fromMetadata(c.metadata, c.length);
        EXPECT_EQ(loop.hasLoop, c.expected.hasLoop);
        // Positions are fractions of the file length compared within a few ULPs, so expected
        // values such as 0.1 need not be exact binary fractions.
        EXPECT_FLOAT_EQ(loop.start, c.expected.start);
        EXPECT_FLOAT_EQ(loop.end, c.expected.end);
        EXPECT_EQ(loop.mode, c.expected.mode);
    }
}

// The id is the counter's value masked to 24 bits, and a masked zero is skipped by taking the next
// value, so ids run 1..0xFFFFFF and then start again.
TEST(DisplayId, WrapsAfter24BitsAndNeverYieldsZero)
{
    std::atomic<std::uint32_t> counter { 0xFFFFFEu };
    EXPECT_EQ(kestrune::takeDisplayId(counter), 0xFFFFFEu);
    EXPECT_EQ(kestrune::takeDisplayId(counter), 0xFFFFFFu);
    EXPECT_EQ(kestrune::takeDisplayId(counter), 1u);   // 0x1000000 masks to 0 and is skipped
    EXPECT_EQ(kestrune::takeDisplayId(counter), 2u);

    // A counter already at its 32-bit maximum masks to 0xFFFFFF; the counter then wraps to 0,
    // which is skipped, giving 1.
    std::atomic<std::uint32_t> full { 0xFFFFFFFFu };
    EXPECT_EQ(kestrune::takeDisplayId(full), 0xFFFFFFu);
    EXPECT_EQ(kestrune::takeDisplayId(full), 1u);
}

// One format row: the file to write and what the loaded sample must hold; keptChannels is 2 for
// the six-channel source.
struct FileCase
{
    const char* name;
    int channels;
    int frames;
    double rate;
    int keptChannels;
};

TEST(SampleLoading, DecodesEveryBasicFormat)
{
    ProcessorFixture f;
    // Every row loads into layer 1, each replacing the last; "two.wav" holds only two frames, and
    // the refusal test shows that a one-frame file is rejected.
    const FileCase cases[] = {
        { "mono.wav", 1, 3000, 44100, 1 },
        { "stereo.wav", 2, 3000, 48000, 2 },
        { "six.wav", 6, 2000, 96000, 2 },
        { "stereo.aiff", 2, 3000, 44100, 2 },
        { "mono.aif", 1, 1500, 22050, 1 },
        { "stereo.flac", 2, 3000, 44100, 2 },
        { "stereo.ogg", 2, 20000, 44100, 2 },
        { "two.wav", 1, 2, 44100, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = f.temp.file(c.name);
        // Values come from ramp scaled by 0.5, so the checks below can recompute any expected
        // sample from its channel and frame.
        ASSERT_TRUE(writeAudioFile(file, c.channels, c.frames, c.rate,
                                   [&](int ch, int n) { return 0.5f * ramp(ch, n, c.frames); }));
        // The final true marks a user load, which also resets layer parameters from the file, as
        // UserLoadSetsBoundsLoopAndRootFromTheFile shows.
        ASSERT_TRUE(f.processor->loadSample(1, file, true));
        const auto sample = f.processor->getSample(1);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->audio.getNumChannels(), c.keptChannels);
        EXPECT_EQ(sample->audio.getNumSamples(), c.frames);
        EXPECT_EQ(sample->sampleRate, c.rate);
        EXPECT_EQ(sample->file, file);
        EXPECT_EQ(f.processor->getPath(1), file.getFullPathName());
        EXPECT_NE(sample->displayId, 0u);
        if (! file.hasFileExtension("ogg"))   // lossy: only the lossless formats read back exactly
        {
            // Checking the last frame catches a decode that dropped or shifted frames.
            EXPECT_NEAR(sample->audio.getSample(0, c.frames - 1), 0.5f * ramp(0, c.frames - 1, c.frames), 1e-4f);
            if (c.keptChannels == 2)   // the first two channels of a wider file are kept
            {
                EXPECT_NEAR(sample->audio.getSample(1, 1), 0.5f * ramp(1, 1, c.frames), 1e-4f);
            }
        }
    }
}

TEST(SampleLoading, OverviewHoldsThePeakOfEachBucket)
{
    ProcessorFixture f;
    // 3000 frames: bucket i covers frames i*3000/1024 .. (i+1)*3000/1024 - 1.
    const auto file = f.temp.file("peaks.wav");
    // The lone 0.5 at frame 3 falls in bucket 1, which runs from 3000/1024 = 2 up to frame 4 (its
    // end is 2*3000/1024 = 5, rounded down); the -0.75 on channel 1 at frame 2999 falls in bucket
    // 1023, which starts at 2997.
    ASSERT_TRUE(writeAudioFile(file, 2, 3000, 44100, [](int ch, int n) {
        if (n == 2999 && ch == 1) return -0.75f;
        if (n == 3) return 0.5f;   // bucket 1 (frames 2..4)
        return 0.0f;
    }, {}, 32));
    ASSERT_TRUE(f.processor->loadSample(0, file, true));
    const auto& peaks = f.processor->getSample(0)->peaks;
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_EQ(peaks[1], 0.5f);
    // The bucket holds a magnitude taken across both channels, so the negative sample on the
    // second channel shows as 0.75.
    EXPECT_EQ(peaks[1023], 0.75f);

    // Fewer frames than buckets: the empty buckets stay 0.
    const auto tiny = f.temp.file("tiny.wav");
    // Four frames of 0.25, 0.5, 0.75 and 1.0 over 1024 buckets: a bucket [i*4/1024, (i+1)*4/1024)
    // holds a frame only at i = 255, 511, 767 and 1023, one frame each, so exactly four buckets
    // are non-zero.
    ASSERT_TRUE(writeAudioFile(tiny, 1, 4, 44100, [](int, int n) { return 0.25f * static_cast<float>(n + 1); }, {}, 32));
    ASSERT_TRUE(f.processor->loadSample(0, tiny, true));
    const auto& small = f.processor->getSample(0)->peaks;
    int filled = 0;
    for (float peak : small)
        filled += peak > 0.0f ? 1 : 0;
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(small[1023], 1.0f);   // frame 3 lands in bucket 1023 (i*4/1024 == 3 from i = 768; bucket 1023 = [3, 4))
    EXPECT_EQ(small[0], 0.0f);      // bucket 0 = [0, 0): empty
}

TEST(SampleLoading, UserLoadSetsBoundsLoopAndRootFromTheFile)
{
    ProcessorFixture f;
    auto& p = *f.processor;

    // Loop 1000..2999 on 4000 frames gives start 0.25 and end (2999+1)/4000 = 0.75, and type 1
    // becomes loopmode 1.
    auto metadata = wavLoopMetadata("1", "1000", "2999");
    metadata.set("MidiUnityNote", "72");
    const auto looped = f.temp.file("looped.wav");
    ASSERT_TRUE(writeAudioFile(looped, 1, 4000, 44100, [](int, int) { return 0.1f; }, metadata));

    // Moving the play bounds first shows that a user load resets them to the whole file.
    p.setParam(0, "playstart", 0.3f);
    p.setParam(0, "playend", 0.6f);
    ASSERT_TRUE(p.loadSample(0, looped, true));
    EXPECT_FLOAT_EQ(p.param(0, "playstart"), 0.0f);
    EXPECT_FLOAT_EQ(p.param(0, "playend"), 1.0f);
    EXPECT_FLOAT_EQ(p.param(0, "start"), 0.25f);
    EXPECT_FLOAT_EQ(p.param(0, "end"), 0.75f);
    EXPECT_FLOAT_EQ(p.param(0, "loop"), 1.0f);
    EXPECT_FLOAT_EQ(p.param(0, "loopmode"), 1.0f);
    EXPECT_FLOAT_EQ(p.param(0, "root"), 72.0f);
    // Parameters that equal what the file supplied count as unedited.
    EXPECT_FALSE(p.hasEditedSampleBounds(0));
    EXPECT_EQ(p.getReference(0).absolutePath, looped.getFullPathName());

    // A file without a loop or unity note: no loop, root untouched.
    const auto plain = f.temp.file("plain.wav");
    // The root stays at 72 from the previous load, because this file carries no unity note.
    ASSERT_TRUE(writeAudioFile(plain, 1, 4000, 44100, [](int, int) { return 0.1f; }));
    ASSERT_TRUE(p.loadSample(0, plain, true));
    EXPECT_FLOAT_EQ(p.param(0, "loop"), 0.0f);
    EXPECT_FLOAT_EQ(p.param(0, "loopmode"), 0.0f);
    EXPECT_FLOAT_EQ(p.param(0, "start"), 0.0f);
    EXPECT_FLOAT_EQ(p.param(0, "end"), 1.0f);
    EXPECT_FLOAT_EQ(p.param(0, "root"), 72.0f);

    // The unity note is clamped to a MIDI key.
    const auto high = f.temp.file("high.wav");
    // A unity note of 200 is above the MIDI range and is clamped to 127.
    ASSERT_TRUE(writeAudioFile(high, 1, 4000, 44100, [](int, int) { return 0.1f; }, pairs({ { "MidiUnityNote", "200" } })));
    ASSERT_TRUE(p.loadSample(0, high, true));
    EXPECT_FLOAT_EQ(p.param(0, "root"), 127.0f);
    // Reloading plain.wav points the layer's reference at it before the restore-load check below.
    ASSERT_TRUE(p.loadSample(0, plain, true));

    // A restore-load touches neither parameters nor the reference.
    p.setParam(0, "start", 0.5f);
    // With false the audio and the path change, but start, loop and the reference keep their
    // earlier values.
    ASSERT_TRUE(p.loadSample(0, looped, false));
    EXPECT_FLOAT_EQ(p.param(0, "start"), 0.5f);
    EXPECT_FLOAT_EQ(p.param(0, "loop"), 0.0f);
    EXPECT_EQ(p.getReference(0).absolutePath, plain.getFullPathName());
    EXPECT_EQ(p.getPath(0), looped.getFullPathName());
}

TEST(SampleLoading, AiffInstrumentAndMarkerChunksGiveTheLoop)
{
    ProcessorFixture f;
    const auto metadata = pairs({ { "MidiUnityNote", "48" }, { "Loop0Type", "2" }, { "Loop0StartIdentifier", "1" },
                                  { "Loop0EndIdentifier", "2" }, { "NumCuePoints", "2" }, { "Cue0Identifier", "1" },
                                  { "Cue0Offset", "500" }, { "Cue1Identifier", "2" }, { "Cue1Offset", "1499" } });
    const auto file = f.temp.file("sustain.aiff");
    ASSERT_TRUE(writeAudioFile(file, 2, 2000, 44100, [](int, int) { return 0.1f; }, metadata));
    ASSERT_TRUE(f.processor->loadSample(1, file, true));
    const auto sample = f.processor->getSample(1);
    EXPECT_TRUE(sample->hasLoop);
    EXPECT_FLOAT_EQ(sample->loopStart, 0.25f);
    EXPECT_FLOAT_EQ(sample->loopEnd, 0.75f);
    EXPECT_EQ(sample->loopMode, 1);
    EXPECT_FLOAT_EQ(f.processor->param(1, "loopmode"), 1.0f);
    EXPECT_FLOAT_EQ(f.processor->param(1, "root"), 48.0f);
}

// Files the loader must refuse without changing anything.
struct BadFile
{
    const char* what;
    // Builds the bad file inside the fixture's temporary folder and returns it; some cases return
    // a path with nothing, or with something other than a file, at it.
    std::function<juce::File(const TempFolder&)> make;
};

// Builds a 16-bit mono 44.1 kHz PCM WAV header whose data chunk claims dataBytes, without the
// audio itself, so the claimed and actual sizes can differ. The RIFF size is 36 plus any extra
// chunk plus the data, where 36 covers the WAVE id, the 24-byte fmt chunk and the 8-byte data
// chunk header.
juce::MemoryBlock wavHeader(juce::uint32 dataBytes, const juce::MemoryBlock& extraChunk = {})
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(static_cast<int>(36 + extraChunk.getSize() + dataBytes));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);        // PCM
    out.writeShort(1);        // mono
    out.writeInt(44100);
    // The byte rate is 44100 frames times 2 bytes, followed by a block align of 2 and 16 bits per
    // sample.
    out.writeInt(44100 * 2);
    out.writeShort(2);
    out.writeShort(16);
    // The extra chunk sits between fmt and data, so a reader has to step over it to reach the
    // audio.
    out.write(extraChunk.getData(), extraChunk.getSize());
    out.write("data", 4);
    out.writeInt(static_cast<int>(dataBytes));
    return out.getMemoryBlock();
}

// Appends silentFrames zero frames of two bytes each, matching the 16-bit mono header; the true
// argument zero-fills the HeapBlock.
juce::File withBytes(const juce::File& file, const juce::MemoryBlock& bytes, int silentFrames = 0)
{
    juce::MemoryBlock all(bytes);
    all.append(juce::HeapBlock<char>(static_cast<size_t>(silentFrames * 2), true).get(), static_cast<size_t>(silentFrames * 2));
    file.replaceWithData(all.getData(), all.getSize());
    return file;
}

// Builds a "smpl" chunk from nine 32-bit header words, the eighth holding claimedLoops, and then
// bytesOfLoops bytes of loop data whose third and fourth words are 10 and 20, read as a loop from
// frame 10 to frame 20. The chunk size is 36 plus the loop bytes.
juce::MemoryBlock samplerChunk(juce::uint32 claimedLoops, int bytesOfLoops)
{
    juce::MemoryOutputStream out;
    out.write("smpl", 4);
    out.writeInt(36 + bytesOfLoops);
    for (int i = 0; i < 7; ++i)
        out.writeInt(0);
    out.writeInt(static_cast<int>(claimedLoops));
    out.writeInt(0);
    for (int i = 0; i < bytesOfLoops / 4; ++i)
        out.writeInt(i == 2 ? 10 : i == 3 ? 20 : 0);
    return out.getMemoryBlock();
}

TEST(SampleLoading, RefusesBadFilesAndKeepsThePreviousSample)
{
    // "one frame" claims 2 bytes, which is one frame; "100,000,001 frames" claims 200,000,002
    // bytes but holds 100 frames; "truncated data" claims 1,000,000 frames and holds 500. Every
    // case must return false.
    const BadFile cases[] = {
        { "no frames", [](const TempFolder& t) { return withBytes(t.file("empty.wav"), wavHeader(0)); } },
        { "one frame", [](const TempFolder& t) { return withBytes(t.file("one.wav"), wavHeader(2), 1); } },
        { "100,000,001 frames", [](const TempFolder& t) { return withBytes(t.file("huge.wav"), wavHeader(200000002u), 100); } },
        { "truncated data", [](const TempFolder& t) { return withBytes(t.file("cut.wav"), wavHeader(2000000), 500); } },
        { "text named .wav", [](const TempFolder& t) { auto file = t.file("text.wav"); file.replaceWithText("not audio at all\n"); return file; } },
        { "random bytes", [](const TempFolder& t) {
              juce::MemoryBlock noise(4096);
              juce::Random random(7);
              random.fillBitsRandomly(noise.getData(), noise.getSize());
              return withBytes(t.file("noise.wav"), noise); } },
        { "an .mp3", [](const TempFolder& t) { return withBytes(t.file("song.mp3"), juce::MemoryBlock("ID3\x03\0\0\0\0\0\0", 10)); } },
        { "a directory", [](const TempFolder& t) { auto dir = t.file("folder.wav"); dir.createDirectory(); return dir; } },
        { "a file that is gone", [](const TempFolder& t) { return t.file("gone.wav"); } },
        { "a FIFO", [](const TempFolder& t) { auto file = t.file("pipe.wav"); mkfifo(file.getFullPathName().toRawUTF8(), 0600); return file; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps one bad file from affecting the next.
        ProcessorFixture f;
        const auto good = f.temp.file("good.wav");
        ASSERT_TRUE(writeAudioFile(good, 1, 1000, 44100, [](int, int) { return 0.2f; }));
        ASSERT_TRUE(f.processor->loadSample(0, good, true));
        const auto before = f.processor->getSample(0);
        // A parameter moved after the good load must survive, showing that a refused user load
        // resets nothing.
        f.processor->setParam(0, "start", 0.4f);

        EXPECT_FALSE(f.processor->loadSample(0, c.make(f.temp), true));
        // Pointer equality: the very same Sample object stays published.
        EXPECT_EQ(f.processor->getSample(0), before);
        EXPECT_EQ(f.processor->getPath(0), good.getFullPathName());
        EXPECT_FLOAT_EQ(f.processor->param(0, "start"), 0.4f);
    }
}

TEST(SampleLoading, OddSamplerChunksStillLoad)
{
    ProcessorFixture f;
    // A sampler chunk that claims a million loops but holds one, and one cut short: the file
    // loads; only a loop that is really there counts.
    const auto claims = withBytes(f.temp.file("claims.wav"), wavHeader(2000, samplerChunk(1000000, 24)), 1000);
    // The first chunk claims 1,000,000 loops but carries one 24-byte loop whose start frame, 10 of
    // 1000, reads as 0.01; the second carries only 8 bytes of a loop, so no loop is read although
    // the audio loads.
    ASSERT_TRUE(f.processor->loadSample(0, claims, true));
    EXPECT_TRUE(f.processor->getSample(0)->hasLoop);
    EXPECT_FLOAT_EQ(f.processor->getSample(0)->loopStart, 0.01f);

    const auto shortChunk = withBytes(f.temp.file("short.wav"), wavHeader(2000, samplerChunk(1, 8)), 1000);
    ASSERT_TRUE(f.processor->loadSample(1, shortChunk, true));
    EXPECT_FALSE(f.processor->getSample(1)->hasLoop);
}

TEST(SampleLoading, UnreadableFileIsRefused)
{
    // root bypasses file permissions, so the file would still open and no refusal could be shown.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ProcessorFixture f;
    const auto file = f.temp.file("locked.wav");
    ASSERT_TRUE(writeAudioFile(file, 1, 1000, 44100, [](int, int) { return 0.2f; }));
    // Mode 0 removes every permission, read included.
    chmod(file.getFullPathName().toRawUTF8(), 0);
    EXPECT_FALSE(f.processor->loadSample(0, file, true));
    // Nothing had been loaded before, so the layer stays empty.
    EXPECT_EQ(f.processor->getSample(0), nullptr);
}

TEST(SampleLoading, FailedRestoreLoadLeavesTheLayerMissingWithItsPath)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    const auto good = f.temp.file("good.wav");
    ASSERT_TRUE(writeAudioFile(good, 1, 1000, 44100, [](int, int) { return 0.2f; }));
    ASSERT_TRUE(p.loadSample(0, good, true));
    const auto reference = p.getReference(0);

    const auto missing = f.temp.file("missing.wav");
    // A failed restore-load drops the sample but records the wanted path, while the reference from
    // the last user load stays.
    EXPECT_FALSE(p.loadSample(0, missing, false));
    EXPECT_EQ(p.getSample(0), nullptr);
    EXPECT_EQ(p.getPath(0), missing.getFullPathName());
    EXPECT_EQ(p.getReference(0).absolutePath, reference.absolutePath);

    // Missing with default bounds: nothing edited; moved bounds count as edited.
    p.setParam(0, "playstart", 0.0f);
    p.setParam(0, "playend", 1.0f);
    EXPECT_FALSE(p.hasEditedSampleBounds(0));
    p.setParam(0, "end", 0.5f);
    EXPECT_TRUE(p.hasEditedSampleBounds(0));
}

TEST(SampleLoading, EditedBoundsAreJudgedAgainstTheFilesOwnLoop)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    EXPECT_FALSE(p.hasEditedSampleBounds(0));   // empty layer

    const auto file = f.temp.file("loop.wav");
    // A reverse loop 100..599 on 1000 frames, so the file's own values are start 0.1, end 0.6 and
    // loopmode 2.
    ASSERT_TRUE(writeAudioFile(file, 1, 1000, 44100, [](int, int) { return 0.1f; }, wavLoopMetadata("2", "100", "599")));
    ASSERT_TRUE(p.loadSample(0, file, true));

    struct Edit
    {
        const char* name;
        float value;
        bool edited;
    };
    // A quarter frame of 1000 frames is 0.00025, so 0.0002 is tolerated and 0.001 is not; every
    // other row moves a parameter away from the file's value.
    const Edit edits[] = {
        { "playstart", 0.0002f, false },   // within a quarter frame
        { "playstart", 0.001f, true },
        { "playend", 0.99f, true },
        { "start", 0.2f, true },
        { "end", 0.5f, true },
        { "loop", 0.0f, true },
        { "loopmode", 0.0f, true },
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.name);
        // Reloading before each edit resets the parameters from the file, so each row is judged on
        // its own.
        ASSERT_TRUE(p.loadSample(0, file, true));
        p.setParam(0, e.name, e.value);
        EXPECT_EQ(p.hasEditedSampleBounds(0), e.edited);
    }
}

TEST(SampleLoading, AdjacentSampleWalksTheFolderInNaturalOrder)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    // Natural order ignores case and reads digit runs as numbers: take1.flac, take2.wav,
    // Take3.WAV, take5.wav, take10.wav.
    for (const auto* name : { "take10.wav", "take2.wav", "Take3.WAV", "take1.flac" })
        ASSERT_TRUE(writeAudioFile(f.temp.file(name), 1, 100, 44100, [](int, int) { return 0.1f; }));
    f.temp.file("take5.wav").replaceWithText("broken");   // skipped: unreadable
    f.temp.file("notes.txt").replaceWithText("ignored");
    f.temp.file(".hidden.wav").replaceWithText("ignored");

    // An empty layer has nothing to step from and returns an empty File.
    EXPECT_EQ(p.adjacentSample(0, 1), juce::File());   // no sample yet
    ASSERT_TRUE(p.loadSample(0, f.temp.file("take2.wav"), true));
    // A step of 0 returns an empty File, while a step of 7 moves one file forward, just as 1 does.
    EXPECT_EQ(p.adjacentSample(0, 0), juce::File());
    EXPECT_EQ(p.adjacentSample(0, 1), f.temp.file("Take3.WAV"));
    EXPECT_EQ(p.adjacentSample(0, 7), f.temp.file("Take3.WAV"));
    EXPECT_EQ(p.adjacentSample(0, -1), f.temp.file("take1.flac"));

    ASSERT_TRUE(p.loadSample(0, f.temp.file("take10.wav"), true));
    EXPECT_EQ(p.adjacentSample(0, 1), f.temp.file("take1.flac"));   // wraps past the end, skipping take5
    EXPECT_EQ(p.adjacentSample(0, -1), f.temp.file("Take3.WAV"));

    ASSERT_TRUE(p.loadSample(0, f.temp.file("take1.flac"), true));
    EXPECT_EQ(p.adjacentSample(0, -1), f.temp.file("take10.wav"));   // from the first, back to the last

    // The current file gone from the folder: the search starts where it would have been.
    ASSERT_TRUE(p.loadSample(0, f.temp.file("Take3.WAV"), true));
    f.temp.file("Take3.WAV").deleteFile();
    // With Take3.WAV deleted, stepping forward from its place reaches take10.wav past the broken
    // take5.wav, and stepping back reaches take2.wav.
    EXPECT_EQ(p.adjacentSample(0, 1), f.temp.file("take10.wav"));
    EXPECT_EQ(p.adjacentSample(0, -1), f.temp.file("take2.wav"));

    // Only the current file is playable: nothing to step to.
    TempFolder lonely;
    // bad.wav cannot load and only.wav is the current file, so neither direction has a file to
    // offer.
    ASSERT_TRUE(writeAudioFile(lonely.file("only.wav"), 1, 100, 44100, [](int, int) { return 0.1f; }));
    lonely.file("bad.wav").replaceWithText("broken");
    ASSERT_TRUE(p.loadSample(1, lonely.file("only.wav"), true));
    EXPECT_EQ(p.adjacentSample(1, 1), juce::File());
    EXPECT_EQ(p.adjacentSample(1, -1), juce::File());
}

TEST(SampleLoading, AdjacentSampleSkipsFilesThatWouldNotLoad)
{
    // A file cut short opens a reader, but its header promises more audio than it holds, so
    // loading refuses it; stepping must not offer it either.
    for (const auto* extension : { ".wav", ".aiff" })
    {
        SCOPED_TRACE(extension);
        ProcessorFixture f;
        auto& p = *f.processor;
        const auto first = f.temp.file(juce::String("a") + extension);
        const auto cut = f.temp.file(juce::String("b") + extension);
        const auto last = f.temp.file(juce::String("c") + extension);
        for (const auto& file : { first, cut, last })
            ASSERT_TRUE(writeAudioFile(file, 1, 4000, 44100, [](int, int) { return 0.1f; }));
        juce::MemoryBlock whole;
        ASSERT_TRUE(cut.loadFileAsData(whole));
        // Halving the file keeps its header but drops audio, so the header promises more frames
        // than are present.
        ASSERT_TRUE(cut.replaceWithData(whole.getData(), whole.getSize() / 2));
        EXPECT_FALSE(p.loadSample(1, cut, true));

        ASSERT_TRUE(p.loadSample(0, first, true));
        EXPECT_EQ(p.adjacentSample(0, 1), last);
        ASSERT_TRUE(p.loadSample(0, last, true));
        EXPECT_EQ(p.adjacentSample(0, -1), first);
    }
}

TEST(SampleLoading, RetiredSamplesLiveUntilNoVoiceHoldsThem)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    // Voices only run once the processor is prepared.
    p.prepareToPlay(44100, 256);
    const auto first = f.temp.file("first.wav");
    const auto second = f.temp.file("second.wav");
    ASSERT_TRUE(writeAudioFile(first, 1, 44100, 44100, [](int, int) { return 0.1f; }));
    ASSERT_TRUE(writeAudioFile(second, 1, 44100, 44100, [](int, int) { return 0.1f; }));

    ASSERT_TRUE(p.loadSample(0, first, true));
    // A weak_ptr watches the first sample without keeping it alive.
    std::weak_ptr<const KestruneProcessor::Sample> firstSample = p.getSample(0);
    // The note-on starts a voice that holds the first sample.
    processBlock(p, { { 0, juce::MidiMessage::noteOn(1, 60, 0.8f) } });

    ASSERT_TRUE(p.loadSample(0, second, true));
    // Frees retired samples that no voice holds; the first is still held by the sounding voice.
    p.collectRetiredSamples();
    EXPECT_FALSE(firstSample.expired()) << "a sounding voice still plays it";
    EXPECT_EQ(Access::retiredCount(p), 1u);

    // Once the note is released, the last hold goes and the next collection frees the sample.
    processBlock(p, { { 0, juce::MidiMessage::allNotesOff(1) } });
    p.collectRetiredSamples();
    EXPECT_TRUE(firstSample.expired());
    EXPECT_EQ(Access::retiredCount(p), 0u);
}

TEST(SampleLoading, PlayheadsReportTheVoicesOfOneSample)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    p.prepareToPlay(44100, 256);
    const auto file = f.temp.file("tone.wav");
    ASSERT_TRUE(writeAudioFile(file, 1, 44100, 44100, [](int, int) { return 0.1f; }));
    ASSERT_TRUE(p.loadSample(0, file, true));
    ASSERT_TRUE(p.loadSample(1, file, true));
    // keylo 72 keeps note 60 out of layer 1, so only layer 0 sounds.
    p.setParam(1, "keylo", 72.0f);
    // Playback from 0.5 means the reported position must be at least 0.5.
    p.setParam(0, "playstart", 0.5f);

    processBlock(p, { { 0, juce::MidiMessage::noteOn(1, 60, 0.8f) } });
    const auto playheads = p.getPlayheads(*p.getSample(0));
    EXPECT_TRUE(playheads[0].active);
    EXPECT_GE(playheads[0].position, 0.5f);
    for (size_t slot = 1; slot < playheads.size(); ++slot)
        EXPECT_FALSE(playheads[slot].active);
    // Playheads are matched by sample record rather than by file, so layer 1's record reports
    // nothing.
    EXPECT_FALSE(p.getPlayheads(*p.getSample(1))[0].active);   // same file, another sample record

    KestruneProcessor::Sample unpublished;
    // A record that was never published reports no active playhead.
    EXPECT_FALSE(p.getPlayheads(unpublished)[0].active);

    p.releaseResources();
    // After releaseResources no playhead is reported as active.
    EXPECT_FALSE(p.getPlayheads(*p.getSample(0))[0].active);
}
} // namespace
