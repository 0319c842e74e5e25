#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>

const KestruneSincResampler& KestruneSincResampler::instance()
{
    static const KestruneSincResampler shared;
    return shared;
}

KestruneSincResampler::KestruneSincResampler()
    : table(static_cast<std::size_t>(bands) * rowsPerBand * taps)
{
    constexpr double pi = 3.14159265358979323846;
    double row[taps];

    for (int b = 0; b < bands; ++b)
    {
        const double cutoff = kestrune::sincTopCutoff * std::pow(2.0, -b / kestrune::sincBandsPerOctave);

        for (int j = 0; j < rowsPerBand; ++j)
        {
            const double u = j / static_cast<double>(phases);
            double sum = 0.0;

            for (int k = 0; k < taps; ++k)
            {
                const double x = (k - kestrune::sincTapsBeforePoint) - u;
                const double r = x / 24.0;
                const double window = std::abs(r) < 1.0
                    ? 0.42 + 0.5 * std::cos(pi * r) + 0.08 * std::cos(2.0 * pi * r)
                    : 0.0;
                const double y = pi * cutoff * x;
                const double h = std::abs(y) < 1e-12 ? window * cutoff
                                                     : (std::sin(y) / y) * cutoff * window;
                row[k] = h;
                sum += h;
            }

            float* out = table.data() + (static_cast<std::size_t>(b) * rowsPerBand + static_cast<std::size_t>(j)) * taps;
            for (int k = 0; k < taps; ++k)
                out[k] = static_cast<float>(row[k] / sum);
        }
    }
}

KestruneSincResampler::BandChoice KestruneSincResampler::chooseBand(double rate) noexcept
{
    if (! (rate > 1.0))
        return { 0, 0.0f };

    const double t = kestrune::sincBandsPerOctave * std::log2(rate);
    if (t > bands - 1)
        return { bands - 2, 1.0f };

    const int b = std::min(static_cast<int>(t), bands - 2);
    return { b, static_cast<float>(t - b) };
}

void KestruneSincResampler::coefficients(float fraction, BandChoice band, float* __restrict out) const noexcept
{
    const float q = fraction * static_cast<float>(phases);
    const int j = std::clamp(static_cast<int>(q), 0, phases - 1);
    const float pf = q - static_cast<float>(j);

    const float* __restrict low0 = row(band.band, j);
    const float* __restrict low1 = low0 + taps;

    if (band.weight == 0.0f)
    {
        // lowBand + (highBand - lowBand) x 0 is lowBand exactly
        for (int k = 0; k < taps; ++k)
            out[k] = low0[k] + (low1[k] - low0[k]) * pf;
        return;
    }

    const float* __restrict high0 = row(band.band + 1, j);
    const float* __restrict high1 = high0 + taps;
    const float bw = band.weight;

    for (int k = 0; k < taps; ++k)
    {
        const float lowBand = low0[k] + (low1[k] - low0[k]) * pf;
        const float highBand = high0[k] + (high1[k] - high0[k]) * pf;
        out[k] = lowBand + (highBand - lowBand) * bw;
    }
}
