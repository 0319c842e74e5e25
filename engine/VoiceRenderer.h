#pragma once

#include "engine/LayerSettings.h"
#include "engine/PluginProcessor.h"

class KestruneSincResampler;

namespace kestrune
{
// What every voice of one render call shares.
struct RenderContext
{
    double sampleRate = 44100.0;
    float fadeStep5 = 1.0f;       // per sample: the 5 ms mute glide and loop exit crossfade
    float fadeStep10 = 1.0f;      // per sample: the 10 ms glide between linear and sinc reads
    float qualityTarget = 0.0f;   // 1 in the high-quality setting
    const KestruneSincResampler* resampler = nullptr;

    static RenderContext of(double sampleRate, float playbackQuality, const KestruneSincResampler& resampler) noexcept;
};

// Adds one sounding voice into left and right for numSamples samples, moving its read position,
// loop state, modulation and filter on. Returns false when the voice has ended; the caller then
// frees the slot. With numSamples 0 only the per-call state (the playback direction) follows the
// settings.
bool renderVoice(KestruneProcessor::Voice& voice, const LayerSettings& settings, float modWheel,
                 float pitchWheel, const RenderContext& context, float* left, float* right,
                 int numSamples) noexcept;
} // namespace kestrune
