#pragma once

#include "engine/KestruneConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace kestrune
{
// One decoded audio file, immutable once published.
struct Sample
{
    juce::AudioBuffer<float> audio;   // min(file channels, 2) channels, every frame
    std::array<float, overviewPoints> peaks {};
    double sampleRate = 44100.0;
    juce::File file;
    float loopStart = 0.0f;           // embedded loop, fractions of the length
    float loopEnd = 1.0f;             // exclusive
    int loopMode = 0;                 // 0 forward, 1 alternate, 2 reverse
    bool hasLoop = false;
    juce::uint32 displayId = 0;       // low 24 bits, never 0 once loaded
};
} // namespace kestrune
