#pragma once

#include "engine/KestruneConstants.h"

#include <cstddef>
#include <vector>

// The process-wide table of 48-tap windowed-sinc kernels: 81 cutoff bands an eighth of an
// octave apart, each at 257 fractional phases. Built once, read-only afterwards, shared by every
// processor instance without locking.
class KestruneSincResampler
{
public:
    static constexpr int taps = kestrune::sincTaps;
    static constexpr int phases = kestrune::sincPhases;
    static constexpr int rowsPerBand = phases + 1;
    static constexpr int bands = kestrune::sincBands;

    // Built on first call (thread-safe); call it from the message thread, never the audio thread.
    static const KestruneSincResampler& instance();

    // The 48 coefficients for (band, phase), contiguous.
    const float* row(int band, int phase) const noexcept
    {
        return table.data() + (static_cast<std::size_t>(band) * rowsPerBand + static_cast<std::size_t>(phase)) * taps;
    }

    const std::vector<float>& values() const noexcept { return table; }

    // Band and band weight for a read rate of |step| frames per output sample.
    struct BandChoice
    {
        int band;
        float weight;
    };
    static BandChoice chooseBand(double rate) noexcept;

    // Blends the four neighbouring rows for fraction f in 0..1 and the given band choice into
    // 48 coefficients.
    void coefficients(float fraction, BandChoice band, float* out) const noexcept;

    KestruneSincResampler();

private:
    std::vector<float> table;
};
