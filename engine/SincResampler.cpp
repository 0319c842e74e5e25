#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace
{
// The sixteen partial sums are held in vectors of the widest kind the processor has (GCC and Clang
// vector extensions): one AVX-512 register, two AVX registers or four SSE registers. Every kind
// performs the same operations lane by lane, so all give the same values.
using Four = float __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));
using Sixteen = float __attribute__((vector_size(64)));

#define KESTRUNE_INLINE inline __attribute__((always_inline))
#define KESTRUNE_LOAD(v, p) std::memcpy(&(v), (p), sizeof(v))

using Sums = KestruneSincResampler::Sums;
using BandChoice = KestruneSincResampler::BandChoice;
constexpr int taps = KestruneSincResampler::taps;
constexpr int lanes = KestruneSincResampler::lanes;
constexpr int phases = KestruneSincResampler::phases;

// Lane l of the first half plus lane l of the second.
template <typename Half, typename Whole>
KESTRUNE_INLINE void foldHalves(const Whole& s, Half& folded) noexcept
{
    Half low, high;
    std::memcpy(&low, &s, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&s) + sizeof low, sizeof high);
    folded = low + high;
}

// total()'s first two levels: sixteen partial sums to eight (lane l plus lane l + 8), then to four.
template <typename V>
KESTRUNE_INLINE Four toFour(const V* parts) noexcept
{
    Four four;
    if constexpr (sizeof(V) == sizeof(Sixteen))
    {
        Eight eight;
        foldHalves(parts[0], eight);
        foldHalves(eight, four);
    }
    else if constexpr (sizeof(V) == sizeof(Eight))
        foldHalves(parts[0] + parts[1], four);
    else
        four = (parts[0] + parts[2]) + (parts[1] + parts[3]);
    return four;
}

// Phase row and phase weight of a read at fraction f.
struct Phase
{
    int row;
    float weight;
};
KESTRUNE_INLINE Phase phaseOf(float fraction) noexcept
{
    const float q = fraction * static_cast<float>(phases);
    const int j = std::clamp(static_cast<int>(q), 0, phases - 1);
    return { j, q - static_cast<float>(j) };
}

// A read's partial sums folded to four, for each side: what total() has left after its first two levels.
struct Fours
{
    Four left;
    Four right;
};

// A read's sixteen partial sums, in vectors of kind V, for each side.
template <typename V>
struct Parts
{
    static constexpr std::size_t count = lanes / (sizeof(V) / sizeof(float));
    V left[count];
    V right[count];
};

// One read in vectors of kind V. Each tap's coefficient is lowBand + (highBand - lowBand) x bw,
// each band's rows blended by pf, or lowBand alone when the band weight is 0.
template <typename V, bool stereo, bool blend>
KESTRUNE_INLINE Parts<V> rawSums(const KestruneSincResampler& table, int band, Phase phase, float bw,
                                 const float* left, const float* right) noexcept
{
    constexpr int width = static_cast<int>(sizeof(V) / sizeof(float));
    constexpr std::size_t parts = Parts<V>::count;
    static_assert(taps % lanes == 0 && lanes % width == 0, "whole vectors of partial sums");
    const float* low0 = table.rowPair(band, phase.row);
    const float* lowStep = low0 + taps;
    const float* high0 = table.rowPair(band + 1, phase.row);
    const float* highStep = high0 + taps;
    const float pf = phase.weight;

    V sumLeft[parts], sumRight[parts];
    for (int k = 0; k < taps; k += lanes)
        for (std::size_t part = 0; part < parts; ++part)
        {
            const int at = k + static_cast<int>(part) * width;
            V a, d, x;
            KESTRUNE_LOAD(a, low0 + at);
            KESTRUNE_LOAD(d, lowStep + at);
            V c = a + d * pf;
            if constexpr (blend)
            {
                KESTRUNE_LOAD(a, high0 + at);
                KESTRUNE_LOAD(d, highStep + at);
                const V highBand = a + d * pf;
                c = c + (highBand - c) * bw;
            }
            // The first products start the sums rather than being added to zero: the same values,
            // but for the sign of a zero sum (-0 where 0 + -0 gives +0). Every read is blended as
            // a + (sum - a) x share, which gives the same result for either zero.
            KESTRUNE_LOAD(x, left + at);
            sumLeft[part] = k == 0 ? c * x : sumLeft[part] + c * x;
            if constexpr (stereo)
            {
                KESTRUNE_LOAD(x, right + at);
                sumRight[part] = k == 0 ? c * x : sumRight[part] + c * x;
            }
        }

    Parts<V> sums;
    for (std::size_t part = 0; part < parts; ++part)
    {
        sums.left[part] = sumLeft[part];
        sums.right[part] = stereo ? sumRight[part] : sumLeft[part];
    }
    return sums;
}

// The same folded to four partial sums per side.
template <typename V, bool stereo, bool blend>
KESTRUNE_INLINE Fours partialSums(const KestruneSincResampler& table, int band, Phase phase, float bw,
                                  const float* left, const float* right) noexcept
{
    const Parts<V> sums = rawSums<V, stereo, blend>(table, band, phase, bw, left, right);
    const Four t = toFour(sums.left);
    return { t, stereo ? toFour(sums.right) : t };
}

// total() of sixteen reads' partial sums at once, lane r of the result the total of sums[r]: each
// level of the sum adds two halves of two reads' vectors side by side, so that every addition
// works on a whole vector, as one transposition. The same additions of the same values as total().
KESTRUNE_INLINE void totalsOfSixteen(const Sixteen* sums, float* totals) noexcept
{
    // lane l plus lane l + 8: reads 2j and 2j + 1 side by side, eight lanes each
    Sixteen eights[8];
    for (int j = 0; j < 8; ++j)
        eights[j] = __builtin_shufflevector(sums[2 * j], sums[2 * j + 1], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20,
                                            21, 22, 23)
                    + __builtin_shufflevector(sums[2 * j], sums[2 * j + 1], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26,
                                              27, 28, 29, 30, 31);
    // lane l plus lane l + 4: reads 4j .. 4j + 3, four lanes each
    Sixteen fours[4];
    for (int j = 0; j < 4; ++j)
        fours[j] = __builtin_shufflevector(eights[2 * j], eights[2 * j + 1], 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19,
                                           24, 25, 26, 27)
                   + __builtin_shufflevector(eights[2 * j], eights[2 * j + 1], 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22,
                                             23, 28, 29, 30, 31);
    // (s0 + s1) and (s2 + s3): four lanes c hold reads 8j + c and 8j + 4 + c, two lanes each
    Sixteen twos[2];
    for (int j = 0; j < 2; ++j)
        twos[j] = __builtin_shufflevector(fours[2 * j], fours[2 * j + 1], 0, 2, 16, 18, 4, 6, 20, 22, 8, 10, 24, 26,
                                          12, 14, 28, 30)
                  + __builtin_shufflevector(fours[2 * j], fours[2 * j + 1], 1, 3, 17, 19, 5, 7, 21, 23, 9, 11, 25, 27,
                                            13, 15, 29, 31);
    // the last addition, the reads back in order
    const Sixteen t = __builtin_shufflevector(twos[0], twos[1], 0, 4, 8, 12, 2, 6, 10, 14, 16, 20, 24, 28, 18, 22, 26, 30)
                      + __builtin_shufflevector(twos[0], twos[1], 1, 5, 9, 13, 3, 7, 11, 15, 17, 21, 25, 29, 19, 23, 27, 31);
    std::memcpy(totals, &t, sizeof t);
}

// The last levels of total(), ((s0 + s1) + (s2 + s3)), for four reads' fours at once: lane l of the
// result is the total of fours l.
KESTRUNE_INLINE Four lastLevels(Four a, Four b, Four c, Four d) noexcept
{
    const Four ab = __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const Four cd = __builtin_shufflevector(c, d, 0, 2, 4, 6) + __builtin_shufflevector(c, d, 1, 3, 5, 7);
    return __builtin_shufflevector(ab, cd, 0, 2, 4, 6) + __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

template <typename V, bool stereo, bool blend>
KESTRUNE_INLINE Sums sum(const KestruneSincResampler& table, int band, Phase phase, float bw, const float* left,
                         const float* right) noexcept
{
    const Fours fours = partialSums<V, stereo, blend>(table, band, phase, bw, left, right);
    const Four totals = lastLevels(fours.left, fours.right, fours.left, fours.right);
    return { totals[0], stereo ? totals[1] : 0.0f };
}

template <typename V>
KESTRUNE_INLINE Sums readWith(const KestruneSincResampler& table, float fraction, BandChoice band, const float* left,
                              const float* right) noexcept
{
    const Phase phase = phaseOf(fraction);
    if (right == nullptr)
        return band.blends() ? sum<V, false, true>(table, band.band, phase, band.weight, left, right)
                             : sum<V, false, false>(table, band.band, phase, band.weight, left, right);
    return band.blends() ? sum<V, true, true>(table, band.band, phase, band.weight, left, right)
                         : sum<V, true, false>(table, band.band, phase, band.weight, left, right);
}

// Reads in stretches of up to 64: first every read's phase, in a loop of its own that vectorises,
// then the partial sums, then their last levels four at a time. Blend: 0 or 1 when every read's
// band weight is known to be 0 or not, -1 when each read's says.
template <typename V, bool stereo, int Blend, typename BandOf>
KESTRUNE_INLINE void sumMany(const KestruneSincResampler& table, int count, const float* fractions, const int* firsts,
                             BandOf bandOf, const float* left, const float* right, float* sumsLeft,
                             float* sumsRight) noexcept
{
    constexpr int stretch = 64;
    for (int first = 0; first < count; first += stretch)
    {
        const int taken = std::min(stretch, count - first);
        alignas(64) int rows[stretch];
        alignas(64) float weights[stretch];
        for (int k = 0; k < taken; ++k)
        {
            const Phase phase = phaseOf(fractions[first + k]);
            rows[k] = phase.row;
            weights[k] = phase.weight;
        }
        constexpr std::size_t sides = stereo ? 2 : 1;
        // The rows of a read a few reads ahead are asked for early: each read takes other rows,
        // mostly from the second-level cache, and waiting for them is what holds a read back.
        constexpr int ahead = 3;
        const auto prefetch = [&](int k) {
            const BandChoice band = bandOf(first + k);
            const bool blend = Blend < 0 ? band.blends() : Blend != 0;
            constexpr int lineFloats = 16;
            const float* low = table.rowPair(band.band, rows[k]);
            for (int line = 0; line < KestruneSincResampler::pairLength; line += lineFloats)
                __builtin_prefetch(low + line, 0, 3);
            if (blend)
            {
                const float* high = table.rowPair(band.band + 1, rows[k]);
                for (int line = 0; line < KestruneSincResampler::pairLength; line += lineFloats)
                    __builtin_prefetch(high + line, 0, 3);
            }
        };
        for (int k = 0; k < std::min(ahead, taken); ++k)
            prefetch(k);
        if constexpr (sizeof(V) == sizeof(Sixteen))
        {
            // the sums of the reads in order, each followed by its right sums when stereo; their
            // totals sixteen at a time
            Sixteen all[sides * stretch];
            for (int k = 0; k < taken; ++k)
            {
                if (k + ahead < taken)
                    prefetch(k + ahead);
                const auto at = sides * static_cast<std::size_t>(k);
                const int n = first + k;
                const BandChoice band = bandOf(n);
                const float* r = stereo ? right + firsts[n] : nullptr;
                const bool blend = Blend < 0 ? band.blends() : Blend != 0;
                const Phase phase { rows[k], weights[k] };
                const Parts<V> p = blend ? rawSums<V, stereo, true>(table, band.band, phase, band.weight, left + firsts[n], r)
                                         : rawSums<V, stereo, false>(table, band.band, phase, band.weight, left + firsts[n], r);
                all[at] = p.left[0];
                if constexpr (stereo)
                    all[at + 1] = p.right[0];
            }
            const auto used = sides * static_cast<std::size_t>(taken);
            const auto whole = (used + 15) / 16 * 16;
            for (auto k = used; k < whole; ++k)
                all[k] = Sixteen {};
            if constexpr (! stereo)
            {
                // the totals are the sums in order: whole sixteens go straight out
                const auto direct = used / 16 * 16;
                for (std::size_t k = 0; k < direct; k += 16)
                    totalsOfSixteen(all + k, sumsLeft + first + k);
                if (direct < used)
                {
                    alignas(64) float totals[16];
                    totalsOfSixteen(all + direct, totals);
                    std::copy(totals, totals + (used - direct), sumsLeft + first + direct);
                }
                std::fill(sumsRight + first, sumsRight + first + taken, 0.0f);
                continue;
            }
            alignas(64) float totals[sides * stretch];
            for (std::size_t k = 0; k < whole; k += 16)
                totalsOfSixteen(all + k, totals + k);
            for (int k = 0; k < taken; ++k)
            {
                const auto at = sides * static_cast<std::size_t>(k);
                sumsLeft[first + k] = totals[at];
                sumsRight[first + k] = totals[at + 1];
            }
            continue;
        }
        // the left fours of the reads in order, each followed by its right fours when stereo
        Four fours[sides * stretch + 3];
        for (int k = 0; k < taken; ++k)
        {
            if (k + ahead < taken)
                prefetch(k + ahead);
            const auto at = sides * static_cast<std::size_t>(k);
            const int n = first + k;
            const BandChoice band = bandOf(n);
            const float* r = stereo ? right + firsts[n] : nullptr;
            const bool blend = Blend < 0 ? band.blends() : Blend != 0;
            const Phase phase { rows[k], weights[k] };
            const Fours f = blend ? partialSums<V, stereo, true>(table, band.band, phase, band.weight, left + firsts[n], r)
                                  : partialSums<V, stereo, false>(table, band.band, phase, band.weight, left + firsts[n], r);
            fours[at] = f.left;
            if constexpr (stereo)
                fours[at + 1] = f.right;
        }
        const auto used = sides * static_cast<std::size_t>(taken);
        for (auto k = used; k < used + 3; ++k)
            fours[k] = Four {};
        alignas(16) float totals[sides * stretch + 3];
        for (std::size_t k = 0; k < used; k += 4)
        {
            const Four t = lastLevels(fours[k], fours[k + 1], fours[k + 2], fours[k + 3]);
            std::memcpy(totals + k, &t, sizeof t);
        }
        for (int k = 0; k < taken; ++k)
        {
            const auto at = sides * static_cast<std::size_t>(k);
            sumsLeft[first + k] = totals[at];
            sumsRight[first + k] = stereo ? totals[at + 1] : 0.0f;
        }
    }
}

template <typename V>
KESTRUNE_INLINE void readManyWith(const KestruneSincResampler& table, int count, const float* fractions,
                                  const int* firsts, const BandChoice* choices, const float* left, const float* right,
                                  float* sumsLeft, float* sumsRight) noexcept
{
    const auto bandOf = [choices](int k) { return choices[k]; };
    if (right == nullptr)
        sumMany<V, false, -1>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    else
        sumMany<V, true, -1>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
}

template <typename V>
KESTRUNE_INLINE void readManyWith(const KestruneSincResampler& table, int count, const float* fractions,
                                  const int* firsts, BandChoice band, const float* left, const float* right,
                                  float* sumsLeft, float* sumsRight) noexcept
{
    const auto bandOf = [band](int) { return band; };
    if (right == nullptr)
    {
        if (! band.blends())
            sumMany<V, false, 0>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
        else
            sumMany<V, false, 1>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    }
    else if (! band.blends())
        sumMany<V, true, 0>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
    else
        sumMany<V, true, 1>(table, count, fractions, firsts, bandOf, left, right, sumsLeft, sumsRight);
}

void chooseBandsPlain(int count, const double* octaves, const double* rates, double log2Increment,
                      BandChoice* choices) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const double rate = std::abs(rates[k]);
        const double t = kestrune::sincBandsPerOctave * (octaves[k] + log2Increment);
        if (! KestruneSincResampler::bandFromOctaves(rate, t, choices[k]))
            choices[k] = KestruneSincResampler::chooseBand(rate);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// bandFromOctaves four rates at a time; the same tests, so the same results.
__attribute__((target("avx2"))) void chooseBandsAvx2(int count, const double* octaves, const double* rates,
                                                     double log2Increment, BandChoice* choices) noexcept
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d increment = _mm256_set1_pd(log2Increment);
    const __m256d perOctave = _mm256_set1_pd(kestrune::sincBandsPerOctave);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(KestruneSincResampler::bands - 1);
    const __m128i lastBand = _mm_set1_epi32(KestruneSincResampler::bands - 2);
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256d rate = _mm256_and_pd(_mm256_loadu_pd(rates + k), absMask);
        const __m256d t = _mm256_mul_pd(perOctave, _mm256_add_pd(_mm256_loadu_pd(octaves + k), increment));
        const __m256d margin = _mm256_add_pd(_mm256_set1_pd(0x1p-40),
                                             _mm256_mul_pd(_mm256_and_pd(t, absMask), _mm256_set1_pd(0x1p-44)));
        const __m256d low = _mm256_sub_pd(t, margin);
        const __m256d high = _mm256_add_pd(t, margin);
        const int above = _mm256_movemask_pd(_mm256_cmp_pd(rate, _mm256_set1_pd(1.0), _CMP_GT_OQ));
        const int topBand = _mm256_movemask_pd(_mm256_cmp_pd(low, top, _CMP_GT_OQ));
        const int inside = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(low, zero, _CMP_GE_OQ), _mm256_cmp_pd(high, top, _CMP_LE_OQ)));
        // inside lanes lie in 0 .. 80, so their conversions are in range
        const __m256d lowInside = _mm256_min_pd(_mm256_max_pd(low, zero), top);
        const __m256d highInside = _mm256_min_pd(_mm256_max_pd(high, zero), top);
        const __m128i lowBand = _mm_min_epi32(_mm256_cvttpd_epi32(lowInside), lastBand);
        const __m128i highBand = _mm_min_epi32(_mm256_cvttpd_epi32(highInside), lastBand);
        const __m128 lowWeight = _mm256_cvtpd_ps(_mm256_sub_pd(lowInside, _mm256_cvtepi32_pd(lowBand)));
        const __m128 highWeight = _mm256_cvtpd_ps(_mm256_sub_pd(highInside, _mm256_cvtepi32_pd(highBand)));
        const int agreed = inside & _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lowBand, highBand)))
                           & _mm_movemask_ps(_mm_cmpeq_ps(lowWeight, highWeight));

        alignas(16) int bandAt[4];
        alignas(16) float weightAt[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bandAt), lowBand);
        _mm_store_ps(weightAt, lowWeight);
        for (int l = 0; l < 4; ++l)
        {
            const int bit = 1 << l;
            if ((above & bit) == 0)
                choices[k + l] = { 0, 0.0f };
            else if ((topBand & bit) != 0)
                choices[k + l] = { KestruneSincResampler::bands - 2, 1.0f };
            else if ((agreed & bit) != 0)
                choices[k + l] = { bandAt[l], weightAt[l] };
            else
                choices[k + l] = KestruneSincResampler::chooseBand(std::abs(rates[k + l]));
        }
    }
    chooseBandsPlain(count - k, octaves + k, rates + k, log2Increment, choices + k);
}
#endif

// The kernels built for one instruction set: Attributes gives the target, V the vector kind of the
// sums, Bands the band choice.
#define KESTRUNE_KERNELS(name, Attributes, V, Bands)                                                              \
    Attributes Sums read##name(const KestruneSincResampler& table, float fraction, BandChoice band,              \
                               const float* left, const float* right) noexcept                                   \
    {                                                                                                            \
        return readWith<V>(table, fraction, band, left, right);                                                 \
    }                                                                                                            \
    Attributes void readManyChoices##name(const KestruneSincResampler& table, int count, const float* fractions, \
                                          const int* firsts, const BandChoice* choices, const float* left,       \
                                          const float* right, float* sumsLeft, float* sumsRight) noexcept        \
    {                                                                                                            \
        readManyWith<V>(table, count, fractions, firsts, choices, left, right, sumsLeft, sumsRight);            \
    }                                                                                                            \
    Attributes void readManyBand##name(const KestruneSincResampler& table, int count, const float* fractions,    \
                                       const int* firsts, BandChoice band, const float* left, const float* right, \
                                       float* sumsLeft, float* sumsRight) noexcept                               \
    {                                                                                                            \
        readManyWith<V>(table, count, fractions, firsts, band, left, right, sumsLeft, sumsRight);               \
    }                                                                                                            \
    constexpr KestruneSincResampler::Kernels kernels##name { #name, read##name, readManyChoices##name,           \
                                                            readManyBand##name, Bands };

KESTRUNE_KERNELS(Plain, , Four, chooseBandsPlain)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRUNE_X86_KERNELS 1
KESTRUNE_KERNELS(Avx2, __attribute__((target("avx2"))), Eight, chooseBandsAvx2)
KESTRUNE_KERNELS(Avx512, __attribute__((target("avx512f"))), Sixteen, chooseBandsAvx2)
#endif

#undef KESTRUNE_KERNELS
#undef KESTRUNE_LOAD
#undef KESTRUNE_INLINE
} // namespace

std::vector<const KestruneSincResampler::Kernels*> KestruneSincResampler::supportedKernels()
{
    std::vector<const Kernels*> supported;
#ifdef KESTRUNE_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        supported.push_back(&kernelsAvx512);
    if (__builtin_cpu_supports("avx2"))
        supported.push_back(&kernelsAvx2);
#endif
    supported.push_back(&kernelsPlain);
    return supported;
}

const KestruneSincResampler& KestruneSincResampler::instance()
{
    static const KestruneSincResampler shared;
    return shared;
}

KestruneSincResampler::KestruneSincResampler()
    : table(static_cast<std::size_t>(bands) * rowsPerBand * taps),
      pairStorage(static_cast<std::size_t>(bands) * phases * pairLength + alignmentFloats),
      kernels(*supportedKernels().front())
{
    constexpr double pi = 3.14159265358979323846;
    double kernel[taps];

    // The window depends on the phase and the tap alone: computed once for every band.
    std::vector<double> windows(static_cast<std::size_t>(rowsPerBand) * taps);
    for (int j = 0; j < rowsPerBand; ++j)
        for (int k = 0; k < taps; ++k)
        {
            const double x = (k - kestrune::sincTapsBeforePoint) - j / static_cast<double>(phases);
            const double r = x / 24.0;
            windows[static_cast<std::size_t>(j * taps + k)] =
                std::abs(r) < 1.0 ? 0.42 + 0.5 * std::cos(pi * r) + 0.08 * std::cos(2.0 * pi * r) : 0.0;
        }

    // Phase j, tap k lies at offset x, and phase 256 - j, tap 47 - k at exactly -x; sin, the
    // division and the window are symmetric, so the second half of a band's phases mirrors the
    // first. Each row is still summed in tap order.
    std::vector<double> unnormalised(static_cast<std::size_t>(rowsPerBand) * taps);
    const auto at = [](int j, int k) { return static_cast<std::size_t>(j * taps + k); };
    for (int b = 0; b < bands; ++b)
    {
        const double cutoff = kestrune::sincTopCutoff * std::pow(2.0, -b / kestrune::sincBandsPerOctave);

        for (int j = 0; j < rowsPerBand; ++j)
        {
            const double u = j / static_cast<double>(phases);
            double sum = 0.0;

            for (int k = 0; k < taps; ++k)
            {
                double h = 0.0;
                if (2 * j > phases)
                {
                    h = unnormalised[at(phases - j, taps - 1 - k)];
                }
                else
                {
                    const double x = (k - kestrune::sincTapsBeforePoint) - u;
                    const double window = windows[at(j, k)];
                    const double y = pi * cutoff * x;
                    h = std::abs(y) < 1e-12 ? window * cutoff : (std::sin(y) / y) * cutoff * window;
                }
                unnormalised[at(j, k)] = h;
                kernel[k] = h;
                sum += h;
            }

            float* out = table.data() + (row(b, j) - table.data());
            for (int k = 0; k < taps; ++k)
                out[k] = static_cast<float>(kernel[k] / sum);
        }
    }

    const auto misalignment = reinterpret_cast<std::uintptr_t>(pairStorage.data()) % (alignmentFloats * sizeof(float));
    float* const aligned = pairStorage.data() + (alignmentFloats - misalignment / sizeof(float)) % alignmentFloats;
    pairs = aligned;
    for (int b = 0; b < bands; ++b)
        for (int j = 0; j < phases; ++j)
        {
            const float* from = row(b, j);
            float* pair = aligned + (rowPair(b, j) - pairs);
            for (int k = 0; k < taps; ++k)
            {
                pair[k] = from[k];
                pair[taps + k] = from[taps + k] - from[k];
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

    if (! band.blends())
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
