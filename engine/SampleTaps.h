#pragma once

#include "engine/LoopRules.h"

#include <algorithm>

namespace kestrune
{
// The second frame of a linear read at whole frame i. While looping, the frame after the last
// loop frame is the loop's continuation: the loop start when the position wraps there, the same
// frame when it turns there.
inline int linearNeighbour(const LoopRegion& r, int i, int frames, bool looping, int direction,
                           bool looped) noexcept
{
    if (looping && i >= r.start && i < r.end && i + 1 >= r.end)
    {
        if ((r.mode == forwardLoop && direction > 0) || (r.mode == reverseLoop && direction < 0 && looped))
            return r.start;
        if (r.mode == reverseLoop && direction > 0)
            return i;
    }
    return std::min(i + 1, frames - 1);
}

// Where each tap of the sinc kernel reads: taps past the loop are folded back into it (by
// reflection where the loop turns, by wrapping where it wraps), then every tap is clamped to the
// readable range lower .. upper.
struct TapWindow
{
    int loopStart = 0;
    int loopEnd = 2;
    int loopLength = 2;
    bool foldAbove = false;   // taps at or above loopEnd
    bool foldBelow = false;   // taps below loopStart
    bool reflect = false;
    int lower = 0;
    int upper = 0;

    int frameFor(int tap) const noexcept
    {
        if ((foldAbove && tap >= loopEnd) || (foldBelow && tap < loopStart))
        {
            if (reflect)
            {
                const int period = 2 * (loopLength - 1);
                int k = (tap - loopStart) % period;
                if (k < 0)
                    k += period;
                tap = k < loopLength ? loopStart + k : loopStart + period - k;
            }
            else
            {
                int k = (tap - loopStart) % loopLength;
                if (k < 0)
                    k += loopLength;
                tap = loopStart + k;
            }
        }
        // upper wins should a lowered play end leave lower above it: the read stays in the sample
        return std::min(std::max(tap, lower), upper);
    }

    // True when frameFor(first + k) == first + k for every tap k of a kernel starting at first.
    bool isIdentity(int first, int taps) const noexcept
    {
        const int last = first + taps - 1;
        return first >= lower && last <= upper && ! (foldAbove && last >= loopEnd)
               && ! (foldBelow && first < loopStart);
    }
};
} // namespace kestrune
