#pragma once

namespace kestrune
{
// A floating-point comparison that is meant to be exact: an input unchanged since it was cached,
// a weight or depth that is exactly zero. JUCE 8's recommended warnings include -Wfloat-equal, and
// JUCE 7.0.5 has no juce::exactlyEqual.
template <typename Float>
constexpr bool exactlyEqual(Float a, Float b) noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
    return a == b;
#pragma GCC diagnostic pop
}
} // namespace kestrune
