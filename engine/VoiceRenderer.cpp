#include "engine/VoiceRenderer.h"

#include "engine/LoopRules.h"
#include "engine/SampleTaps.h"
#include "engine/SincResampler.h"
#include "engine/StateVariableFilter.h"
#include "engine/VoiceLfo.h"
#include "engine/VoiceModulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune
{
namespace
{
float rampStep(double sampleRate, double seconds) noexcept
{
    const double length = seconds * sampleRate;
    return length <= 1.0 ? 1.0f : static_cast<float>(1.0 / length);
}

// Moves value toward target by step without passing it.
float glide(float value, float target, float step) noexcept
{
    if (value < target)
        return std::min(value + step, target);
    if (value > target)
        return std::max(value - step, target);
    return value;
}

struct Stereo
{
    float left;
    float right;
};

// The sample's frames as read for the left and right output; a mono sample feeds both.
struct Frames
{
    const float* left;
    const float* right;
    bool mono;
    int count;

    Stereo linear(int i, int j, float f) const noexcept
    {
        const float l = left[i] + (left[j] - left[i]) * f;
        return { l, mono ? l : right[i] + (right[j] - right[i]) * f };
    }

    // A read at a position without loop neighbours: frames (int) q and (int) q + 1, clamped.
    Stereo linearAt(double q) const noexcept
    {
        const int i = static_cast<int>(q);
        return linear(std::min(i, count - 1), std::min(i + 1, count - 1), static_cast<float>(q - i));
    }

    Stereo sinc(const KestruneSincResampler& table, int i, float f, KestruneSincResampler::BandChoice band,
                const TapWindow& window) const noexcept
    {
        constexpr int taps = KestruneSincResampler::taps;
        alignas(32) float c[taps];
        table.coefficients(f, band, c);

        const int first = i - sincTapsBeforePoint;
        if (window.isIdentity(first, taps))
        {
            const float l = KestruneSincResampler::apply(c, left + first);
            return { l, mono ? l : KestruneSincResampler::apply(c, right + first) };
        }

        alignas(32) float l[taps];
        alignas(32) float r[taps];
        for (int k = 0; k < taps; ++k)
        {
            const int frame = window.frameFor(first + k);
            l[k] = left[frame];
            r[k] = right[frame];
        }
        const float sl = KestruneSincResampler::apply(c, l);
        return { sl, mono ? sl : KestruneSincResampler::apply(c, r) };
    }
};

Stereo mix(Stereo from, Stereo to, float amount) noexcept
{
    return { from.left + (to.left - from.left) * amount, from.right + (to.right - from.right) * amount };
}

// One voice over one render call: the quantities fixed for the call, then the per-sample loop.
class VoicePass
{
public:
    VoicePass(KestruneProcessor::Voice& v, const LayerSettings& s, float modWheel, float pitchWheel,
              const RenderContext& c) noexcept
        : voice(v),
          context(c),
          frames { v.sample->audio.getReadPointer(0),
                   v.sample->audio.getReadPointer(std::min(1, v.sample->audio.getNumChannels() - 1)),
                   v.sample->audio.getNumChannels() < 2, v.sample->audio.getNumSamples() },
          region(LoopRegion::of(s, frames.count, v.sample->sampleRate, v.playDirection)),
          mod(VoiceModulation::of(s, v.note, v.velocity, modWheel, pitchWheel, c.sampleRate)),
          ampDepth(s.ampdepth),
          oneMinusAmpDepth(1.0f - s.ampdepth),
          cutoff(s.cutoff),
          damping(StateVariableFilter::damping(s.reso)),
          sampleRateF(static_cast<float>(c.sampleRate)),
          upper(std::min(region.playEnd, frames.count) - 1)
    {
    }

    bool run(float* left, float* right, int numSamples) noexcept
    {
        const bool filterOn = mod.filterMode != 0;
        const bool sincOn = context.resampler != nullptr && (voice.qualityMix > 0.0f || context.qualityTarget > 0.0f);
        if (filterOn)
            return sincOn ? loop<true, true>(left, right, numSamples) : loop<true, false>(left, right, numSamples);
        return sincOn ? loop<false, true>(left, right, numSamples) : loop<false, false>(left, right, numSamples);
    }

private:
    // The per-sample steps. Filter and Sinc are fixed for the call: the filter mode does not change
    // within it, and the sinc share cannot leave 0 while the quality target is 0.
    template <bool Filter, bool Sinc>
    bool loop(float* outLeft, float* outRight, int numSamples) noexcept
    {
        auto& v = voice;
        const int exitDirection = v.exitDirection;
        const int frameCount = frames.count;
        const double framesD = frameCount;

        // Working copies, written back once at the end.
        double p = v.position;
        int direction = v.direction;
        bool looped = v.looped;
        bool startedPastLoop = v.startedPastLoop;
        bool exitRequested = v.exitRequested;
        bool exitFading = v.exitFading;
        bool exited = v.exited;
        int exitFloor = v.exitFloor;
        double exitPosition = v.exitPosition;
        float exitFade = v.exitFade;
        float qualityMix = v.qualityMix;
        float muteGain = v.muteGain;
        float releaseFade = v.releaseFade;
        double pitchPhase = v.lfoPhase[0];
        double filterPhase = v.lfoPhase[1];
        double ampPhase = v.lfoPhase[2];
        float bandLeft = v.filterBandState[0];
        float bandRight = v.filterBandState[1];
        float lowLeft = v.filterLowState[0];
        float lowRight = v.filterLowState[1];
        juce::ADSR pitchEnvelope = v.pitchEnvelope;
        juce::ADSR filterEnvelope = v.filterEnvelope;
        juce::ADSR ampEnvelope = v.ampEnvelope;

        // pow, tan and log only run when their inputs change; the same input gives the same value
        double lastSemitones = std::numeric_limits<double>::quiet_NaN();
        double step = 0.0;
        float lastExponent = std::numeric_limits<float>::quiet_NaN();
        StateVariableFilter::Coefficients coefficients {};
        double lastRate = std::numeric_limits<double>::quiet_NaN();
        KestruneSincResampler::BandChoice band { 0, 0.0f };

        bool alive = true;
        const int last = numSamples - 1;

        for (int n = 0; n < numSamples; ++n)
        {
            // 1. Finish the exit crossfade.
            if (exitFading && exitFade >= 1.0f)
            {
                exitFading = false;
                exited = true;
                p = exitPosition;
                direction = exitDirection;
            }

            // 2. Position bookkeeping.
            const bool looping = region.on && ! exited;
            bool wrapped = false;
            if (! looping)
            {
                direction = exited ? exitDirection : v.playDirection;
                startedPastLoop = false;
                const int floor = exited ? exitFloor : region.playStart;
                if (p >= region.playEnd || p < 0.0 || (direction < 0 && p < floor))
                {
                    alive = false;
                    break;
                }
            }
            else
            {
                LoopCursor cursor { p, direction, looped, startedPastLoop };
                const LoopStep moved = applyLoopRules(region, cursor, exitRequested);
                p = cursor.position;
                direction = cursor.direction;
                looped = cursor.looped;
                startedPastLoop = cursor.startedPastLoop;
                if (moved == LoopStep::ended)
                {
                    alive = false;
                    break;
                }
                wrapped = moved == LoopStep::wrapped;
            }

            // 3. The amplitude envelope has finished its release.
            if (! ampEnvelope.isActive())
            {
                alive = false;
                break;
            }

            // 4. Loop crossfade partner.
            const bool inLoop = looping && ! startedPastLoop;
            const CrossfadePartner partner = inLoop ? crossfadePartner(region, p, direction) : CrossfadePartner {};

            // 5. Exit trigger; inside a crossfade zone only at the wrap or turn that ends it.
            if (exitRequested && (! partner.active || wrapped)
                && (direction == exitDirection || (region.mode != alternateLoop && wrapped)))
            {
                exitFade = 0.0f;
                exitRequested = false;
                exitFading = true;
                exitPosition = p;
                exitFloor = exitDirection < 0 && p < region.playStart ? 0 : region.playStart;
            }

            // 6. Display values.
            if (n == last)
            {
                v.shownPosition = static_cast<float>(p / framesD);
                if (exitFading && exitPosition >= 0.0 && exitPosition < region.playEnd)
                {
                    v.shownCrossfadePosition = static_cast<float>(exitPosition / framesD);
                    v.shownCrossfadeMix = exitFade;
                }
                else if (partner.active)
                {
                    v.shownCrossfadePosition = static_cast<float>(partner.position / framesD);
                    v.shownCrossfadeMix = partner.weight;
                }
                else
                {
                    v.shownCrossfadePosition = 0.0f;
                    v.shownCrossfadeMix = 0.0f;
                }
            }

            // 7. Modulation.
            const double pitchLfo = VoiceLfo::triangle(pitchPhase);
            pitchPhase = VoiceLfo::advance(pitchPhase, mod.pitchLfo.increment);
            const double filterLfo = VoiceLfo::triangle(filterPhase);
            filterPhase = VoiceLfo::advance(filterPhase, mod.filterLfo.increment);
            const double ampLfo = VoiceLfo::triangle(ampPhase);
            ampPhase = VoiceLfo::advance(ampPhase, mod.ampLfo.increment);

            const float pitchValue = pitchEnvelope.getNextSample();
            const float filterValue = filterEnvelope.getNextSample();
            const float ampValue = ampEnvelope.getNextSample();

            if (v.released)
                releaseFade = std::max(releaseFade - v.releaseFadeStep, 0.0f);
            muteGain = glide(muteGain, mod.muteTarget, context.fadeStep5);

            const float amplitude = (oneMinusAmpDepth * releaseFade + ampValue * ampDepth) * muteGain;
            if (n == last)
                v.shownLevel = amplitude;
            const float lfoGain = std::clamp(1.0f + static_cast<float>(ampLfo) * mod.ampLfo.depth, 0.0f, 2.0f);
            const float gain = lfoGain * amplitude;

            const double semitones = pitchLfo * mod.pitchLfo.depth
                                     + static_cast<double>(pitchValue * mod.pitchEnvelopeDepth) + mod.basePitch;
            if (! (semitones == lastSemitones))
            {
                lastSemitones = semitones;
                step = std::exp2(semitones / 12.0) * v.increment;
            }

            // 8. Glide between linear and sinc reads.
            if constexpr (Sinc)
                qualityMix = glide(qualityMix, context.qualityTarget, context.fadeStep10);

            // 9. Read the sample.
            const int i = static_cast<int>(p);
            const float f = static_cast<float>(p - i);
            const int j = linearNeighbour(region, i, frameCount, inLoop, direction, looped);
            Stereo value = frames.linear(i, j, f);
            Stereo partnerValue {};
            if (partner.active)
            {
                partnerValue = frames.linearAt(partner.position);
                const float w = partner.weight;
                value = { (1.0f - w) * value.left + w * partnerValue.left,
                          (1.0f - w) * value.right + w * partnerValue.right };
            }

            const bool sincRead = Sinc && qualityMix > 0.0f;
            if constexpr (Sinc)
            {
                if (sincRead)
                {
                    const double rate = std::abs(step);
                    if (! (rate == lastRate))
                    {
                        lastRate = rate;
                        band = KestruneSincResampler::chooseBand(rate);
                    }

                    const bool mapped = inLoop && (looped || direction > 0) && p >= region.start && p < region.end;
                    TapWindow window = loopWindow(region.mode == alternateLoop
                                                  || (region.mode == reverseLoop && direction > 0));
                    window.foldAbove = mapped;
                    window.foldBelow = mapped && looped;
                    if (exited && exitDirection < 0)
                        window.lower = exitFloor;
                    else if (looped || (looping && direction < 0) || (exited && exitDirection > 0))
                        window.lower = std::min(v.startFrame, region.start);
                    else
                        window.lower = v.startFrame;

                    Stereo sinc = frames.sinc(*context.resampler, i, f, band, window);
                    if (partner.active)
                    {
                        const double q = partner.position;
                        const int iq = static_cast<int>(q);
                        const bool partnerMapped = q >= region.start && q <= region.end - 1;
                        TapWindow partnerWindow = loopWindow(region.mode == alternateLoop
                                                             || (region.mode == forwardLoop && direction < 0)
                                                             || (region.mode == reverseLoop && direction > 0));
                        partnerWindow.foldAbove = partnerWindow.foldBelow = partnerMapped;
                        partnerWindow.lower = std::min(v.startFrame, region.start);
                        const Stereo partnerSinc = frames.sinc(*context.resampler, iq, static_cast<float>(q - iq),
                                                               band, partnerWindow);
                        const float w = partner.weight;
                        sinc = { (1.0f - w) * sinc.left + w * partnerSinc.left,
                                 (1.0f - w) * sinc.right + w * partnerSinc.right };
                    }
                    value = mix(value, sinc, qualityMix);
                }
            }

            // 10. Crossfade out of the loop into the continuing playback.
            if (exitFading)
            {
                Stereo exitValue { 0.0f, 0.0f };
                if (exitPosition >= 0.0 && exitPosition < region.playEnd
                    && (exitDirection > 0 || exitPosition >= exitFloor))
                {
                    exitValue = frames.linearAt(exitPosition);
                    if constexpr (Sinc)
                    {
                        if (sincRead)
                        {
                            TapWindow window = loopWindow(false);
                            window.lower = exitDirection < 0 ? exitFloor : std::min(region.start, region.playStart);
                            const int ie = static_cast<int>(exitPosition);
                            const Stereo sinc = frames.sinc(*context.resampler, ie, static_cast<float>(exitPosition - ie),
                                                            band, window);
                            exitValue = mix(exitValue, sinc, qualityMix);
                        }
                    }
                }
                value = mix(value, exitValue, exitFade);
                exitPosition += exitDirection * step;
                exitFade = std::min(exitFade + context.fadeStep5, 1.0f);
            }

            // 11. Filter, gain and pan.
            if constexpr (Filter)
            {
                const float exponent = filterValue * mod.filterEnvelopeDepth + mod.filterOffset
                                       + static_cast<float>(filterLfo) * mod.filterLfo.depth;
                if (! (exponent == lastExponent))
                {
                    lastExponent = exponent;
                    coefficients = StateVariableFilter::coefficients(cutoff * std::exp2(exponent), sampleRateF, damping);
                }
                value.left = StateVariableFilter::process(mod.filterMode, coefficients, value.left, bandLeft, lowLeft);
                if (frames.mono)
                {
                    // Same input from the same start: the right filter is the left one.
                    value.right = value.left;
                    bandRight = bandLeft;
                    lowRight = lowLeft;
                }
                else
                    value.right = StateVariableFilter::process(mod.filterMode, coefficients, value.right, bandRight, lowRight);
            }
            outLeft[n] += value.left * gain * mod.leftGain;
            outRight[n] += value.right * gain * mod.rightGain;

            // 12. Advance.
            p = p + direction * step;
        }

        v.position = p;
        v.direction = direction;
        v.looped = looped;
        v.startedPastLoop = startedPastLoop;
        v.exitRequested = exitRequested;
        v.exitFading = exitFading;
        v.exited = exited;
        v.exitFloor = exitFloor;
        v.exitPosition = exitPosition;
        v.exitFade = exitFade;
        v.qualityMix = qualityMix;
        v.muteGain = muteGain;
        v.releaseFade = releaseFade;
        v.lfoPhase[0] = pitchPhase;
        v.lfoPhase[1] = filterPhase;
        v.lfoPhase[2] = ampPhase;
        v.filterBandState[0] = bandLeft;
        v.filterBandState[1] = bandRight;
        v.filterLowState[0] = lowLeft;
        v.filterLowState[1] = lowRight;
        v.pitchEnvelope = pitchEnvelope;
        v.filterEnvelope = filterEnvelope;
        v.ampEnvelope = ampEnvelope;
        return alive;
    }

    TapWindow loopWindow(bool reflect) const noexcept
    {
        TapWindow window;
        window.loopStart = region.start;
        window.loopEnd = region.end;
        window.loopLength = region.length;
        window.reflect = reflect;
        window.upper = upper;
        return window;
    }

    KestruneProcessor::Voice& voice;
    const RenderContext& context;
    const Frames frames;
    const LoopRegion region;
    const VoiceModulation mod;
    const float ampDepth;
    const float oneMinusAmpDepth;
    const float cutoff;
    const float damping;
    const float sampleRateF;
    const int upper;
};
} // namespace

RenderContext RenderContext::of(double sampleRate, float playbackQuality, const KestruneSincResampler& resampler) noexcept
{
    RenderContext c;
    c.sampleRate = sampleRate;
    c.fadeStep5 = rampStep(sampleRate, muteGlideSeconds);
    c.fadeStep10 = rampStep(sampleRate, qualityGlideSeconds);
    c.qualityTarget = playbackQuality >= 0.5f ? 1.0f : 0.0f;
    c.resampler = &resampler;
    return c;
}

bool renderVoice(KestruneProcessor::Voice& voice, const LayerSettings& settings, float modWheel,
                 float pitchWheel, const RenderContext& context, float* left, float* right,
                 int numSamples) noexcept
{
    const auto& audio = voice.sample->audio;
    if (audio.getNumChannels() < 1 || audio.getNumSamples() < 2)
        return false;

    // The playback direction follows the "reverse" switch until the voice starts leaving its loop.
    if (! voice.exitRequested && ! voice.exitFading && ! voice.exited)
        voice.playDirection = settings.reverse >= 0.5f ? -1 : 1;

    if (numSamples <= 0)
        return true;

    VoicePass pass(voice, settings, modWheel, pitchWheel, context);
    return pass.run(left, right, numSamples);
}
} // namespace kestrune
