#pragma once

#include "engine/Voice.h"
#include "engine/VoiceBounds.h"

#include <algorithm>

namespace kestrune
{
// Where a new voice starts reading: its lowest frame, its direction and position, and whether a
// forward voice starts at or past the loop end (it then enters the loop only after the play end).
inline void placeVoiceStart(Voice& voice, int frames, float playstart, float playend,
                            float loopStart, float loopEnd, bool loopOn, bool reverse) noexcept
{
    const auto bounds = PlayBounds::of(playstart, playend, frames);
    voice.startFrame = bounds.start;
    voice.startedPastLoop = false;

    if (reverse)
    {
        voice.playDirection = voice.direction = -1;
        voice.position = bounds.end - 1;
        return;
    }

    voice.playDirection = voice.direction = 1;
    voice.position = std::clamp(static_cast<double>(playstart) * frames, 0.0, static_cast<double>(frames - 2));
    if (loopOn)
    {
        const int loopStartFrame = static_cast<int>(loopStart * static_cast<float>(frames));
        const int loopStartLimit = loopStartFrame < 0 ? 2 : std::min(loopStartFrame, bounds.end - 2) + 2;
        const int loopEndFrame = std::clamp(static_cast<int>(loopEnd * static_cast<float>(frames)), loopStartLimit, bounds.end);
        voice.startedPastLoop = voice.position >= loopEndFrame;
    }
}

// The release's side of a voice: envelopes into release, the release fade over the amplitude
// release time, and, with "exit loop on release", the request to leave the loop in the
// direction of the moment.
inline void releaseVoiceState(Voice& voice, double sampleRate, bool exitLoop, bool loopOn,
                              bool reverse, int loopMode) noexcept
{
    voice.ampEnvelope.noteOff();
    voice.pitchEnvelope.noteOff();
    voice.filterEnvelope.noteOff();

    voice.released = true;
    const double fadeSamples = static_cast<double>(voice.ampEnvelope.getParameters().release) * sampleRate;
    voice.releaseFadeStep = fadeSamples <= 1.0 ? 1.0f : static_cast<float>(1.0 / fadeSamples);

    if (exitLoop && loopOn && ! voice.exited)
    {
        voice.exitRequested = true;
        voice.playDirection = reverse ? -1 : 1;
        voice.exitDirection = loopMode == 2 ? -voice.playDirection : voice.playDirection;
    }
}
} // namespace kestrune
