/*
 * Holds everything one voice needs from one render call to the next: the sample it plays, three
 * ADSR envelopes, the read position and step, the LFO phases, the stereo filter integrators, and
 * the flags and fades that drive release and exit.
 */
#pragma once

#include "engine/Sample.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace kestrune
{
// One slot of the fixed voice pool; free exactly when sample is empty.
struct Voice
{
    std::shared_ptr<const Sample> sample;
    juce::ADSR ampEnvelope;
    juce::ADSR pitchEnvelope;
    juce::ADSR filterEnvelope;
    // Read position in sample frames. The increment is frames per output sample before pitch
    // modulation; the modulator multiplies it by 2^(semitones / 12).
    double position = 0.0;
    double increment = 1.0;
    double lfoPhase[3] {};            // pitch, filter, amplitude
    float filterBandState[2] {};      // left, right
    float filterLowState[2] {};
    int note = -1;
    int channel = 0;
    int layer = 0;
    int startFrame = 0;
    float velocity = 0.0f;
    juce::uint64 age = 0;
    bool keyReleased = false;
    bool released = false;
    bool looped = false;
    bool startedPastLoop = false;
    bool exitRequested = false;
    bool exitFading = false;
    bool exited = false;
    int playDirection = 1;
    int exitDirection = 1;
    int exitFloor = 0;
    double exitPosition = 0.0;
    float exitFade = 0.0f;
    float qualityMix = 0.0f;
    float muteGain = 1.0f;
    // Drops by releaseFadeStep each sample once released is set, and never goes below 0.
    float releaseFade = 1.0f;
    float releaseFadeStep = 0.0f;
    int direction = 1;
    float shownPosition = 0.0f;
    float shownCrossfadePosition = 0.0f;
    float shownCrossfadeMix = 0.0f;
    float shownLevel = 0.0f;
};
} // namespace kestrune
