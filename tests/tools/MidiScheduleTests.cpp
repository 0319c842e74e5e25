// Reading Standard MIDI Files onto the sample timeline.
#include "tools/render/MidiSchedule.h"
#include "tools/render/RenderError.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;
using kestrune::render::parseMidiData;

// Each value becomes one byte by truncation, so callers pass 0 to 255; ints let the lists mix
// characters and numbers.
void append(Bytes& bytes, std::initializer_list<int> values)
{
    for (int v : values)
        bytes.push_back(static_cast<juce::uint8>(v));
}

// Writes the lowest count bytes of value, most significant first, as the chunk headers of a
// Standard MIDI File require: value 6 with count 4 gives 00 00 00 06.
void appendBigEndian(Bytes& bytes, juce::uint32 value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(static_cast<juce::uint8>((value >> (8 * i)) & 0xff));
}

// A file with the given header fields and track bodies, each wrapped in an MTrk chunk.
Bytes standardMidiFile(int type, int division, const std::vector<Bytes>& tracks, int declaredTracks = -1)
{
    // The header chunk always declares six bytes of data: type, track count and division, two
    // bytes each.
    Bytes file { 'M', 'T', 'h', 'd' };
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, static_cast<juce::uint32>(type), 2);
    // A negative declaredTracks writes the real number of bodies; any other value lets a test
    // declare more tracks than it supplies.
    appendBigEndian(file, static_cast<juce::uint32>(declaredTracks < 0 ? static_cast<int>(tracks.size()) : declaredTracks), 2);
    appendBigEndian(file, static_cast<juce::uint32>(division), 2);
    for (const auto& track : tracks)
    {
        append(file, { 'M', 'T', 'r', 'k' });
        // Each body is wrapped as given, with no end-of-track meta added, so each test decides
        // whether its tracks carry one.
        appendBigEndian(file, static_cast<juce::uint32>(track.size()), 4);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// Serialises a file built with JUCE's API into the bytes the parser under test reads; type 1 by
// default, since these files hold a conductor track and a note track.
Bytes fromMidiFile(const juce::MidiFile& midi, int type = 1)
{
    juce::MemoryOutputStream stream;
    midi.writeTo(stream, type);
    const auto* data = static_cast<const juce::uint8*>(stream.getData());
    return Bytes(data, data + stream.getDataSize());
}

kestrune::render::MidiSchedule schedule(const Bytes& file, int rate = 48000)
{
    // test.mid is the name the error cases expect inside their sentences.
    return parseMidiData(file.data(), file.size(), rate, "test.mid");
}

std::vector<juce::int64> samplesOf(const kestrune::render::MidiSchedule& s)
{
    std::vector<juce::int64> samples;
    for (const auto& e : s.events)
        samples.push_back(e.sample);
    return samples;
}

TEST(MidiSchedule, TypeZeroWithRunningStatusAndEventsAtTickZero)
{
    // Note-ons and note-offs that share their status byte with the previous message.
    Bytes track;
    append(track, { 0x00, 0x90, 60, 100 });        // tick 0
    append(track, { 0x00, 62, 80 });               // running status
    // The delta 0x83 0x60 is a variable-length number: 3 × 128 + 0x60 = 480 ticks.
    append(track, { 0x83, 0x60, 0x80, 60, 0 });    // tick 480
    append(track, { 0x00, 62, 0 });                // running status: note-off
    append(track, { 0x00, 0xB0, 64, 127 });        // controller
    // 0x81 0x70 is 128 + 112 = 240 ticks after tick 480; the pitch wheel sends its low seven bits
    // first.
    append(track, { 0x81, 0x70, 0xE0, 0, 0x50 });  // tick 720: pitch wheel, two data bytes
    append(track, { 0x00, 0xC0, 5 });              // program change, one data byte
    append(track, { 0x00, 0xFF, 0x2F, 0x00 });

    // With no tempo event the standard 120 bpm applies: 480 ticks are half a second, 24000 samples
    // at 48 kHz, and tick 720 is 36000.
    const auto s = schedule(standardMidiFile(0, 480, { track }));
    EXPECT_EQ(samplesOf(s), (std::vector<juce::int64> { 0, 0, 24000, 24000, 24000, 36000, 36000 }));
    // Seven events, not eight: the end-of-track meta is not scheduled.
    ASSERT_EQ(s.events.size(), 7u);
    EXPECT_TRUE(s.events[0].message.isNoteOn());
    EXPECT_EQ(s.events[1].message.getNoteNumber(), 62);
    EXPECT_EQ(s.events[1].message.getVelocity(), 80);
    EXPECT_TRUE(s.events[3].message.isNoteOff());
    EXPECT_EQ(s.events[3].message.getNoteNumber(), 62);
    EXPECT_TRUE(s.events[4].message.isSustainPedalOn());
    // Low byte 0 and high byte 0x50 combine to 0x50 << 7 = 10240.
    EXPECT_EQ(s.events[5].message.getPitchWheelValue(), 0x50 << 7);
    EXPECT_TRUE(s.events[6].message.isProgramChange());
    EXPECT_EQ(s.lastEventSample, 36000);
    // The end-of-track meta has a zero delta, so the length equals the last event's sample.
    EXPECT_EQ(s.lengthSamples, 36000);
}

TEST(MidiSchedule, TypeOneFollowsTheTempoMapOfTheConductorTrack)
{
    juce::MidiMessageSequence conductor, notes;
    // Tempo meta events give microseconds per quarter note; 500000 is half a second, hence 120
    // bpm.
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);     // 120 bpm
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(250000), 960);   // 240 bpm
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(1000000), 1920); // 60 bpm
    for (int tick : { 0, 480, 960, 1440, 1920, 2400 })
        notes.addEvent(juce::MidiMessage::noteOn(3, 60, 0.5f), tick);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(conductor);
    midi.addTrack(notes);

    const auto s = schedule(fromMidiFile(midi));
    // 0, 0.5 s, 1 s, then twice as fast: 1.25 s, 1.5 s, then half as fast: 2.5 s.
    EXPECT_EQ(samplesOf(s), (std::vector<juce::int64> { 0, 24000, 48000, 60000, 72000, 120000 }));
    EXPECT_EQ(s.events[0].message.getChannel(), 3);
}

TEST(MidiSchedule, AgreesWithJucesTempoConversionOnAnIrregularMap)
{
    juce::MidiMessageSequence conductor, notes;
    // Tempo changes at uneven ticks, two of them one tick apart, with microsecond values that do
    // not divide evenly.
    const int tempos[][2] = { { 0, 612345 }, { 333, 401000 }, { 1000, 999999 }, { 1001, 250001 }, { 5000, 777777 } };
    for (const auto& t : tempos)
        conductor.addEvent(juce::MidiMessage::tempoMetaEvent(t[1]), t[0]);
    // A note every 97 ticks, so notes fall between tempo changes rather than on them.
    for (int tick = 0; tick < 8000; tick += 97)
        notes.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), tick);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(384);
    midi.addTrack(conductor);
    midi.addTrack(notes);
    const auto bytes = fromMidiFile(midi);

    juce::MidiFile reference;
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    // false asks JUCE not to add matching note-offs, so its track holds the same note-ons as the
    // file plus the end-of-track meta.
    ASSERT_TRUE(reference.readFrom(stream, false));
    reference.convertTimestampTicksToSeconds();
    const auto& track = *reference.getTrack(1);

    const auto s = schedule(bytes, 44100);
    ASSERT_EQ(static_cast<int>(s.events.size()), track.getNumEvents() - 1);   // JUCE keeps the end-of-track meta
    for (size_t i = 0; i < s.events.size(); ++i)
        EXPECT_EQ(s.events[i].sample, std::llround(track.getEventPointer(static_cast<int>(i))->message.getTimeStamp() * 44100.0))
            << "event " << i;
}

TEST(MidiSchedule, TimesRoundToTheNearestSample)
{
    // 480 ticks per quarter note at 120 bpm and 44100 Hz: 45.9375 samples per tick.
    Bytes track;
    for (int delta : { 1, 4, 3 })   // ticks 1, 5, 8
        append(track, { delta, 0x90, 60, 100 });
    const auto s = schedule(standardMidiFile(0, 480, { track }), 44100);
    // 45.9375 -> 46 (not 45), 229.6875 -> 230, 367.5 -> 368 (halves round up)
    EXPECT_EQ(samplesOf(s), (std::vector<juce::int64> { 46, 230, 368 }));
}

TEST(MidiSchedule, SmpteTimeCountsTicksPerSecond)
{
    // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
    Bytes track;
    // 0x87 0x68 is 7 × 128 + 104 = 1000 ticks; 0x83 0x74 below adds 3 × 128 + 116 = 500.
    append(track, { 0x87, 0x68, 0x90, 60, 100 });   // tick 1000
    append(track, { 0x83, 0x74, 0x80, 60, 0 });     // tick 1500
    // A negative high byte marks SMPTE time: 0x100 - 25 is -25 in two's complement, 25 frames per
    // second, and the low byte is 40 ticks per frame; ticks 1000 and 1500 become 48000 and 72000
    // samples.
    const auto s = schedule(standardMidiFile(1, (0x100 - 25) << 8 | 40, { track }));
    EXPECT_EQ(samplesOf(s), (std::vector<juce::int64> { 48000, 72000 }));
}

TEST(MidiSchedule, SimultaneousEventsOfSeveralTracksPlayInTrackOrder)
{
    Bytes first, second;
    // Both tracks play a note at tick 0 and release it at tick 16; only the second ends with an
    // end-of-track meta.
    append(first, { 0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0 });
    append(second, { 0x00, 0x91, 64, 100, 0x10, 0x81, 64, 0, 0x00, 0xFF, 0x2F, 0x00 });
    const auto s = schedule(standardMidiFile(1, 96, { first, second }));
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].message.getNoteNumber(), 60);
    EXPECT_EQ(s.events[1].message.getNoteNumber(), 64);
    EXPECT_EQ(s.events[2].message.getNoteNumber(), 60);
    EXPECT_EQ(s.events[3].message.getNoteNumber(), 64);
}

TEST(MidiSchedule, LengthIncludesTheEndOfTheLongestTrack)
{
    Bytes notes, silent;
    append(notes, { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 });   // last event at 0.5 s
    // 0x8F 0x00 is 15 × 128 = 1920 ticks, four quarter notes at the default 120 bpm.
    append(silent, { 0x8F, 0x00, 0xFF, 0x2F, 0x00 });                  // ends at tick 1920: 2 s
    const auto s = schedule(standardMidiFile(1, 480, { notes, silent }));
    EXPECT_EQ(s.lastEventSample, 24000);
    // lastEventSample counts only played events, while lengthSamples reaches the end-of-track meta
    // of the longer track: 1920 ticks, 96000 samples.
    EXPECT_EQ(s.lengthSamples, 96000);
}

TEST(MidiSchedule, SystemExclusiveMetaAndForeignChunksAreNotPlayed)
{
    Bytes track;
    // Length 3 covers the bytes 0x7E, 0x7F and the closing 0xF7.
    append(track, { 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7 });        // system exclusive
    append(track, { 0x00, 0xFF, 0x03, 0x02, 'h', 'i' });          // track name
    append(track, { 0x00, 0x90, 60, 100 });
    auto file = standardMidiFile(0, 480, { track });
    // A chunk of an unknown type before the track is skipped.
    Bytes alien { 'X', 'f', 'o', 'o', 0, 0, 0, 2, 1, 2 };
    // Offset 14 is just past the header chunk, 8 bytes of type and length plus 6 of data, so the
    // alien chunk with its two data bytes sits before the MTrk.
    file.insert(file.begin() + 14, alien.begin(), alien.end());
    const auto s = schedule(file);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(s.events[0].message.isNoteOn());
}

// name becomes the test's name; reason is a part the error sentence must contain.
struct BrokenFile
{
    const char* name;
    Bytes bytes;
    const char* reason;
};

class MidiScheduleErrors : public testing::TestWithParam<BrokenFile>
{
};

// Each track body is 12 bytes, so the whole file is 14 + 2 × (8 + 12) = 54 bytes; the cuts below
// rely on these sizes.
Bytes wholeFile()
{
    Bytes first, second;
    append(first, { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 });
    append(second, { 0x00, 0x91, 64, 100, 0x60, 0x81, 64, 0, 0x00, 0xFF, 0x2F, 0x00 });
    return standardMidiFile(1, 96, { first, second });
}

Bytes cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

Bytes track(std::initializer_list<int> body)
{
    Bytes bytes;
    append(bytes, body);
    return bytes;
}

TEST_P(MidiScheduleErrors, AreOneSentenceNamingTheFile)
{
    const auto& broken = GetParam();
    try
    {
        schedule(broken.bytes);
        FAIL() << "no error";
    }
    catch (const kestrune::render::RenderError& error)
    {
        const auto sentence = error.sentence();
        EXPECT_TRUE(sentence.startsWith("cannot read the MIDI file test.mid: ")) << sentence;
        EXPECT_TRUE(sentence.contains(broken.reason)) << sentence;
        EXPECT_TRUE(sentence.endsWith(".")) << sentence;
    }
}

// Cuts of wholeFile: 10 bytes ends inside the 14-byte header, 34 is exactly the header and first
// track, and 49 stops seven bytes into the second track's body. OverlongTime uses a five-byte
// variable-length number, more than the four the format allows, and DeltaRunsPastItsTrack ends on
// continuation bytes. MetaRunsPastItsTrack declares nine bytes of text but holds one. -26 is no
// SMPTE frame rate, unlike the -25 accepted above.
INSTANTIATE_TEST_SUITE_P(
    Files, MidiScheduleErrors,
    testing::Values(
        BrokenFile { "Empty", {}, "is not a Standard MIDI File" },
        BrokenFile { "Riff", { 'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E', 0, 0 }, "is not a Standard MIDI File" },
        BrokenFile { "CutInHeader", cut(wholeFile(), 10), "truncated (it ends inside its header)" },
        BrokenFile { "CutInSecondTrack", cut(wholeFile(), wholeFile().size() - 5), "truncated (track 2 breaks off)" },
        BrokenFile { "CutBeforeSecondTrack", cut(wholeFile(), 14 + 8 + 12), "truncated (track 2 of 2 is missing)" },
        BrokenFile { "FewerTracksThanDeclared", standardMidiFile(1, 96, { track({ 0, 0x90, 60, 1 }) }, 3), "track 2 of 3 is missing" },
        BrokenFile { "EventRunsPastItsTrack", standardMidiFile(0, 96, { track({ 0, 0x90, 60 }) }), "track 1 breaks off in the middle of an event" },
        BrokenFile { "DeltaRunsPastItsTrack", standardMidiFile(0, 96, { track({ 0x81, 0x80 }) }), "track 1 breaks off in the middle of an event" },
        BrokenFile { "MetaRunsPastItsTrack", standardMidiFile(0, 96, { track({ 0, 0xFF, 0x03, 0x09, 'a' }) }), "track 1 breaks off" },
        BrokenFile { "OverlongTime", standardMidiFile(0, 96, { track({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1 }) }), "malformed length or time value" },
        BrokenFile { "DataWithoutStatus", standardMidiFile(0, 96, { track({ 0, 60, 100 }) }), "data byte without a status byte" },
        BrokenFile { "StatusInsideMessage", standardMidiFile(0, 96, { track({ 0, 0x90, 60, 0x90 }) }), "incomplete message" },
        BrokenFile { "RealTimeByte", standardMidiFile(0, 96, { track({ 0, 0xF8 }) }), "status byte 0xF8" },
        BrokenFile { "TypeTwo", standardMidiFile(2, 96, { track({ 0, 0x90, 60, 1 }) }), "type 2 MIDI file; only types 0 and 1" },
        BrokenFile { "ZeroDivision", standardMidiFile(0, 0, { track({ 0, 0x90, 60, 1 }) }), "time division is 0" },
        BrokenFile { "BadSmpteRate", standardMidiFile(0, (0x100 - 26) << 8 | 40, { track({ 0, 0x90, 60, 1 }) }), "SMPTE time division" }),
    [](const testing::TestParamInfo<BrokenFile>& param) { return std::string(param.param.name); });

// readMidiFile on a path that is not there must fail with a sentence carrying the full path.
TEST(MidiSchedule, AMissingFileIsNamed)
{
    // getNonexistentChildFile picks a name in the temporary folder that does not exist at the time
    // of the call.
    const auto missing = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("none", ".mid");
    try
    {
        kestrune::render::readMidiFile(missing, 48000);
        FAIL() << "no error";
    }
    catch (const kestrune::render::RenderError& error)
    {
        EXPECT_EQ(error.sentence(), "cannot read the MIDI file " + missing.getFullPathName() + ": it does not exist.");
    }
}
} // namespace
