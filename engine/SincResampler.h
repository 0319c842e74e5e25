#pragma once

#include "engine/KestruneConstants.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The process-wide table of 48-tap windowed-sinc kernels: 81 cutoff bands an eighth of an
// octave apart, each at 257 fractional phases. Built once, read-only afterwards, shared by every
// processor instance without locking.
class KestruneSincResampler
{
public:
    static constexpr int taps = kestrune::sincTaps;
    static constexpr int phases = kestrune::sincPhases;
    static constexpr int rowsPerBand = phases + 1;
    static constexpr int bands = kestrune::sincBands;

    // Built on first call (thread-safe); call it from the message thread, never the audio thread.
    static const KestruneSincResampler& instance();

    // The 48 coefficients for (band, phase), contiguous.
    const float* row(int band, int phase) const noexcept
    {
        return table.data() + (static_cast<std::size_t>(band) * rowsPerBand + static_cast<std::size_t>(phase)) * taps;
    }

    const std::vector<float>& values() const noexcept { return table; }

    // Band and band weight for a read rate of |step| frames per output sample.
    struct BandChoice
    {
        int band;
        float weight;
    };
    static BandChoice chooseBand(double rate) noexcept
    {
        if (! (rate > 1.0))
            return { 0, 0.0f };

        const double t = kestrune::sincBandsPerOctave * std::log2(rate);
        if (t > bands - 1)
            return { bands - 2, 1.0f };

        const int b = std::min(static_cast<int>(t), bands - 2);
        return { b, static_cast<float>(t - b) };
    }

    // Blends the four neighbouring rows for fraction f in 0..1 and the given band choice into
    // 48 coefficients. A band weight of 0 reads the lower band only, which gives the same values.
    void coefficients(float fraction, BandChoice band, float* out) const noexcept;

    // The sum of coefficients[k] x frames[k] over the 48 taps, in eight interleaved partial sums
    // so that it vectorises; it differs from the plain running sum only by float rounding.
    static constexpr int lanes = 8;
    static float apply(const float* coefficients, const float* frames) noexcept
    {
        float sum[lanes] {};
        for (int k = 0; k < taps; k += lanes)
            for (int l = 0; l < lanes; ++l)
                sum[l] += coefficients[k + l] * frames[k + l];
        return total(sum);
    }

    // apply(coefficients(fraction, band), frames) for the 48 frames at left and, unless right is
    // null, at right, without storing the coefficients: the same operations in the same order,
    // so the same values.
    struct Sums
    {
        float left;
        float right;
    };
    Sums read(float fraction, BandChoice band, const float* left, const float* right) const noexcept;

    // read() for count reads in one call: read k takes fractions[k], choices[k] and the 48 frames
    // from left + firsts[k] (and right + firsts[k] unless right is null), giving sumsLeft[k] and
    // sumsRight[k]; the same values as count calls of read().
    void readMany(int count, const float* fractions, const int* firsts, const BandChoice* choices, const float* left,
                  const float* right, float* sumsLeft, float* sumsRight) const noexcept;

    // The same with one band for every read.
    void readMany(int count, const float* fractions, const int* firsts, BandChoice band, const float* left,
                  const float* right, float* sumsLeft, float* sumsRight) const noexcept;

    KestruneSincResampler();

private:
    static float total(const float* sum) noexcept
    {
        return ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
    }

    std::vector<float> table;
};
