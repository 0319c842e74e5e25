/*
 * Turns a sound file's loop metadata into an EmbeddedLoop whose start and end are fractions of the
 * file's length. WAV-style Loop0Start and Loop0End keys are tried first. Next come AIFF-style
 * keys, where the loop's start and end name cue identifiers that are looked up among the cue
 * points. Missing, unusable or empty loops yield a default EmbeddedLoop.
 */
#include "processor/EmbeddedLoop.h"

#include <algorithm>
#include <optional>

namespace kestrune
{
namespace
{
struct Candidate
{
    juce::int64 start, end;   // end exclusive
    int mode;
};

// A missing key reads as an empty string, which gives 0.
int intValue(const juce::StringPairArray& metadata, const juce::String& key)
{
    return metadata.getValue(key, {}).getIntValue();
}

juce::int64 offsetValue(const juce::StringPairArray& metadata, const juce::String& key)
{
    return metadata.getValue(key, {}).getLargeIntValue();
}

std::optional<Candidate> wavLoop(const juce::StringPairArray& metadata)
{
    const int type = intValue(metadata, "Loop0Type");
    if (type < 0 || type > 2)
        return std::nullopt;
    // The end offset is read as the loop's last frame, so adding 1 makes it exclusive: a loop over
    // 100 to 199 becomes 100 up to 200. Types 0 to 2 pass through as the mode.
    return Candidate { offsetValue(metadata, "Loop0Start"), offsetValue(metadata, "Loop0End") + 1, type };
}

std::optional<Candidate> aiffLoop(const juce::StringPairArray& metadata)
{
    const int playMode = intValue(metadata, "Loop0Type");
    // Only play modes 1 and 2 give a loop; mode 2 becomes mode 1 and mode 1 becomes mode 0.
    if (playMode != 1 && playMode != 2)
        return std::nullopt;

    const int startId = intValue(metadata, "Loop0StartIdentifier");
    const int endId = intValue(metadata, "Loop0EndIdentifier");
    std::optional<juce::int64> start, end;

    // Each cue has its own keys, so the count can never usefully exceed the number of keys.
    const int cues = std::min(intValue(metadata, "NumCuePoints"), metadata.size());
    // When several cues share an identifier, the last one wins.
    for (int i = 0; i < cues; ++i)
    {
        const juce::String prefix = "Cue" + juce::String(i);
        const int id = intValue(metadata, prefix + "Identifier");
        if (id == startId)
            start = offsetValue(metadata, prefix + "Offset");
        if (id == endId)
            end = offsetValue(metadata, prefix + "Offset") + 1;
    }

    if (! start || ! end)
        return std::nullopt;
    return Candidate { *start, *end, playMode == 2 ? 1 : 0 };
}
} // namespace

EmbeddedLoop EmbeddedLoop::fromMetadata(const juce::StringPairArray& metadata, juce::int64 lengthInFrames)
{
    std::optional<Candidate> candidate;
    // WAV keys take precedence when both kinds are present.
    if (intValue(metadata, "NumSampleLoops") > 0 && metadata.containsKey("Loop0Start")
        && metadata.containsKey("Loop0End"))
        candidate = wavLoop(metadata);
    else if (metadata.containsKey("Loop0StartIdentifier"))
        candidate = aiffLoop(metadata);

    // A zero length would divide by zero below.
    if (! candidate || lengthInFrames <= 0)
        return {};

    const auto length = static_cast<float>(lengthInFrames);
    // With 1000 frames, offsets 100 and 200 give 0.1 and 0.2. Offsets past the end clamp to 1.0,
    // and when start is no longer below end, the result is the default.
    const float start = std::clamp(static_cast<float>(candidate->start) / length, 0.0f, 1.0f);
    const float end = std::clamp(static_cast<float>(candidate->end) / length, 0.0f, 1.0f);
    if (! (start < end))
        return {};

    return { start, end, candidate->mode, true };
}
} // namespace kestrune
