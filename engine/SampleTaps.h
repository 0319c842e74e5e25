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

    // True when no tap of a kernel starting at first is folded: frameFor only clamps.
    bool onlyClamps(int first, int taps) const noexcept
    {
        return ! (foldAbove && first + taps - 1 >= loopEnd) && ! (foldBelow && first < loopStart);
    }

    // True when frameFor(first + k) == first + k for every tap k of a kernel starting at first.
    bool isIdentity(int first, int taps) const noexcept
    {
        return first >= lower && first + taps - 1 <= upper && onlyClamps(first, taps);
    }

    // frames[frameFor(first + k)] into taps[k] for every k, when onlyClamps(first, count): the
    // taps below lower repeat frame lower, those above upper frame upper, the rest are a copy.
    void gatherClamped(const float* frames, int first, int count, float* taps) const noexcept
    {
        if (lower > upper)
        {
            std::fill(taps, taps + count, frames[upper]);
            return;
        }
        const int below = std::clamp(lower - first, 0, count);
        const int above = std::clamp(first + count - 1 - upper, 0, count - below);
        std::fill(taps, taps + below, frames[lower]);
        if (below + above < count)
            std::copy(frames + first + below, frames + first + count - above, taps + below);
        std::fill(taps + count - above, taps + count, frames[upper]);
    }
};
} // namespace kestrune
