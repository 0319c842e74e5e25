#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{
// The loop an audio file carries in its metadata (a WAV sampler chunk, or AIFF instrument and
// marker chunks, as JUCE's readers report them), as fractions of the file's length.
struct EmbeddedLoop
{
    float start = 0.0f;
    float end = 1.0f;   // exclusive
    int mode = 0;       // 0 forward, 1 alternate, 2 reverse
    bool hasLoop = false;

    // A loop that is missing, malformed or empty gives the no-loop values.
    static EmbeddedLoop fromMetadata(const juce::StringPairArray& metadata, juce::int64 lengthInFrames);
};
} // namespace kestrune
