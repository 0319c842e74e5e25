#pragma once

#include <vector>

namespace kestrune
{
// powers[k] = cutoff * std::exp2(exponents[k]) for count exponents (in octaves), bit for bit: the
// filter's cutoff at every sample while it moves. The C library takes exp2f one call at a time; on
// processors with AVX2 and FMA, where glibc (2.27 and later) runs its FMA build of exp2f, its
// steps run here four lanes at a time: x = k/32 + r in double precision, 2^(k/32) from a table of
// the correctly rounded powers, a cubic in r with three fused multiply-adds, one product, and the
// rounding to float. Exponents of magnitude 128 or more, infinities and NaN are handed to
// std::exp2. exponents and powers may be the same array.
void cutoffPowers(const float* exponents, float cutoff, float* powers, int count) noexcept;

// The builds of cutoffPowers this processor can run, the widest first; cutoffPowers takes the first.
struct CutoffPowersKernel
{
    const char* name;
    void (*run)(const float* exponents, float cutoff, float* powers, int count) noexcept;
};
std::vector<CutoffPowersKernel> supportedCutoffPowersKernels();
} // namespace kestrune
