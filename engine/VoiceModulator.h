#pragma once

#include "engine/CutoffPowers.h"
#include "engine/ExactlyEqual.h"
#include "engine/FilterTangent.h"
#include "engine/StateVariableFilter.h"
#include "engine/VoiceLfo.h"
#include "engine/VoiceModulation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__GNUC__)
#define KESTRUNE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KESTRUNE_ALWAYS_INLINE inline
#endif

namespace kestrune
{
// Moves value toward target by step without passing it.
KESTRUNE_ALWAYS_INLINE float glide(float value, float target, float step) noexcept
{
    if (value < target)
        return std::min(value + step, target);
    if (value > target)
        return std::max(value - step, target);
    return value;
}

// A voice's envelope, stepped once per sample. A juce::ADSR that one step leaves exactly as it was
// (sustaining, or idle) gives the same value at every later step until its next note-off, and
// note-offs only come between render calls: such an envelope is stepped once, on a copy, and from
// then on only read.
struct SteppedEnvelope
{
    explicit SteppedEnvelope(const juce::ADSR& envelope) noexcept
        : adsr(envelope)
    {
        if constexpr (std::is_trivially_copyable_v<juce::ADSR>)
        {
            // Compared byte for byte, so the padding between the members (never written in a
            // voice's envelope) is cleared in both copies first: only the members decide.
            juce::ADSR before(envelope), probe(envelope);
            constantValue = probe.getNextSample();
            clearPadding(before);
            clearPadding(probe);
            constant = std::memcmp(&before, &probe, sizeof probe) == 0;
        }
    }

    KESTRUNE_ALWAYS_INLINE float next() noexcept { return constant ? constantValue : adsr.getNextSample(); }

    juce::ADSR adsr;
    bool constant = false;
    float constantValue = 0.0f;

private:
    static void clearPadding([[maybe_unused]] juce::ADSR& envelope) noexcept
    {
#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
        __builtin_clear_padding(&envelope);
#endif
#endif
        // Without it (clang before 15) the padding is whatever the copies carried along: at worst
        // an envelope is stepped at every sample though it need not be, which sounds the same.
    }
};

// A voice's modulation over one render call, one sample at a time: the three LFOs and envelopes,
// the release fade, the mute glide, the amplitude and the amplitude-LFO gain, the read step, and
// the filter coefficients.
//
// An LFO of depth 0 adds a zero and an envelope depth of 0 a zero, which leave the sums unchanged,
// so such terms are left out; with all of them gone the read step or the cutoff is fixed for the
// call. Otherwise the power and the tangent run only when their inputs change.
//
// The changing part is kept apart (State and the three envelopes) so that a loop can hold it in
// local variables, which the compiler keeps in registers, and step it with next(state, ...).
struct VoiceModulator
{
    struct Settings
    {
        float ampDepth;           // "ampdepth"
        float cutoff;             // Hz
        float damping;            // k
        double sampleRate;
        float fadeStep5;          // the mute glide per sample
        bool filterOn;
    };

    struct State
    {
        double pitchPhase, filterPhase, ampPhase;
        double step;              // frames of the sample per output sample
        double lastSemitones;
        float releaseFade, muteGain;
        float amplitude;          // of the latest sample, without the LFO gain
        float lastExponent;
        StateVariableFilter::Coefficients coefficients;
    };

    template <typename Voice>
    VoiceModulator(const Voice& v, const VoiceModulation& modulation, const Settings& s) noexcept
        : mod(modulation),
          ampDepth(s.ampDepth),
          oneMinusAmpDepth(1.0f - s.ampDepth),
          cutoff(s.cutoff),
          damping(s.damping),
          sampleRate(static_cast<float>(s.sampleRate)),
          fadeStep5(s.fadeStep5),
          releaseFadeStep(v.releaseFadeStep),
          increment(v.increment),
          released(v.released),
          state { v.lfoPhase[0], v.lfoPhase[1], v.lfoPhase[2], 0.0, std::numeric_limits<double>::quiet_NaN(),
                  v.releaseFade, v.muteGain, 0.0f, std::numeric_limits<float>::quiet_NaN(), {} },
          pitchEnvelope(v.pitchEnvelope),
          filterEnvelope(v.filterEnvelope),
          ampEnvelope(v.ampEnvelope)
    {
        pitchLfoOn = ! exactlyEqual(mod.pitchLfo.depth, 0.0f);
        filterLfoOn = ! exactlyEqual(mod.filterLfo.depth, 0.0f);
        ampLfoOn = ! exactlyEqual(mod.ampLfo.depth, 0.0f);
        pitchMoves = pitchLfoOn || (! exactlyEqual(mod.pitchEnvelopeDepth, 0.0f) && ! pitchEnvelope.constant);
        cutoffMoves = s.filterOn
                      && (filterLfoOn || (! exactlyEqual(mod.filterEnvelopeDepth, 0.0f) && ! filterEnvelope.constant));
        if (! pitchMoves)
            stepFor(state, static_cast<double>(pitchEnvelope.constantValue * mod.pitchEnvelopeDepth) + mod.basePitch);
        if (s.filterOn && ! cutoffMoves)
            coefficientsFor(state, filterEnvelope.constantValue * mod.filterEnvelopeDepth + mod.filterOffset);
    }

    // Advances one sample; returns the voice gain (the amplitude times the amplitude-LFO gain) and
    // leaves the step and the coefficients of this sample in s.
    KESTRUNE_ALWAYS_INLINE float next(State& s, SteppedEnvelope& pitch, SteppedEnvelope& filter,
                                      SteppedEnvelope& amp) const noexcept
    {
        double semitones = 0.0;
        float exponent = 0.0f;
        const float gain = advance(s, pitch, filter, amp, semitones, exponent);
        if (pitchMoves)
            stepFor(s, semitones);
        if (cutoffMoves)
            coefficientsFor(s, exponent);
        return gain;
    }

    KESTRUNE_ALWAYS_INLINE float next() noexcept { return next(state, pitchEnvelope, filterEnvelope, ampEnvelope); }

    // What next() gives for up to maxBatch samples in a row: sample k's gain, step and, where the
    // cutoff moves, filter coefficients (a1, a2, a3) land at index k. With stopWhenIdle it stops
    // before the first sample at which the amplitude envelope is idle. Returns the number of samples
    // taken; s and the envelopes end as after that many calls of next().
    //
    // The powers and tangents are taken in loops of their own, after the rest, so that they do not
    // wait on one another; they are the same calls on the same values, so the results are equal.
    static constexpr int maxBatch = 64;

    struct Batch
    {
        float* gains;
        double* steps;
        float* a1;
        float* a2;
        float* a3;
        double* octaves;   // where the pitch moves: x with steps[k] = 2^x x increment
    };

    int nextMany(State& s, SteppedEnvelope& pitch, SteppedEnvelope& filter, SteppedEnvelope& amp, int count,
                 bool stopWhenIdle, const Batch& out) const noexcept
    {
        double semitones[maxBatch];
        float exponents[maxBatch];
        int taken = 0;
        for (; taken < count; ++taken)
        {
            if (stopWhenIdle && ! amp.adsr.isActive())
                break;
            out.gains[taken] = advance(s, pitch, filter, amp, semitones[taken], exponents[taken]);
        }
        if (taken == 0)
            return 0;

        if (pitchMoves)
        {
            for (int k = 0; k < taken; ++k)
            {
                out.octaves[k] = semitones[k] / 12.0;
                out.steps[k] = std::exp2(out.octaves[k]) * increment;
            }
            s.lastSemitones = semitones[taken - 1];
            s.step = out.steps[taken - 1];
        }
        else
            std::fill(out.steps, out.steps + taken, s.step);

        if (cutoffMoves)
        {
            float tangents[maxBatch];
            cutoffPowers(exponents, cutoff, tangents, taken);
            for (int k = 0; k < taken; ++k)
                tangents[k] = StateVariableFilter::tangentArgument(tangents[k], sampleRate);
            filterTangents(tangents, tangents, taken);
            StateVariableFilter::fromTangents(taken, tangents, damping, out.a1, out.a2, out.a3);
            s.lastExponent = exponents[taken - 1];
            s.coefficients = { damping, out.a1[taken - 1], out.a2[taken - 1], out.a3[taken - 1] };
        }
        return taken;
    }

    template <typename Voice>
    void storeInto(Voice& v) const noexcept
    {
        v.lfoPhase[0] = state.pitchPhase;
        v.lfoPhase[1] = state.filterPhase;
        v.lfoPhase[2] = state.ampPhase;
        v.pitchEnvelope = pitchEnvelope.adsr;
        v.filterEnvelope = filterEnvelope.adsr;
        v.ampEnvelope = ampEnvelope.adsr;
        v.releaseFade = state.releaseFade;
        v.muteGain = state.muteGain;
    }

    VoiceModulation mod;
    float ampDepth, oneMinusAmpDepth, cutoff, damping, sampleRate, fadeStep5, releaseFadeStep;
    double increment;
    bool released;
    bool pitchLfoOn = false, filterLfoOn = false, ampLfoOn = false, pitchMoves = false, cutoffMoves = false;

    State state;
    SteppedEnvelope pitchEnvelope, filterEnvelope, ampEnvelope;

private:
    // Steps 1 to 6 of a sample: the LFOs, the envelopes, the release fade, the mute glide and the
    // gain, which it returns; and the inputs of the powers: the pitch in semitones (where it moves)
    // and the cutoff's exponent in octaves (where it moves).
    KESTRUNE_ALWAYS_INLINE float advance(State& s, SteppedEnvelope& pitch, SteppedEnvelope& filter,
                                         SteppedEnvelope& amp, double& semitones, float& exponent) const noexcept
    {
        double pitchLfo = 0.0;
        double filterLfo = 0.0;
        double ampLfo = 0.0;
        if (pitchLfoOn)
            pitchLfo = VoiceLfo::triangle(s.pitchPhase);
        s.pitchPhase = VoiceLfo::advance(s.pitchPhase, mod.pitchLfo.increment);
        if (filterLfoOn)
            filterLfo = VoiceLfo::triangle(s.filterPhase);
        s.filterPhase = VoiceLfo::advance(s.filterPhase, mod.filterLfo.increment);
        if (ampLfoOn)
            ampLfo = VoiceLfo::triangle(s.ampPhase);
        s.ampPhase = VoiceLfo::advance(s.ampPhase, mod.ampLfo.increment);

        const float pitchValue = pitch.next();
        const float filterValue = filter.next();
        const float ampValue = amp.next();

        if (released)
            s.releaseFade = std::max(s.releaseFade - releaseFadeStep, 0.0f);
        s.muteGain = glide(s.muteGain, mod.muteTarget, fadeStep5);

        s.amplitude = (oneMinusAmpDepth * s.releaseFade + ampValue * ampDepth) * s.muteGain;
        float gain = s.amplitude;
        if (ampLfoOn)
            gain = std::clamp(1.0f + static_cast<float>(ampLfo) * mod.ampLfo.depth, 0.0f, 2.0f) * s.amplitude;

        if (pitchMoves)
            semitones = pitchLfo * mod.pitchLfo.depth + static_cast<double>(pitchValue * mod.pitchEnvelopeDepth)
                        + mod.basePitch;
        if (cutoffMoves)
            exponent = filterValue * mod.filterEnvelopeDepth + mod.filterOffset
                       + static_cast<float>(filterLfo) * mod.filterLfo.depth;
        return gain;
    }

    KESTRUNE_ALWAYS_INLINE void stepFor(State& s, double semitones) const noexcept
    {
        if (! exactlyEqual(semitones, s.lastSemitones))
        {
            s.lastSemitones = semitones;
            s.step = std::exp2(semitones / 12.0) * increment;
        }
    }

    KESTRUNE_ALWAYS_INLINE void coefficientsFor(State& s, float exponent) const noexcept
    {
        if (! exactlyEqual(exponent, s.lastExponent))
        {
            s.lastExponent = exponent;
            s.coefficients = StateVariableFilter::coefficients(cutoff * std::exp2(exponent), sampleRate, damping);
        }
    }
};
} // namespace kestrune
