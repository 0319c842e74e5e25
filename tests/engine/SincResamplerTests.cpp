#include "engine/SincResampler.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
const KestruneSincResampler& table()
{
    return KestruneSincResampler::instance();
}

constexpr int taps = KestruneSincResampler::taps;

TEST(SincResampler, TableLayoutAndSharing)
{
    EXPECT_EQ(table().values().size(), 999216u);
    EXPECT_EQ(table().row(1, 2), table().values().data() + (1 * 257 + 2) * 48);
    EXPECT_EQ(&KestruneSincResampler::instance(), &table());
}

TEST(SincResampler, EveryRowSumsToOne)
{
    double worst = 0.0;
    for (int b = 0; b < KestruneSincResampler::bands; ++b)
        for (int j = 0; j < KestruneSincResampler::rowsPerBand; ++j)
        {
            const float* row = table().row(b, j);
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
                sum += row[k];
            worst = std::max(worst, std::abs(sum - 1.0));
        }
    EXPECT_LT(worst, 1e-6);
}

TEST(SincResampler, PhaseZeroOfBandZeroPeaksAtTap23)
{
    const float* row = table().row(0, 0);
    EXPECT_EQ(std::max_element(row, row + taps) - row, 23);
    EXPECT_EQ(row[47], 0.0f);   // 24 frames away: the window's edge
}

TEST(SincResampler, Phase256IsPhaseZeroShiftedByOneTap)
{
    for (int b : { 0, 8, 40, 80 })
    {
        const float* first = table().row(b, 0);
        const float* last = table().row(b, 256);
        EXPECT_EQ(last[0], 0.0f);
        for (int k = 0; k + 1 < taps; ++k)
            EXPECT_EQ(last[k + 1], first[k]) << "band " << b << " tap " << k;
    }
}

TEST(SincResampler, KernelValuesFollowTheWindowedSinc)
{
    // band 16 (cutoff 0.94 / 4), phase 64 (a quarter frame), tap 20
    const double pi = 3.14159265358979323846;
    const double c = 0.94 * std::pow(2.0, -2.0);
    const auto raw = [&](int k) {
        const double x = (k - 23) - 0.25;
        const double r = x / 24.0;
        const double w = std::abs(r) < 1.0 ? 0.42 + 0.5 * std::cos(pi * r) + 0.08 * std::cos(2.0 * pi * r) : 0.0;
        const double y = pi * c * x;
        return std::sin(y) / y * c * w;
    };
    double sum = 0.0;
    for (int k = 0; k < taps; ++k)
        sum += raw(k);
    EXPECT_FLOAT_EQ(table().row(16, 64)[20], static_cast<float>(raw(20) / sum));
}

TEST(SincResampler, BandFollowsTheReadRate)
{
    struct Case
    {
        double rate;
        int band;
        float weight;
    };
    const Case cases[] = {
        { 0.25, 0, 0.0f }, { 1.0, 0, 0.0f }, { std::pow(2.0, 1.0 / 16.0), 0, 0.5f }, { 2.0, 8, 0.0f },
        { 3.0, 12, static_cast<float>(8.0 * std::log2(3.0) - 12.0) }, { 1024.0, 79, 1.0f }, { 4096.0, 79, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto chosen = KestruneSincResampler::chooseBand(c.rate);
        EXPECT_EQ(chosen.band, c.band) << c.rate;
        EXPECT_FLOAT_EQ(chosen.weight, c.weight) << c.rate;
    }
}

TEST(SincResampler, BandsFromOctavesEqualChooseBand)
{
    // Rates made as the modulation makes them, 2^(semitones / 12) x increment, for increments of 1,
    // of a 44.1 kHz sample at 48 kHz and others, with semitones at random, whole, and placed so that
    // t = 8 log2(rate) falls next to a band edge (where the band and weight hang on the last bits of
    // the library's logarithm); also negative steps, rates of 1 and below, and the top band.
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> semitones(-60.0, 130.0);
    for (const double increment : { 1.0, 44100.0 / 48000.0, 0.37, 2.9, 1.0 / 3.0 })
    {
        const double log2Increment = std::log2(increment);
        std::vector<double> octaves;
        for (int n = 0; n < 100000; ++n)
            octaves.push_back(semitones(random) / 12.0);
        for (int s = -60; s <= 130; ++s)
            octaves.push_back(s / 12.0);
        for (int b = 0; b <= 82; ++b)
            for (const double offset : { -1e-15, -1e-16, 0.0, 1e-16, 1e-15 })
                octaves.push_back(b / 8.0 - log2Increment + offset);
        std::vector<double> steps;
        for (size_t k = 0; k < octaves.size(); ++k)
            steps.push_back((k % 3 == 0 ? -1.0 : 1.0) * std::exp2(octaves[k]) * increment);

        for (const auto* kernels : KestruneSincResampler::supportedKernels())
        {
            std::vector<KestruneSincResampler::BandChoice> choices(steps.size());
            kernels->chooseBands(static_cast<int>(steps.size()), octaves.data(), steps.data(), log2Increment,
                                 choices.data());
            int differing = 0;
            for (size_t k = 0; k < steps.size(); ++k)
            {
                const auto one = KestruneSincResampler::chooseBand(std::abs(steps[k]));
                if ((choices[k].band != one.band
                     || std::memcmp(&choices[k].weight, &one.weight, sizeof one.weight) != 0)
                    && differing++ < 5)
                    ADD_FAILURE() << kernels->name << " increment " << increment << ", octaves " << octaves[k]
                                  << ": band " << choices[k].band << " weight " << choices[k].weight << ", expected "
                                  << one.band << " " << one.weight;
            }
            EXPECT_EQ(differing, 0) << kernels->name << " " << increment;
        }
    }
}

TEST(SincResampler, CoefficientsBlendPhasesAndBands)
{
    const float fraction = 0.3f;   // q = 76.8: rows 76 and 77, phase weight 0.8
    const KestruneSincResampler::BandChoice band { 8, 0.25f };
    float c[taps];
    table().coefficients(fraction, band, c);

    const float q = fraction * 256.0f;
    const float pf = q - 76.0f;
    for (int k = 0; k < taps; ++k)
    {
        const float low = table().row(8, 76)[k] + (table().row(8, 77)[k] - table().row(8, 76)[k]) * pf;
        const float high = table().row(9, 76)[k] + (table().row(9, 77)[k] - table().row(9, 76)[k]) * pf;
        EXPECT_EQ(c[k], low + (high - low) * 0.25f) << k;
    }

    // a band weight of 0 reads the lower band alone, exactly as the blend would
    table().coefficients(fraction, { 8, 0.0f }, c);
    for (int k = 0; k < taps; ++k)
    {
        const float low = table().row(8, 76)[k] + (table().row(8, 77)[k] - table().row(8, 76)[k]) * pf;
        const float high = table().row(9, 76)[k] + (table().row(9, 77)[k] - table().row(9, 76)[k]) * pf;
        EXPECT_EQ(c[k], low + (high - low) * 0.0f) << k;
    }

    // a fraction of 1 (a position just below a whole frame, rounded up) blends rows 255 and 256
    // with phase weight 1
    table().coefficients(1.0f, { 0, 0.0f }, c);
    for (int k = 0; k < taps; ++k)
        EXPECT_NEAR(c[k], table().row(0, 256)[k], 1e-7f);
}

TEST(SincResampler, ApplyMatchesTheRunningSumWithinFloatRounding)
{
    // The interleaved sum reorders 48 float additions. Each order is within 48 x FLT_EPSILON x the
    // sum of |c x| of the exact value, so the two differ by at most twice that.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sampleValue(-1.0f, 1.0f);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int trial = 0; trial < 2000; ++trial)
    {
        float c[taps];
        float x[taps];
        table().coefficients(fraction(random), KestruneSincResampler::chooseBand(1.0 + trial % 7), c);
        for (float& v : x)
            v = sampleValue(random);

        float running = 0.0f;
        double magnitude = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            running += c[k] * x[k];
            magnitude += std::abs(static_cast<double>(c[k]) * x[k]);
        }
        EXPECT_LE(std::abs(KestruneSincResampler::apply(c, x) - running), 2.0 * taps * FLT_EPSILON * magnitude);
    }
}

// Every kernel set this processor can run (AVX-512, AVX2, plain) must give the same values.
TEST(SincResampler, FusedReadEqualsCoefficientsThenApply)
{
    for (const auto* kernels : KestruneSincResampler::supportedKernels())
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
        for (int trial = 0; trial < 2000; ++trial)
        {
            float left[taps];
            float right[taps];
            for (int k = 0; k < taps; ++k)
            {
                left[k] = value(random);
                right[k] = value(random);
            }
            const float f = trial == 0 ? 1.0f : fraction(random);
            const auto band = KestruneSincResampler::chooseBand(trial % 3 == 0 ? 1.0 : 1.0 + trial * 0.7);
            float c[taps];
            table().coefficients(f, band, c);
            const auto stereo = kernels->read(table(), f, band, left, right);
            EXPECT_EQ(stereo.left, KestruneSincResampler::apply(c, left)) << kernels->name << " " << trial;
            EXPECT_EQ(stereo.right, KestruneSincResampler::apply(c, right)) << kernels->name << " " << trial;
            EXPECT_EQ(kernels->read(table(), f, band, left, nullptr).left, stereo.left) << kernels->name << " " << trial;
        }
    }
}

TEST(SincResampler, ReadManyEqualsReadOneByOne)
{
    // Reads at scattered windows of one stretch of frames, stereo and mono, with and without a
    // band blend: each must equal the single read, with every kernel set.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    constexpr int frames = 400;
    constexpr int count = 70;   // more than one stretch of 64
    std::vector<float> left(frames), right(frames);
    for (int k = 0; k < frames; ++k)
    {
        left[static_cast<size_t>(k)] = value(random);
        right[static_cast<size_t>(k)] = value(random);
    }
    float fractions[count];
    int firsts[count];
    for (int k = 0; k < count; ++k)
    {
        fractions[k] = k == 0 ? 1.0f : fraction(random);
        firsts[k] = (k * 97) % (frames - taps);
    }
    // one band for every read, as for a voice at a steady pitch, and a band per read that moves
    // between blended and unblended ones, as for a voice whose pitch is modulated
    const double rates[] = { 1.0, 1.37, 3.0, 0.0 };
    for (const auto* kernels : KestruneSincResampler::supportedKernels())
        for (const double rate : rates)
            for (const bool mono : { false, true })
            {
                KestruneSincResampler::BandChoice bands[count];
                for (int k = 0; k < count; ++k)
                    bands[k] = KestruneSincResampler::chooseBand(rate > 0.0 ? rate : rates[k % 3] + 0.01 * k);
                float sumsLeft[count];
                float sumsRight[count];
                float sharedLeft[count];
                float sharedRight[count];
                const float* r = mono ? nullptr : right.data();
                kernels->readManyChoices(table(), count, fractions, firsts, bands, left.data(), r, sumsLeft, sumsRight);
                if (rate > 0.0)
                    kernels->readManyBand(table(), count, fractions, firsts, bands[0], left.data(), r, sharedLeft,
                                          sharedRight);
                const std::string where = std::string(kernels->name) + " rate " + std::to_string(rate);
                for (int k = 0; k < count; ++k)
                {
                    const auto one = table().read(fractions[k], bands[k], left.data() + firsts[k],
                                                  mono ? nullptr : right.data() + firsts[k]);
                    EXPECT_EQ(sumsLeft[k], one.left) << where << " read " << k;
                    if (rate > 0.0)
                    {
                        EXPECT_EQ(sharedLeft[k], one.left) << where << " read " << k;
                    }
                    if (! mono)
                    {
                        EXPECT_EQ(sumsRight[k], one.right) << where << " read " << k;
                        if (rate > 0.0)
                        {
                            EXPECT_EQ(sharedRight[k], one.right) << where << " read " << k;
                        }
                    }
                }
            }
}

TEST(SincResampler, InterpolatesASmoothSignal)
{
    // A slow sine read between frames comes back to within the kernel's passband ripple.
    float frames[taps];
    const double pi = 3.14159265358979323846;
    const double where = 23.4;   // frame i = 23 of the window, fraction 0.4
    for (int k = 0; k < taps; ++k)
        frames[k] = static_cast<float>(std::sin(2.0 * pi * 0.02 * k));
    float c[taps];
    table().coefficients(0.4f, { 0, 0.0f }, c);
    EXPECT_NEAR(KestruneSincResampler::apply(c, frames), std::sin(2.0 * pi * 0.02 * where), 1e-3);
}
} // namespace
