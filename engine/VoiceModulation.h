#pragma once

#include "engine/KestruneConstants.h"
#include "engine/LayerSettings.h"

#include <cmath>

namespace kestrune
{
// A voice's modulation amounts for one render call, from the layer's settings, the voice's note
// and velocity and its channel's wheels. Single precision, like the parameters.
struct VoiceModulation
{
    struct Lfo
    {
        double increment;   // phase per output sample: rate / sample rate
        float depth;
    };

    float keyOffset;             // semitones from the root key
    float basePitch;             // semitones
    float pitchEnvelopeDepth;    // semitones at envelope value 1
    float filterEnvelopeDepth;   // octaves at envelope value 1
    float filterOffset;          // octaves
    Lfo pitchLfo, filterLfo, ampLfo;
    float levelGain, leftGain, rightGain;
    float muteTarget;
    int filterMode;              // 0 off, 1 low-pass, 2 high-pass, 3 band-pass

    static VoiceModulation of(const LayerSettings& s, int note, float velocity, float modWheel,
                              float pitchWheel, double sampleRate) noexcept
    {
        VoiceModulation m;
        const float w = modWheel;
        m.keyOffset = static_cast<float>(note - static_cast<int>(s.root));
        m.basePitch = s.keytrack * m.keyOffset * 0.01f + s.tune + pitchWheelSemitones * pitchWheel;
        m.pitchEnvelopeDepth = s.pitchdepth * (velocity * s.pitchvelo + 1.0f - s.pitchvelo);
        m.filterEnvelopeDepth = s.filterdepth * (velocity * s.filtervelo + 1.0f - s.filtervelo);
        m.filterOffset = (s.fvelo * (velocity - 1.0f)) + (s.fkey * m.keyOffset / 12.0f) + (s.fwheel * w);

        const auto lfo = [&](float rate, float depth, float velo, float key, float wheel) {
            const float hz = rate * std::exp2(key * m.keyOffset / 12.0f);
            return Lfo { static_cast<double>(hz) / sampleRate,
                         depth * (velocity * velo + 1.0f - velo) * (1.0f - wheel + wheel * w) };
        };
        m.pitchLfo = lfo(s.plforate, s.plfodepth, s.plfovelo, s.plfokey, s.plfowheel);
        m.filterLfo = lfo(s.flforate, s.flfodepth, s.flfovelo, s.flfokey, s.flfowheel);
        m.ampLfo = lfo(s.alforate, s.alfodepth, s.alfovelo, s.alfokey, s.alfowheel);

        m.levelGain = s.level * (velocity * s.ampvelo + 1.0f - s.ampvelo);
        m.leftGain = std::sqrt((1.0f - s.pan) * 0.5f) * m.levelGain;
        m.rightGain = std::sqrt((1.0f + s.pan) * 0.5f) * m.levelGain;
        m.muteTarget = s.mute >= 0.5f ? 0.0f : 1.0f;
        m.filterMode = static_cast<int>(s.filter);
        return m;
    }
};
} // namespace kestrune
