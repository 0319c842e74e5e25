#pragma once

#include "engine/LayerSettings.h"
#include "engine/Voice.h"
#include "engine/VoiceOutput.h"

#include <vector>

class KestruneSincResampler;

namespace kestrune
{
// The instruction sets the renderer's short paths are built for, narrowest first. Every set gives
// the same samples; a context takes the widest this processor has.
enum class InstructionSet
{
    plain,    // any x86-64 (or any other processor)
    avx2,
    avx512
};

// The sets this processor can run, the widest first.
std::vector<InstructionSet> supportedInstructionSets();

// What every voice of one render call shares.
struct RenderContext
{
    double sampleRate = 44100.0;
    float fadeStep5 = 1.0f;       // per sample: the 5 ms mute glide and loop exit crossfade
    float fadeStep10 = 1.0f;      // per sample: the 10 ms glide between linear and sinc reads
    float qualityTarget = 0.0f;   // 1 in the high-quality setting
    const KestruneSincResampler* resampler = nullptr;
    InstructionSet instructions = InstructionSet::plain;

    static RenderContext of(double sampleRate, float playbackQuality, const KestruneSincResampler& resampler) noexcept;
};

// Voices added into a stretch of stereo output, four at a time through a voice group. The output
// is what adding the voices one after another gives.
class VoiceMixer
{
public:
    // The stretch: numSamples samples (at most VoiceGroup::length) from left and right, which may
    // be the same buffer.
    void begin(float* left, float* right, int numSamples) noexcept;

    // Renders one sounding voice over the stretch, moving its read position, loop state and
    // modulation on; returns false when the voice has ended (the caller then frees the slot).
    // last: no voice follows in this stretch, so one that would be alone in its group goes
    // straight into the output. from: the voice starts at this sample of the stretch (after
    // events that reached it alone).
    bool add(Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
             const RenderContext& context, bool last, int from = 0) noexcept;

    // Output rendered before, added as a voice would be at this point of the order: count samples
    // of left and right from sample `from` of the stretch, as they are.
    void addRendered(const float* left, const float* right, int from, int count, bool last) noexcept;

    // Adds what is still waiting in the group.
    void end() noexcept;

private:
    VoiceGroup group;
    float renderedStates[2][2] {};   // the filter states of rendered output, which has no filter
    float ahead[2][VoiceGroup::length] {};   // a voice rendered on its own before it joins the group
    float* outLeft = nullptr;
    float* outRight = nullptr;
    int length = 0;
};

// How many samples, up to limit, the voice is sure to go on sounding from its present state if
// nothing reaches it meanwhile (no release, no other settings, no other wheel positions). A held
// voice that loops cannot end; a released one ends with its amplitude envelope; one that plays
// through can end at the edge of its play range, so its distance from there over the fastest
// step its pitch can take is a bound. 0 where that cannot be told (a voice leaving its loop).
int samplesSureToSound(const Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
                       const RenderContext& context, int limit) noexcept;

// One voice added into left and right over numSamples samples, for callers that render voices
// one at a time; returns false when the voice has ended. With numSamples 0 only the per-call
// state (the playback direction) follows the settings.
bool renderVoice(Voice& voice, const LayerSettings& settings, float modWheel,
                 float pitchWheel, const RenderContext& context, float* left, float* right,
                 int numSamples) noexcept;
} // namespace kestrune
