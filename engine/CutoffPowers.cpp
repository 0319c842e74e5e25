/*
 * Computes powers[k] = cutoff * 2^exponents[k] for a block of floats. The kernel is chosen once at
 * load: a plain library loop, or, on x86-64 builds with GCC or Clang whose CPU reports AVX2 and
 * FMA, a vectorised kernel. The choice is fixed in a namespace-scope constant that cutoffPowers
 * calls for every block.
 */
#include "engine/CutoffPowers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTRUNE_FMA_CUTOFF_POWERS 1
#endif

namespace kestrune
{
namespace
{
void plainPowers(const float* exponents, float cutoff, float* powers, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        powers[k] = cutoff * std::exp2(exponents[k]);
}

#ifdef KESTRUNE_FMA_CUTOFF_POWERS
// 2^(i/32), correctly rounded, with i << 47 taken from its bits so that adding k << 47 for k = 32 q
// + i gives 2^(k/32).
struct PowerTable
{
    alignas(64) std::uint64_t bits[32];
};

// Subtracting i << 47 cancels the index bits that fmaPowers adds back, so only the whole-octave
// part of k reaches the exponent field.
PowerTable makePowerTable() noexcept
{
    PowerTable table {};
    for (std::uint64_t i = 0; i < 32; ++i)
    {
        const double power = std::exp2(static_cast<double>(i) / 32.0);
        std::memcpy(&table.bits[i], &power, sizeof power);
        table.bits[i] -= i << 47;
    }
    return table;
}

const PowerTable powerTable = makePowerTable();

// Works on four floats at a time in double: k = round(32x), then table entry k mod 32, then a
// cubic in the remainder r = x - k/32, which stays within 1/64. Example: x = 2.1 gives k = 67,
// index 3, r = 0.00625 and scale 4 * 2^(3/32).
__attribute__((target("avx2,fma"))) void fmaPowers(const float* exponents, float cutoff, float* powers,
                                                   int count) noexcept
{
    const __m256d shift = _mm256_set1_pd(0x1.8p+47);   // 0x1.8p52 / 32: rounds x to a multiple of 1/32
    const __m256d c0 = _mm256_set1_pd(0x1.c6af84b912394p-5);
    const __m256d c1 = _mm256_set1_pd(0x1.ebfce50fac4f3p-3);
    const __m256d c2 = _mm256_set1_pd(0x1.62e42ff0c52d6p-1);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128 cutoffs = _mm_set1_ps(cutoff);
    const __m128i absMask = _mm_set1_epi32(0x7fffffff);
    const __m128i belowLimit = _mm_set1_epi32(0x42ffffff);   // the largest float below 128

    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m128 x = _mm_loadu_ps(exponents + k);
        // |x| >= 128, infinities and NaN (compared by their bits) go to the library
        const __m128i outside = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(x), absMask), belowLimit);
        const __m256d xd = _mm256_cvtps_pd(x);
        __m256d kd = _mm256_add_pd(xd, shift);
        // After the add, the low mantissa bits of kd hold k. Shifting by 47 moves k / 32 into the
        // exponent field and drops the bits above.
        const __m256i ki = _mm256_castpd_si256(kd);
        kd = _mm256_sub_pd(kd, shift);
        const __m256d r = _mm256_sub_pd(xd, kd);
        const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
        const __m256i t = _mm256_add_epi64(
            _mm256_i64gather_epi64(reinterpret_cast<const long long*>(powerTable.bits), index, 8),
            _mm256_slli_epi64(ki, 47));
        const __m256d s = _mm256_castsi256_pd(t);
        const __m256d z = _mm256_fmadd_pd(c0, r, c1);
        const __m256d r2 = _mm256_mul_pd(r, r);
        __m256d y = _mm256_fmadd_pd(c2, r, one);
        y = _mm256_fmadd_pd(z, r2, y);
        y = _mm256_mul_pd(y, s);
        const __m128 power = _mm_mul_ps(cutoffs, _mm256_cvtpd_ps(y));
        _mm_storeu_ps(powers + k, power);
        // Lanes outside the fast range are recomputed with the library, so NaN and large exponents
        // give the same results as plainPowers.
        if (_mm_movemask_epi8(outside) != 0)
            for (int l = 0; l < 4; ++l)
                if (! (std::abs(exponents[k + l]) < 128.0f))
                    powers[k + l] = cutoff * std::exp2(exponents[k + l]);
    }
    // The last count % 4 values go through the plain loop.
    plainPowers(exponents + k, cutoff, powers + k, count - k);
}
#endif

// The first supported kernel is preferred. Plain is always pushed last, so the list is never
// empty.
const CutoffPowersKernel chosen = supportedCutoffPowersKernels().front();
} // namespace

std::vector<CutoffPowersKernel> supportedCutoffPowersKernels()
{
    std::vector<CutoffPowersKernel> supported;
#ifdef KESTRUNE_FMA_CUTOFF_POWERS
    // __builtin_cpu_init has to run before __builtin_cpu_supports when this is called during
    // static initialisation, which is where chosen calls it.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        supported.push_back({ "Fma", fmaPowers });
#endif
    supported.push_back({ "Plain", plainPowers });
    return supported;
}

void cutoffPowers(const float* exponents, float cutoff, float* powers, int count) noexcept
{
    chosen.run(exponents, cutoff, powers, count);
}
} // namespace kestrune
