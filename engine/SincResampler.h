#pragma once

#include "engine/ExactlyEqual.h"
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

    // What a read takes for (band, phase), phase 0..255: row(band, phase), then the 48 differences
    // row(band, phase + 1) - row(band, phase), each rounded to float exactly as the blend rounds it.
    // The pairs lie in one block, each on a 64-byte boundary, so that a read loads whole cache lines.
    static constexpr int pairLength = 2 * taps;
    const float* rowPair(int band, int phase) const noexcept
    {
        return pairs + (static_cast<std::size_t>(band) * phases + static_cast<std::size_t>(phase)) * pairLength;
    }

    // Band and band weight for a read rate of |step| frames per output sample.
    struct BandChoice
    {
        int band;
        float weight;

        // A weight of exactly 0 reads the lower band alone.
        bool blends() const noexcept { return ! kestrune::exactlyEqual(weight, 0.0f); }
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

    // chooseBand(|rates[k]|) for rates[k] = 2^octaves[k] x increment, each from the library's exp2,
    // with log2Increment = log2(|increment|). log2(rates[k]) is then octaves[k] + log2Increment to
    // within 2^-48 or so, and the library's log2 a few units in the last place from that: where
    // every t within 2^-40 (and 2^-44 of t) of 8 (octaves[k] + log2Increment) gives the same band
    // and float weight, that is chooseBand's result without a logarithm. Other rates, and rates of
    // 1 or less, take chooseBand itself; so the results are always chooseBand's.
    void chooseBands(int count, const double* octaves, const double* rates, double log2Increment,
                     BandChoice* choices) const noexcept
    {
        kernels.chooseBands(count, octaves, rates, log2Increment, choices);
    }

    // One rate of chooseBands(), with t its estimate of 8 log2(rate): the band and weight, when every
    // t within the margin gives the same ones. Returns false when they may differ.
    static bool bandFromOctaves(double rate, double t, BandChoice& choice) noexcept
    {
        constexpr double top = bands - 1;
        if (! (rate > 1.0))
        {
            choice = { 0, 0.0f };
            return true;
        }
        const double margin = 0x1p-40 + std::abs(t) * 0x1p-44;
        const double low = t - margin;
        const double high = t + margin;
        if (low > top)
        {
            choice = { bands - 2, 1.0f };
            return true;
        }
        if (! (low >= 0.0 && high <= top))
            return false;
        const int band = std::min(static_cast<int>(low), bands - 2);
        const float weight = static_cast<float>(low - band);
        choice = { band, weight };
        return band == std::min(static_cast<int>(high), bands - 2) && kestrune::exactlyEqual(weight, static_cast<float>(high - band));
    }

    // Blends the four neighbouring rows for fraction f in 0..1 and the given band choice into
    // 48 coefficients. A band weight of 0 reads the lower band only, which gives the same values.
    void coefficients(float fraction, BandChoice band, float* out) const noexcept;

    // The sum of coefficients[k] x frames[k] over the 48 taps, in sixteen interleaved partial sums
    // so that it vectorises (one AVX-512 vector, or two AVX or four SSE vectors, take the same
    // operations on the same values); it differs from the plain running sum only by float rounding.
    static constexpr int lanes = 16;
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
    // so the same values, but that the first products start the partial sums instead of being
    // added to zero (a zero sum may be -0 where apply() gives +0; the blend a + (sum - a) x share
    // that takes every read gives the same for either).
    struct Sums
    {
        float left;
        float right;
    };
    Sums read(float fraction, BandChoice band, const float* left, const float* right) const noexcept
    {
        return kernels.read(*this, fraction, band, left, right);
    }

    // read() for count reads in one call: read k takes fractions[k], choices[k] and the 48 frames
    // from left + firsts[k] (and right + firsts[k] unless right is null), giving sumsLeft[k] and
    // sumsRight[k]; the same values as count calls of read().
    void readMany(int count, const float* fractions, const int* firsts, const BandChoice* choices, const float* left,
                  const float* right, float* sumsLeft, float* sumsRight) const noexcept
    {
        kernels.readManyChoices(*this, count, fractions, firsts, choices, left, right, sumsLeft, sumsRight);
    }

    // The same with one band for every read.
    void readMany(int count, const float* fractions, const int* firsts, BandChoice band, const float* left,
                  const float* right, float* sumsLeft, float* sumsRight) const noexcept
    {
        kernels.readManyBand(*this, count, fractions, firsts, band, left, right, sumsLeft, sumsRight);
    }

    // read(), readMany() and chooseBands() built for one instruction set; the table takes the widest
    // the processor has when it is built. All of them give the same values.
    struct Kernels
    {
        const char* name;
        Sums (*read)(const KestruneSincResampler&, float, BandChoice, const float*, const float*) noexcept;
        void (*readManyChoices)(const KestruneSincResampler&, int, const float*, const int*, const BandChoice*,
                                const float*, const float*, float*, float*) noexcept;
        void (*readManyBand)(const KestruneSincResampler&, int, const float*, const int*, BandChoice, const float*,
                             const float*, float*, float*) noexcept;
        void (*chooseBands)(int, const double*, const double*, double, BandChoice*) noexcept;
    };

    // Every kernel set this processor can run, the widest first; the table takes the first.
    static std::vector<const Kernels*> supportedKernels();

    KestruneSincResampler();
    KestruneSincResampler(const KestruneSincResampler&) = delete;   // pairs points into its own storage
    KestruneSincResampler& operator=(const KestruneSincResampler&) = delete;

private:
    // Halves added lane by lane, down to one value.
    static float total(const float* sum) noexcept
    {
        float s[lanes / 2];
        for (int l = 0; l < lanes / 2; ++l)
            s[l] = sum[l] + sum[l + lanes / 2];
        return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    }

    std::vector<float> table;
    static constexpr std::size_t alignmentFloats = 16;   // 64 bytes
    std::vector<float> pairStorage;
    const float* pairs = nullptr;   // inside pairStorage, aligned
    const Kernels& kernels;
};
