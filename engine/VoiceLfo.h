#pragma once

#include "engine/Binade.h"
#include "engine/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{
// A triangle LFO on a phase 0..1: -1 at phase 0, +1 at phase 0.5.
struct VoiceLfo
{
    static double triangle(double phase) noexcept { return 1.0 - 4.0 * std::abs(phase - 0.5); }

    // phase + increment with its whole part removed. The increment is positive, so the common
    // case of one wrap subtracts 1, which equals subtracting the floor.
    static double advance(double phase, double increment) noexcept
    {
        phase += increment;
        if (phase >= 1.0)
            phase = phase < 2.0 ? phase - 1.0 : phase - std::floor(phase);
        return phase;
    }

    // advance() taken steps times, with the same result. Within one binade [2^(x-1), 2^x) below 1
    // every sum lands on that binade's grid of spacing u = 2^(x-53), so each step adds the same
    // multiple of u (the increment rounded to the grid); a run of steps that stays in the binade
    // is then one exact multiply and add. Steps that leave the binade or wrap, and increments
    // that fall exactly halfway between two grid points, go one at a time.
    static double advanceMany(double phase, double increment, int steps) noexcept
    {
        while (steps > 0)
        {
            if (! (increment > 0.0 && phase > 0x1p-1000 && phase < 1.0))
            {
                phase = advance(phase, increment);
                --steps;
                continue;
            }
            const double bottom = binadeBottom(phase);   // phase in [bottom, top)
            const double top = 2.0 * bottom;
            const double grid = bottom * 0x1p-52;   // a power of two, exact even where subnormal
            const double units = increment / grid;   // the increment in grid steps, exact
            const double whole = std::floor(units);
            const double rest = units - whole;
            if (exactlyEqual(rest, 0.5))
            {
                phase = advance(phase, increment);
                --steps;
                continue;
            }
            const double added = (rest < 0.5 ? whole : whole + 1.0) * grid;
            if (exactlyEqual(added, 0.0))
                return phase;   // each sum rounds back to the phase itself
            const double room = top - phase;   // exact: both lie on the grid, phase above top / 2
            double m = std::min(std::floor((room - grid) / added), static_cast<double>(steps));
            while (m > 0.0 && phase + m * added >= top)
                m -= 1.0;
            if (m < 1.0)
            {
                phase = advance(phase, increment);
                --steps;
                continue;
            }
            phase += m * added;
            steps -= static_cast<int>(m);
        }
        return phase;
    }
};
} // namespace kestrune
