#pragma once

#include <cstdint>
#include <cstring>

namespace kestrune
{
// The power of two that starts x's binade: x's bits with the mantissa cleared, so x lies in
// [bottom, 2 bottom) for a normal positive x (0 for a subnormal one). No library calls.
inline double binadeBottom(double x) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0xfff0000000000000u;
    double bottom = 0.0;
    std::memcpy(&bottom, &bits, sizeof bottom);
    return bottom;
}
} // namespace kestrune
