#pragma once

namespace kestrune
{
// tangents[k] = std::tan(angles[k]) for count angles, bit for bit, eight at a time. The filter
// needs the tangent of its warped cutoff at every sample while the cutoff moves, and the C
// library takes it one call at a time. Angles from 2^-13 to 3 pi / 4 (every cutoff the filter
// allows, at rates up to 500 kHz) take the library's own steps in vector lanes; any other angle
// is handed to std::tan. angles and tangents may be the same array.
void filterTangents(const float* angles, float* tangents, int count) noexcept;
} // namespace kestrune
