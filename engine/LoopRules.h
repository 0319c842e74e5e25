#pragma once

#include "engine/LayerSettings.h"
#include "engine/VoiceBounds.h"

#include <algorithm>
#include <cmath>

namespace kestrune
{
enum LoopMode : int
{
    forwardLoop = 0,
    alternateLoop = 1,
    reverseLoop = 2
};

// The play range and loop of one voice for one render call, from the layer's settings and the
// voice's playback direction. Frame numbers are whole frames of the sample; ends are exclusive.
struct LoopRegion
{
    int playStart = 0;
    int playEnd = 2;
    int start = 0;           // L0
    int end = 2;             // L1
    int length = 2;          // L1 - L0, at least 2
    int crossfade = 0;       // xf, frames of the sample
    int turnCrossfade = 0;   // xt, the crossfade where the loop turns: at most (length - 1) / 2
    int mode = forwardLoop;  // relative to the playback direction
    bool on = false;

    static LoopRegion of(const LayerSettings& s, int frames, double sampleRate, int playDirection) noexcept
    {
        LoopRegion r;
        const auto bounds = PlayBounds::of(s.playstart, s.playend, frames);
        r.playStart = bounds.start;
        r.playEnd = bounds.end;

        const float framesF = static_cast<float>(frames);
        r.start = std::min(std::max(static_cast<int>(s.start * framesF), 0), r.playEnd - 2);
        r.end = std::max(std::min(static_cast<int>(s.end * framesF), r.playEnd), r.start + 2);
        r.length = r.end - r.start;

        // Forward and reverse loops are relative to the playback direction; alternate is neither.
        r.mode = std::clamp(static_cast<int>(s.loopmode), 0, 2);
        if (playDirection < 0 && r.mode != alternateLoop)
            r.mode = 2 - r.mode;

        r.crossfade = std::min(std::max(static_cast<int>(s.crossfade * 0.001 * sampleRate), 0), r.length / 2);
        if (r.mode == alternateLoop)
            r.crossfade = std::min(r.crossfade, (r.length - 1) / 2);
        r.turnCrossfade = std::min(r.crossfade, (r.length - 1) / 2);
        r.on = s.loop >= 0.5f;
        return r;
    }
};

// The part of a voice that the loop rules move.
struct LoopCursor
{
    double position;
    int direction;
    bool looped;
    bool startedPastLoop;
};

enum class LoopStep
{
    moved,     // no wrap or turn
    wrapped,   // wrapped, turned or entered the loop from past its end
    ended      // the voice has nothing more to play
};

// Keeps a looping voice (loop on, not exited) inside its loop: wraps or turns the position that
// has crossed a loop end, by the modulo rules, so that any step size lands inside the loop.
inline LoopStep applyLoopRules(const LoopRegion& r, LoopCursor& c, bool exitRequested) noexcept
{
    const int l0 = r.start, l1 = r.end, len = r.length, xf = r.crossfade, xt = r.turnCrossfade;
    double p = c.position;
    bool wrapped = false;

    if (c.startedPastLoop)
    {
        if (p >= r.playEnd)
        {
            if (exitRequested)
                return LoopStep::ended;

            const double q = p - r.playEnd;
            if (r.mode == reverseLoop)
            {
                c.direction = -1;
                p = (l1 - 1) - std::fmod(q, len);
                if (p < l0)
                    p += len;
            }
            else
            {
                c.direction = 1;
                p = l0 + std::fmod(q, len);
            }
            c.startedPastLoop = false;
            wrapped = true;
        }
    }
    else
    {
        if (r.mode == forwardLoop && c.looped)
            c.direction = 1;

        const auto bringBack = [&](double position) {
            const int d = len - xt;
            if (position < l0)
                position += d;
            if (position >= l1)
                position -= d;
            return position;
        };

        const int top = l1 - 1;
        if (r.mode == forwardLoop)
        {
            if (c.direction > 0)
            {
                if (p >= l1)
                {
                    p = l0 + xf + std::fmod(p - l1, len - xf);
                    wrapped = true;
                }
            }
            else if (xt > 0 ? p <= l0 : p < l0)
            {
                c.direction = 1;
                p = xt > 0 ? bringBack(l0 + xt + std::fmod(l0 - p, len - xt))
                           : l0 + std::fmod(l0 - p, len - 1);
                wrapped = true;
            }
        }
        else if (r.mode == alternateLoop)
        {
            const int span = top - l0 - xf;   // D
            if (c.direction > 0)
            {
                if (xf > 0 && p >= top)
                {
                    const double rest = std::fmod(p - top, 2.0 * span);
                    if (rest < span)
                    {
                        c.direction = -1;
                        p = top - xf - rest;
                    }
                    else
                        p = l0 + xf + (rest - span);
                    wrapped = true;
                }
                else if (xf == 0 && p >= l1)
                {
                    c.direction = -1;
                    p = top - std::fmod(p - l1, len - 1);
                    wrapped = true;
                }
            }
            else if (xf > 0 && p <= l0)
            {
                const double rest = std::fmod(l0 - p, 2.0 * span);
                if (rest < span)
                {
                    c.direction = 1;
                    p = l0 + xf + rest;
                }
                else
                    p = top - xf - (rest - span);
                wrapped = true;
            }
            else if (xf == 0 && p < l0)
            {
                c.direction = 1;
                p = l0 + std::fmod(l0 - p, len - 1);
                wrapped = true;
            }
        }
        else
        {
            if (c.direction > 0)
            {
                if (xt > 0 ? p >= top : p >= l1)
                {
                    c.direction = -1;
                    p = xt > 0 ? bringBack(top - xt - std::fmod(p - top, len - xt))
                               : top - std::fmod(p - l1, len - 1);
                    wrapped = true;
                }
            }
            else if (p < l0)
            {
                p = l1 - xf - std::fmod(l0 - p, len - xf);
                if (p >= l1)
                    p = l0;
                wrapped = true;
            }
        }
    }

    c.position = p;
    if (wrapped)
        c.looped = true;
    if (p >= r.playEnd || p < 0.0)
        return LoopStep::ended;
    return wrapped ? LoopStep::wrapped : LoopStep::moved;
}

// The loop crossfade partner of a looping voice: the point the position will continue from after
// the coming wrap or turn, and its weight, rising from 0 at the zone's outer edge to 1 there.
struct CrossfadePartner
{
    bool active = false;
    double position = 0.0;
    float weight = 0.0f;
};

inline CrossfadePartner crossfadePartner(const LoopRegion& r, double p, int direction) noexcept
{
    const int l0 = r.start, l1 = r.end, top = l1 - 1;
    const bool up = direction > 0;
    const int z = (r.mode == alternateLoop || (r.mode == forwardLoop) == up) ? r.crossfade : r.turnCrossfade;
    if (z < 1 || p < l0)
        return {};

    double a;
    double partner;
    if (up)
    {
        const int zoneEnd = r.mode == forwardLoop ? l1 : top;
        if (p < zoneEnd - z || p >= zoneEnd)
            return {};
        a = p - (zoneEnd - z);
        partner = r.mode == forwardLoop ? l0 + a : top - a;
    }
    else
    {
        if (p >= l0 + z)
            return {};
        a = (l0 + z) - p;
        partner = r.mode == reverseLoop ? top - a : l0 + a;
    }
    return { true, partner, static_cast<float>(std::clamp(a / z, 0.0, 1.0)) };
}
} // namespace kestrune
