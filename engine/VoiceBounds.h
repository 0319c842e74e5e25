#pragma once

#include <algorithm>

namespace kestrune
{
// The playable range of a sample, from the "Sample start" and "Sample end" fractions: start is
// the lowest frame read, end is exclusive, and the range always holds at least two frames.
// The fraction x frame products are single precision, as the parameters are.
struct PlayBounds
{
    int start;
    int end;

    static PlayBounds of(float playstart, float playend, int frames) noexcept
    {
        const int start = std::clamp(static_cast<int>(playstart * static_cast<float>(frames)), 0, frames - 2);
        const int end = std::max(std::min(static_cast<int>(playend * static_cast<float>(frames)), frames), start + 2);
        return { start, end };
    }
};
} // namespace kestrune
