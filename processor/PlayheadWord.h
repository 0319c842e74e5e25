#pragma once

#include <cmath>
#include <cstdint>

// The 64-bit word in which the audio thread publishes one voice's playhead to the editor.
// Bits 0-11 position, 12-23 crossfade partner position, 24-31 partner weight, 32-39 level,
// 40-63 the sample's display id. A word of 0 means the slot is silent.
namespace kestrune::playhead
{
struct Fields
{
    float position = 0.0f;
    float crossfadePosition = 0.0f;
    float crossfadeMix = 0.0f;
    float level = 0.0f;
    std::uint32_t displayId = 0;
};

// Clamped to 0..1 (NaN counts as 0), scaled, rounded to nearest with ties to even.
inline std::uint64_t quantise(float value, float scale) noexcept
{
    if (! (value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return static_cast<std::uint64_t>(scale);
    return static_cast<std::uint64_t>(std::nearbyint(value * scale));
}

inline std::uint64_t pack(const Fields& f) noexcept
{
    return quantise(f.position, 4095.0f)
         | quantise(f.crossfadePosition, 4095.0f) << 12
         | quantise(f.crossfadeMix, 255.0f) << 24
         | quantise(f.level, 255.0f) << 32
         | static_cast<std::uint64_t>(f.displayId & 0xFFFFFFu) << 40;
}

inline Fields unpack(std::uint64_t word) noexcept
{
    Fields f;
    f.position = static_cast<float>(word & 0xFFFu) / 4095.0f;
    f.crossfadePosition = static_cast<float>((word >> 12) & 0xFFFu) / 4095.0f;
    f.crossfadeMix = static_cast<float>((word >> 24) & 0xFFu) / 255.0f;
    f.level = static_cast<float>((word >> 32) & 0xFFu) / 255.0f;
    f.displayId = static_cast<std::uint32_t>(word >> 40);
    return f;
}
} // namespace kestrune::playhead
