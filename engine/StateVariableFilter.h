#pragma once

#include "engine/FilterTangent.h"
#include "engine/KestruneConstants.h"

#include <cmath>

namespace kestrune
{
// The voice filter: a two-pole state-variable filter by trapezoidal integration (zero-delay
// feedback), single precision. Modes: 1 low-pass, 2 high-pass, anything else band-pass (0, off,
// never reaches it).
struct StateVariableFilter
{
    static constexpr float pi = 3.14159265358979323846f;

    struct Coefficients
    {
        float k, a1, a2, a3;
    };

    // Damping falls from 2 at resonance 0 to 0.1 at resonance 1: a narrow peak, never
    // self-oscillation.
    static float damping(float resonance) noexcept { return 2.0f - 1.9f * resonance; }

    // The cutoff is held between 20 Hz and 0.45 x the sample rate before it is warped.
    static Coefficients coefficients(float cutoff, float sampleRate, float k) noexcept
    {
        // the same tangent as a stretch of moving cutoffs takes, whatever the C library's tanf
        const float angle = tangentArgument(cutoff, sampleRate);
        float g;
        filterTangents(&angle, &g, 1);
        return fromTangent(g, k);
    }

    // The two halves of coefficients(), for callers that take the tangents of many cutoffs in a row:
    // the angle whose tangent g is, and the coefficients for g.
    static float tangentArgument(float cutoff, float sampleRate) noexcept
    {
        float a;
        if (cutoff < filterMinCutoffHz)
            a = 62.831856f;   // 20 x pi
        else if (cutoff > filterMaxCutoffRatio * sampleRate)
            a = filterMaxCutoffRatio * sampleRate * pi;
        else
            a = cutoff * pi;
        return a / sampleRate;
    }

    static Coefficients fromTangent(float g, float k) noexcept
    {
        const float a1 = 1.0f / (g * (g + k) + 1.0f);
        const float a2 = g * a1;
        const float a3 = g * a2;
        return { k, a1, a2, a3 };
    }

    // fromTangent for count tangents at once, into a1, a2 and a3 (one loop, which vectorises).
    static void fromTangents(int count, const float* __restrict g, float k, float* __restrict a1,
                             float* __restrict a2, float* __restrict a3) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const Coefficients c = fromTangent(g[i], k);
            a1[i] = c.a1;
            a2[i] = c.a2;
            a3[i] = c.a3;
        }
    }

    // Left and right side by side: the same operations on both, one vector register for both.
    using Pair = float __attribute__((vector_size(8)));

    // One sample through the filter: Value is a float (one channel) or a Pair (both channels);
    // bandState and lowState are the matching integrators.
    template <typename Value>
    static Value process(int mode, const Coefficients& c, Value x, Value& bandState, Value& lowState) noexcept
    {
        const Value d = x - lowState;
        const Value band = c.a1 * bandState + c.a2 * d;
        const Value low = lowState + c.a2 * bandState + c.a3 * d;
        bandState = 2.0f * band - bandState;
        lowState = 2.0f * low - lowState;
        if (mode == 1)
            return low;
        if (mode == 2)
            return x - c.k * band - low;
        return band;
    }

    static Pair processPair(int mode, const Coefficients& c, Pair x, Pair& bandState, Pair& lowState) noexcept
    {
        return process<Pair>(mode, c, x, bandState, lowState);
    }
};
} // namespace kestrune
