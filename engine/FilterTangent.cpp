#include "engine/FilterTangent.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestrune
{
namespace
{
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
using Doubles = double __attribute__((vector_size(64)));

inline __attribute__((always_inline)) bool any(const Ints& mask) noexcept
{
    std::uint64_t words[4];
    std::memcpy(words, &mask, sizeof words);
    return ((words[0] | words[1]) | (words[2] | words[3])) != 0;
}

// The steps of glibc's tanf (the library of the systems we ship for), lane by lane: the argument
// is reduced by pi / 2 in double precision, then a float kernel takes the reduced argument as a
// head and a tail. Each operation below is one of the library's, in its order, so each lane
// rounds as the library does; the tests hold the two equal over the whole range of angles.
// Steps that no lane needs are skipped. Lanes the steps do not cover are marked in special.
inline __attribute__((always_inline)) void tangentLanes(const Floats& x, Floats& result, Ints& special) noexcept
{
    static constexpr float t[] = { 3.3333334327e-01f, 1.3333334029e-01f, 5.3968254477e-02f,
                                   2.1869488060e-02f, 8.8632395491e-03f, 3.5920790397e-03f,
                                   1.4562094584e-03f, 5.8804126456e-04f, 2.4646313977e-04f,
                                   7.8179444245e-05f, 7.1407252108e-05f, -1.8558637748e-05f,
                                   2.5907305826e-05f };
    constexpr float pio4 = 7.8539812565e-01f;
    constexpr float pio4lo = 3.7748947079e-08f;
    constexpr double twoOverPiScaled = 0x1.45f306dc9c883p+23;   // 2 / pi x 2^24
    constexpr double halfPi = 0x1.921fb54442d18p+0;
    constexpr std::int32_t tiny = 0x39000000;                    // 2^-13
    constexpr std::int32_t quarterPi = 0x3f490fda;
    constexpr std::int32_t threeQuarterPi = 0x4016cbe4;
    constexpr std::int32_t largeKernelArgument = 0x3f2ca140;     // 0.6744
    constexpr std::int32_t headMask = static_cast<std::int32_t>(0xfffff000);

    const Ints ix = __builtin_bit_cast(Ints, x);
    special = (ix < tiny) | (ix >= threeQuarterPi);

    // above pi / 4: x - n pi / 2 as a float head and tail, with n the nearest quadrant
    const Ints reduce = ix > quarterPi;
    Floats a = x;
    Floats b {};
    Floats iy = Floats {} + 1.0f;
    if (any(reduce))
    {
        // lanes handed to std::tan (NaN, infinities, large angles) stand in as 1 here, so that
        // every conversion to int below is in range
        const Doubles xd = __builtin_convertvector(special ? Floats {} + 1.0f : x, Doubles);
        const Ints n = (__builtin_convertvector(xd * twoOverPiScaled, Ints) + 0x800000) >> 24;
        const Doubles reduced = xd - __builtin_convertvector(n, Doubles) * halfPi;
        const Floats head = __builtin_convertvector(reduced, Floats);
        const Floats tail = __builtin_convertvector(reduced - __builtin_convertvector(head, Doubles), Floats);
        a = reduce ? head : x;
        b = reduce ? tail : b;
        iy = reduce ? __builtin_convertvector(1 - ((n + n) & 2), Floats) : iy;
    }

    const Ints ha = __builtin_bit_cast(Ints, a);
    special |= (ha & 0x7fffffff) < tiny;
    const Ints large = (ha & 0x7fffffff) >= largeKernelArgument;
    const Ints negative = ha < 0;
    const bool anyLarge = any(large);
    if (anyLarge)
    {
        // tan(pi / 4 - |a|) is taken instead
        const Floats z = pio4 - (negative ? -a : a);
        const Floats w = pio4lo - (negative ? -b : b);
        const Floats folded = z + w;
        special |= large & ((__builtin_bit_cast(Ints, folded) & 0x7fffffff) < tiny);
        a = large ? folded : a;
        b = large ? Floats {} : b;
    }

    const Floats z = a * a;
    Floats w = z * z;
    Floats r = t[1] + w * (t[3] + w * (t[5] + w * (t[7] + w * (t[9] + w * t[11]))));
    const Floats v = z * (t[2] + w * (t[4] + w * (t[6] + w * (t[8] + w * (t[10] + w * t[12])))));
    const Floats s = z * a;
    r = b + z * (s * (r + v) + b);
    r += t[0] * s;
    w = a + r;
    result = w;

    const Ints inverted = (iy < 0.0f) & ~large;
    if (any(inverted))
    {
        // -1 / w, with its rounding error taken back through the head and tail of w
        const Floats wHead = __builtin_bit_cast(Floats, __builtin_bit_cast(Ints, w) & headMask);
        const Floats wTail = r - (wHead - a);
        const Floats inverse = -1.0f / w;
        const Floats inverseHead = __builtin_bit_cast(Floats, __builtin_bit_cast(Ints, inverse) & headMask);
        result = inverted ? inverseHead + inverse * ((1.0f + inverseHead * wHead) + inverseHead * wTail) : result;
    }
    if (anyLarge)
    {
        const Floats sign = negative ? Floats {} - 1.0f : Floats {} + 1.0f;
        result = large ? sign * (iy - 2.0f * (a - (w * w / (w + iy) - r))) : result;
    }
}
} // namespace

#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void filterTangents(const float* angles, float* tangents, int count) noexcept
{
    constexpr int lanes = 8;
    for (int first = 0; first < count; first += lanes)
    {
        const int taken = count - first < lanes ? count - first : lanes;
        Floats x = Floats {} + 0.5f;
        if (taken == lanes)
            std::memcpy(&x, angles + first, sizeof x);
        else
            for (int l = 0; l < taken; ++l)
                x[l] = angles[first + l];
        Floats g;
        Ints special;
        tangentLanes(x, g, special);
        if (any(special))
            for (int l = 0; l < taken; ++l)
                if (special[l] != 0)
                    g[l] = std::tan(x[l]);
        if (taken == lanes)
            std::memcpy(tangents + first, &g, sizeof g);
        else
            for (int l = 0; l < taken; ++l)
                tangents[first + l] = g[l];
    }
}
} // namespace kestrune
