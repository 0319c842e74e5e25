#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const KestruneSincResampler& KestruneSincResampler::instance()
{
    static const KestruneSincResampler shared;
    return shared;
}

KestruneSincResampler::KestruneSincResampler()
    : table(static_cast<std::size_t>(bands) * rowsPerBand * taps)
{
    constexpr double pi = 3.14159265358979323846;
    double row[taps];

    for (int b = 0; b < bands; ++b)
    {
        const double cutoff = kestrune::sincTopCutoff * std::pow(2.0, -b / kestrune::sincBandsPerOctave);

        for (int j = 0; j < rowsPerBand; ++j)
        {
            const double u = j / static_cast<double>(phases);
            double sum = 0.0;

            for (int k = 0; k < taps; ++k)
            {
                const double x = (k - kestrune::sincTapsBeforePoint) - u;
                const double r = x / 24.0;
                const double window = std::abs(r) < 1.0
                    ? 0.42 + 0.5 * std::cos(pi * r) + 0.08 * std::cos(2.0 * pi * r)
                    : 0.0;
                const double y = pi * cutoff * x;
                const double h = std::abs(y) < 1e-12 ? window * cutoff
                                                     : (std::sin(y) / y) * cutoff * window;
                row[k] = h;
                sum += h;
            }

            float* out = table.data() + (static_cast<std::size_t>(b) * rowsPerBand + static_cast<std::size_t>(j)) * taps;
            for (int k = 0; k < taps; ++k)
                out[k] = static_cast<float>(row[k] / sum);
        }
    }
}

void KestruneSincResampler::coefficients(float fraction, BandChoice band, float* __restrict out) const noexcept
{
    const float q = fraction * static_cast<float>(phases);
    const int j = std::clamp(static_cast<int>(q), 0, phases - 1);
    const float pf = q - static_cast<float>(j);

    const float* __restrict low0 = row(band.band, j);
    const float* __restrict low1 = low0 + taps;

    if (band.weight == 0.0f)
    {
        // lowBand + (highBand - lowBand) x 0 is lowBand exactly
        for (int k = 0; k < taps; ++k)
            out[k] = low0[k] + (low1[k] - low0[k]) * pf;
        return;
    }

    const float* __restrict high0 = row(band.band + 1, j);
    const float* __restrict high1 = high0 + taps;
    const float bw = band.weight;

    for (int k = 0; k < taps; ++k)
    {
        const float lowBand = low0[k] + (low1[k] - low0[k]) * pf;
        const float highBand = high0[k] + (high1[k] - high0[k]) * pf;
        out[k] = lowBand + (highBand - lowBand) * bw;
    }
}

namespace
{
// The eight partial sums as one vector (GCC and Clang vector extensions): two SSE registers on
// plain x86-64, one AVX register in the AVX2 build of read().
using Lanes = float __attribute__((vector_size(32)));

// lowBand + (highBand - lowBand) x bw for eight taps, each band's rows blended by pf, or lowBand
// alone when the band weight is 0.
#define KESTRUNE_LOAD(v, p) std::memcpy(&(v), (p), sizeof(Lanes))

// Inlined into each build of read(), so that it takes that build's instruction set.
template <bool stereo, bool blend>
inline __attribute__((always_inline)) KestruneSincResampler::Sums sum(const float* low0, const float* high0, float pf, float bw, const float* left,
                                const float* right) noexcept
{
    constexpr int taps = KestruneSincResampler::taps;
    Lanes sumLeft {}, sumRight {};
    for (int k = 0; k < taps; k += 8)
    {
        Lanes a, b, x;
        KESTRUNE_LOAD(a, low0 + k);
        KESTRUNE_LOAD(b, low0 + taps + k);
        Lanes c = a + (b - a) * pf;
        if constexpr (blend)
        {
            KESTRUNE_LOAD(a, high0 + k);
            KESTRUNE_LOAD(b, high0 + taps + k);
            const Lanes highBand = a + (b - a) * pf;
            c = c + (highBand - c) * bw;
        }
        KESTRUNE_LOAD(x, left + k);
        sumLeft += c * x;
        if constexpr (stereo)
        {
            KESTRUNE_LOAD(x, right + k);
            sumRight += c * x;
        }
    }
    // ((s0 + s4) + (s1 + s5)) + ((s2 + s6) + (s3 + s7)) for both sides at once: the same
    // additions, each level of them in one vector operation.
    using Half = float __attribute__((vector_size(16)));
    const auto halves = [](const Lanes& s) {
        Half low, high;
        std::memcpy(&low, &s, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&s) + sizeof low, sizeof high);
        return low + high;
    };
    const Half t = halves(sumLeft);
    const Half u = stereo ? halves(sumRight) : t;
    const Half pairs = __builtin_shufflevector(t, u, 0, 2, 4, 6) + __builtin_shufflevector(t, u, 1, 3, 5, 7);
    const Half totals = __builtin_shufflevector(pairs, pairs, 0, 2, 0, 2) + __builtin_shufflevector(pairs, pairs, 1, 3, 1, 3);
    return { totals[0], stereo ? totals[1] : 0.0f };
}
#undef KESTRUNE_LOAD
} // namespace

// Built for AVX2 as well where the compiler can: the same lane-wise operations, eight lanes at once.
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
KestruneSincResampler::Sums KestruneSincResampler::read(float fraction, BandChoice band, const float* left,
                                                        const float* right) const noexcept
{
    static_assert(lanes == 8 && taps % lanes == 0, "the lanes below are the eight partial sums of apply");
    const float q = fraction * static_cast<float>(phases);
    const int j = std::clamp(static_cast<int>(q), 0, phases - 1);
    const float pf = q - static_cast<float>(j);
    const float* low0 = row(band.band, j);
    const float* high0 = row(band.band + 1, j);
    const float bw = band.weight;

    if (right == nullptr)
        return bw == 0.0f ? sum<false, false>(low0, high0, pf, bw, left, right)
                          : sum<false, true>(low0, high0, pf, bw, left, right);
    return bw == 0.0f ? sum<true, false>(low0, high0, pf, bw, left, right)
                      : sum<true, true>(low0, high0, pf, bw, left, right);
}

namespace
{
// Blend: 0 or 1 when every read's band weight is known to be 0 or not, -1 when each read's says.
template <bool stereo, int Blend, typename BandOf>
inline __attribute__((always_inline)) void sumMany(const KestruneSincResampler& table, int count,
                                                   const float* fractions, const int* firsts, BandOf bandOf,
                                                   const float* left, const float* right, float* sumsLeft,
                                                   float* sumsRight) noexcept
{
    constexpr int phases = KestruneSincResampler::phases;
    for (int k = 0; k < count; ++k)
    {
        const float q = fractions[k] * static_cast<float>(phases);
        const int j = std::clamp(static_cast<int>(q), 0, phases - 1);
        const float pf = q - static_cast<float>(j);
        const KestruneSincResampler::BandChoice band = bandOf(k);
        const float* low0 = table.row(band.band, j);
        const float* high0 = table.row(band.band + 1, j);
        const float* r = stereo ? right + firsts[k] : nullptr;
        const bool blend = Blend < 0 ? band.weight != 0.0f : Blend != 0;
        const auto sums = blend ? sum<stereo, true>(low0, high0, pf, band.weight, left + firsts[k], r)
                                : sum<stereo, false>(low0, high0, pf, band.weight, left + firsts[k], r);
        sumsLeft[k] = sums.left;
        sumsRight[k] = sums.right;
    }
}
} // namespace

#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void KestruneSincResampler::readMany(int count, const float* fractions, const int* firsts, const BandChoice* choices,
                                     const float* left, const float* right, float* sumsLeft,
                                     float* sumsRight) const noexcept
{
    const auto bandOf = [choices](int k) { return choices[k]; };
    if (right == nullptr)
        sumMany<false, -1>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    else
        sumMany<true, -1>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
}

#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void KestruneSincResampler::readMany(int count, const float* fractions, const int* firsts, BandChoice band,
                                     const float* left, const float* right, float* sumsLeft,
                                     float* sumsRight) const noexcept
{
    const auto bandOf = [band](int) { return band; };
    if (right == nullptr)
    {
        if (band.weight == 0.0f)
            sumMany<false, 0>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
        else
            sumMany<false, 1>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    }
    else if (band.weight == 0.0f)
        sumMany<true, 0>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    else
        sumMany<true, 1>(*this, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
}
