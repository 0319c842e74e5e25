#pragma once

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
};
} // namespace kestrune
