/*
 * Parses a Standard MIDI File of type 0 or 1 into a MidiSchedule of channel messages placed at
 * sample positions. MidiFileParser walks the header and each MTrk chunk, collecting channel
 * messages and tempo meta events with absolute ticks, and keeps the largest final tick of any
 * track. A Timeline then maps ticks to samples, either through the tempo map or at a fixed SMPTE
 * rate. Every structural problem throws RenderError naming the file, and meta and system exclusive
 * events are consumed but not scheduled.
 */
#include "tools/render/MidiSchedule.h"

#include "tools/render/InputFiles.h"
#include "tools/render/RenderError.h"

#include <algorithm>

namespace kestrune::render
{
namespace
{
// 128-bit unsigned arithmetic gives products of ticks, tempo and sample rate room beyond 64 bits.
__extension__ typedef unsigned __int128 Wide;

constexpr juce::uint32 defaultMicrosecondsPerQuarter = 500000;   // 120 beats per minute

struct TickEvent
{
    juce::uint64 tick;
    juce::MidiMessage message;
};

struct TempoChange
{
    juce::uint64 tick;
    juce::uint32 microsecondsPerQuarter;
};

// Ticks to seconds is a ratio of whole numbers (tempo in microseconds, ticks per quarter note,
// SMPTE frames), so the nearest sample is found exactly, without floating-point ties.
class Timeline
{
public:
    // Ticks per quarter note: the tempo map decides.
    Timeline(juce::uint32 ticksPerQuarter, std::vector<TempoChange> tempo, int sampleRate)
        : changes(std::move(tempo)), rate(static_cast<juce::uint64>(sampleRate)),
          denominator(static_cast<Wide>(ticksPerQuarter) * 1000000u)
    {
        // A tempo change at tick 0 replaces the default; a later change in the same tick wins.
        changes.insert(changes.begin(), { 0, defaultMicrosecondsPerQuarter });
        // elapsed[i] sums ticks times microseconds per quarter over the segments before change i.
        // Example at 480 ticks per quarter with a change to 600000 at tick 960: elapsed is 0, then
        // 480000000.
        Wide sum = 0;
        for (size_t i = 0; i < changes.size(); ++i)
        {
            if (i > 0)
                sum += static_cast<Wide>(changes[i].tick - changes[i - 1].tick) * changes[i - 1].microsecondsPerQuarter;
            elapsed.push_back(sum);
        }
    }

    // SMPTE: a fixed number of ticks per second, framesPerSecond x ticksPerFrame (29 means the
    // drop-frame rate 30000/1001).
    Timeline(int framesPerSecond, int ticksPerFrame, int sampleRate)
        : rate(static_cast<juce::uint64>(sampleRate)), smpte(true)
    {
        // Example: 25 fps at 40 ticks per frame gives denominator 1000, so tick 1000 is one
        // second, 48000 samples at 48 kHz.
        const bool dropFrame = framesPerSecond == 29;
        smpteNumerator = dropFrame ? 1001u : 1u;
        denominator = static_cast<Wide>(dropFrame ? 30000u : static_cast<unsigned>(framesPerSecond))
                      * static_cast<unsigned>(ticksPerFrame);
    }

    juce::int64 sampleAt(juce::uint64 tick) const
    {
        Wide numerator;
        if (smpte)
            numerator = static_cast<Wide>(tick) * smpteNumerator;
        else
        {
            // upper_bound finds the first change after tick, so the one in force is the one before
            // it. The inserted change at tick 0 keeps k from going below zero, and among changes
            // at one tick the last is used.
            const auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                                [](juce::uint64 t, const TempoChange& c) { return t < c.tick; });
            const auto k = static_cast<size_t>(after - changes.begin()) - 1;
            // Continuing the example, tick 1440 gives 480000000 + 480 x 600000 = 768000000 against
            // denominator 480000000, that is 1.6 s.
            numerator = elapsed[k] + static_cast<Wide>(tick - changes[k].tick) * changes[k].microsecondsPerQuarter;
        }
        // Rounds half up: floor((2nr + d) / 2d) equals floor(nr/d + 1/2). Example: 1.6 s at 48000
        // Hz gives 76800.5 before the floor, so sample 76800. Results beyond the int64 range are
        // clamped to its maximum.
        const Wide twice = 2 * numerator * rate + denominator;
        const Wide sample = twice / (2 * denominator);
        const Wide limit = static_cast<Wide>(std::numeric_limits<juce::int64>::max());
        return static_cast<juce::int64>(sample < limit ? sample : limit);
    }

private:
    std::vector<TempoChange> changes;
    std::vector<Wide> elapsed;   // tempo-weighted ticks up to each change
    juce::uint64 rate;
    Wide denominator = 1;
    Wide smpteNumerator = 1;
    bool smpte = false;
};

class MidiFileParser
{
public:
    MidiFileParser(const juce::uint8* bytes, size_t count, juce::String fileName)
        : data(bytes), size(count), name(std::move(fileName))
    {
    }

    MidiSchedule parse(int sampleRate)
    {
        if (size < 4 || std::memcmp(data, "MThd", 4) != 0)
            fail("it is not a Standard MIDI File");
        if (size < 14)
            fail("it is truncated (it ends inside its header)");
        const auto headerLength = bigEndian(4, 4);
        if (headerLength < 6)
            fail("it is not a Standard MIDI File");
        // size is at least 14 here, so size - 8 does not wrap.
        if (headerLength > size - 8)
            fail("it is truncated (it ends inside its header)");

        // Only the first six header bytes are read; extra header bytes are skipped because tracks
        // start at 8 + headerLength.
        const auto type = bigEndian(8, 2);
        const auto trackCount = static_cast<int>(bigEndian(10, 2));
        const auto division = bigEndian(12, 2);
        if (type > 1)
            fail("it is a type " + juce::String(type) + " MIDI file; only types 0 and 1 can be played");

        size_t position = 8 + headerLength;
        // track advances only when an MTrk chunk is read, so chunks of other types use no track
        // number. Parsing stops after trackCount tracks, and any bytes after them are ignored.
        for (int track = 1; track <= trackCount;)
        {
            // Each chunk length is checked against what is left, so position never passes size and
            // this subtraction does not wrap.
            if (size - position < 8)
                fail("it is truncated (track " + juce::String(track) + " of " + juce::String(trackCount) + " is missing)");
            const bool isTrack = std::memcmp(data + position, "MTrk", 4) == 0;
            const auto length = bigEndian(position + 4, 4);
            position += 8;
            if (length > size - position)
                fail("it is truncated (track " + juce::String(track) + " breaks off)");
            if (isTrack)
                readTrack(position, position + length, track++);
            position += length;   // chunks of other types are skipped, as the format asks
        }

        // Built after every track is read, so the tempo events of all tracks form one map.
        const auto timeline = makeTimeline(division, sampleRate);
        // The stable sort keeps events at equal ticks in track order, and in file order within a
        // track, so a note-off and a note-on at one tick stay as written.
        std::stable_sort(events.begin(), events.end(),
                         [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

        MidiSchedule schedule;
        schedule.events.reserve(events.size());
        for (auto& event : events)
            schedule.events.push_back({ timeline.sampleAt(event.tick), std::move(event.message) });
        if (! schedule.events.empty())
            schedule.lastEventSample = schedule.events.back().sample;
        // The length is the latest final tick of any track, including its end-of-track delta, so
        // it can lie after the last event.
        schedule.lengthSamples = timeline.sampleAt(lastTick);
        return schedule;
    }

private:
    [[noreturn]] void fail(const juce::String& reason) const
    {
        throw RenderError("cannot read the MIDI file " + name + ": " + reason + ".");
    }

    // Reads the bytes most significant first. Callers check bounds before calling: the header is
    // known to hold 14 bytes, and a tempo value's length is checked first.
    juce::uint32 bigEndian(size_t at, int bytes) const
    {
        juce::uint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | data[at + static_cast<size_t>(i)];
        return value;
    }

    Timeline makeTimeline(juce::uint32 division, int sampleRate)
    {
        // With the top bit clear, the division is ticks per quarter note, 1 to 32767.
        if ((division & 0x8000u) == 0)
        {
            if (division == 0)
                fail("its time division is 0 ticks per quarter note");
            // Stable, so tempo events at one tick keep their order of arrival and the last of them
            // takes effect.
            std::stable_sort(tempo.begin(), tempo.end(),
                             [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
            return Timeline(division, std::move(tempo), sampleRate);
        }

        // The top byte holds the negated frame rate in two's complement: 0xE7 gives 256 - 231 =
        // 25.
        const int framesPerSecond = 256 - static_cast<int>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xffu);
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            || ticksPerFrame == 0)
            fail("its SMPTE time division is not valid");
        return Timeline(framesPerSecond, ticksPerFrame, sampleRate);
    }

    // A variable-length quantity: at most four bytes, seven bits each.
    juce::uint32 readVariableLength(size_t& position, size_t end, int track) const
    {
        juce::uint32 value = 0;
        // Example: bytes 0x81 0x00 give (1 << 7) | 0 = 128. A fifth continuation byte is refused,
        // so values stay below 2^28.
        for (int i = 0; i < 4; ++i)
        {
            if (position >= end)
                breaksOff(track);
            const auto byte = data[position++];
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80u) == 0)
                return value;
        }
        fail("track " + juce::String(track) + " holds a malformed length or time value");
    }

    [[noreturn]] void breaksOff(int track) const
    {
        fail("it is truncated (track " + juce::String(track) + " breaks off in the middle of an event)");
    }

    void readTrack(size_t position, size_t end, int track)
    {
        // Delta times add up to an absolute tick per track; running status starts empty in each
        // track.
        juce::uint64 tick = 0;
        juce::uint8 runningStatus = 0;

        while (position < end)
        {
            tick += readVariableLength(position, end, track);
            // Every event needs at least one byte after its delta time.
            if (position >= end)
                breaksOff(track);

            const auto first = data[position];
            if (first == 0xff)
            {
                // The FF and the type byte must both be present before the length is read.
                if (end - position < 2)
                    breaksOff(track);
                const auto metaType = data[position + 1];
                position += 2;
                const auto length = readVariableLength(position, end, track);
                if (length > end - position)
                    breaksOff(track);
                // Tempo comes only from a three-byte 0x51 meta event, as microseconds per quarter
                // note; other meta events are skipped.
                if (metaType == 0x51 && length == 3)
                    tempo.push_back({ tick, bigEndian(position, 3) });
                position += length;
                if (metaType == 0x2f)
                    break;   // end of track: whatever follows is not part of it
                continue;
            }
            // System exclusive: both F0 and the F7 escape carry a length and are skipped whole.
            if (first == 0xf0 || first == 0xf7)
            {
                ++position;
                const auto length = readVariableLength(position, end, track);
                if (length > end - position)
                    breaksOff(track);
                position += length;
                continue;
            }
            // The remaining system bytes F1 to FE are refused; FF was handled above.
            if (first > 0xf0)
                fail("track " + juce::String(track) + " holds the status byte 0x"
                     + juce::String::toHexString(static_cast<int>(first)).toUpperCase() + ", which has no place in a MIDI file");

            // A first byte below 0x80 reuses the last channel status; meta and system exclusive
            // events leave it unchanged.
            juce::uint8 status = runningStatus;
            if (first >= 0x80)
            {
                status = first;
                runningStatus = first;
                ++position;
            }
            else if (status == 0)
                fail("track " + juce::String(track) + " holds a data byte without a status byte");

            // Program change (Cn) and channel pressure (Dn) take one data byte; all other channel
            // messages take two.
            const size_t dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            if (end - position < dataBytes)
                breaksOff(track);
            for (size_t i = 0; i < dataBytes; ++i)
                if (data[position + i] >= 0x80)
                    fail("track " + juce::String(track) + " holds an incomplete message");

            const auto message = dataBytes == 1 ? juce::MidiMessage(status, data[position])
                                                : juce::MidiMessage(status, data[position], data[position + 1]);
            events.push_back({ tick, message });
            position += dataBytes;
        }
        // Taken whether or not the track ended with an end-of-track event.
        lastTick = std::max(lastTick, tick);
    }

    const juce::uint8* data;
    size_t size;
    juce::String name;
    std::vector<TickEvent> events;
    std::vector<TempoChange> tempo;
    juce::uint64 lastTick = 0;
};
} // namespace

MidiSchedule parseMidiData(const void* data, size_t size, int sampleRate, const juce::String& name)
{
    // The bytes are read in place and not kept; the schedule holds MidiMessage objects built from
    // them.
    return MidiFileParser(static_cast<const juce::uint8*>(data), size, name).parse(sampleRate);
}

MidiSchedule readMidiFile(const juce::File& file, int sampleRate)
{
    // Files over 64 MiB are refused before any byte is parsed.
    const auto bytes = readInputFile(file, "the MIDI file", 64 * 1024 * 1024);
    return parseMidiData(bytes.getData(), bytes.getSize(), sampleRate, file.getFullPathName());
}
} // namespace kestrune::render
