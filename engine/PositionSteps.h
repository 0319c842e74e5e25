#pragma once

#include "engine/Binade.h"

#include <cmath>
#include <limits>

namespace kestrune
{
// A playback position moved on count times by q = q + step from p, without the chain of additions.
// For every q on the grid of one binade, q + step rounds to q + added, added being step rounded to
// that grid, unless step lies halfway between two grid points. So where p + count x added stays
// inside p's binade, step k of the chain gives p + k x added, exactly (both terms are whole
// multiples of the grid, and so is their sum). Returns added then, NaN otherwise (take the chain).
inline double addedInBinade(double p, double step, int count) noexcept
{
    if (! (p > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    const double bottom = binadeBottom(p);   // 0 for a subnormal p, which the test below refuses
    const double top = 2.0 * bottom;
    const double grid = bottom * 0x1p-52;
    const double added = (p + step) - p;   // exact when p + step stays in the binade
    const double last = p + static_cast<double>(count) * added;
    if (last > bottom && last < top && std::abs(step - added) < 0.5 * grid)
        return added;
    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace kestrune
