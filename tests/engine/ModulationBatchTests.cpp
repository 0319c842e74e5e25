/*
 * Holds vectorised engine code to plain references. filterTangents must match std::tan, and every
 * supported cutoff-powers kernel must match cutoff * std::exp2, bit for bit over dense float
 * sweeps and edge values. VoiceModulator::nextMany must produce exactly the gains, pitch steps and
 * filter coefficients that the same number of next() calls produce. The bit helpers let sweeps
 * walk float encodings and compare results exactly.
 */
#include "engine/CutoffPowers.h"
#include "engine/FilterTangent.h"
#include "engine/StateVariableFilter.h"
#include "engine/VoiceModulation.h"
#include "engine/VoiceModulator.h"
#include "support/TestVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using kestrune::LayerSettings;
using kestrune::StateVariableFilter;
using kestrune::VoiceModulation;
using kestrune::VoiceModulator;

// Copies the float's bytes, so results compare exactly and positive floats can be stepped in order
// by their encodings.
std::uint32_t bitsOf(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float fromBits(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

TEST(FilterTangent, EqualsTheLibraryTangentBitForBit)
{
    // a dense sweep from below the lanes' range (2^-13) to past pi / 2, where the library's
    // own steps change; the angles of the filter's clamps at common rates; and angles the lanes
    // hand back to the library
    std::vector<float> angles;
    // Stepping the encoding by 101 visits every 101st representable float from 1e-5 to 2.5, since
    // positive floats order like their bit patterns.
    for (std::uint32_t bits = bitsOf(1e-5f); bits <= bitsOf(2.5f); bits += 101)
        angles.push_back(fromBits(bits));
    for (const float rate : { 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f })
        for (const float cutoff : { 1.0f, 20.0f, 1000.0f, 0.25f * rate, 1e9f })
            angles.push_back(StateVariableFilter::tangentArgument(cutoff, rate));
    for (const float other : { 0.0f, -0.0f, -0.3f, -1.2f, 0x1p-14f, 0.78539816f, 1.5707963f, 2.3561945f, 100.0f })
        angles.push_back(other);

    std::vector<float> tangents(angles.size());
    kestrune::filterTangents(angles.data(), tangents.data(), static_cast<int>(angles.size()));
    size_t differing = 0;
    // Every mismatch is counted, but only the first five are printed, because the && skips the
    // increment on a match.
    for (size_t k = 0; k < angles.size(); ++k)
        if (bitsOf(tangents[k]) != bitsOf(std::tan(angles[k])) && differing++ < 5)
            ADD_FAILURE() << std::hexfloat << "tan " << angles[k] << ": " << tangents[k] << ", library "
                          << std::tan(angles[k]);
    EXPECT_EQ(differing, 0u);

    // counts that leave a vector part-filled, in place
    for (int count = 1; count <= 9; ++count)
    {
        // Takes the last 9 angles cut to count and passes one buffer as both input and output.
        std::vector<float> values(angles.end() - 9, angles.end() - 9 + count);
        kestrune::filterTangents(values.data(), values.data(), count);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(bitsOf(values[static_cast<size_t>(k)]), bitsOf(std::tan(*(angles.end() - 9 + k))));
    }
}

TEST(CutoffPowers, EqualTheLibraryPowerBitForBit)
{
    // a sweep over every magnitude the lanes take (below 128), both signs; the edges where the
    // library's own steps change; values handed back to the library; a count that leaves a vector
    // part-filled; every build this processor can run
    std::vector<float> exponents;
    // Steps encodings from +0 past 130 by 997, adding each value and its negation.
    for (std::uint32_t bits = 0; bits < bitsOf(130.0f); bits += 997)
    {
        exponents.push_back(fromBits(bits));
        exponents.push_back(-fromBits(bits));
    }
    for (const float edge : { 0.0f, -0.0f, 127.99999f, 128.0f, -128.0f, -149.0f, 0x1p-149f, 1.0f / 64.0f,
                              -1.0f / 64.0f, INFINITY, -INFINITY, NAN, 1e30f })
        exponents.push_back(edge);
    const float cutoff = 1234.5f;

    for (const auto& kernel : kestrune::supportedCutoffPowersKernels())
    {
        std::vector<float> powers(exponents.size());
        kernel.run(exponents.data(), cutoff, powers.data(), static_cast<int>(exponents.size()));
        size_t differing = 0;
        for (size_t k = 0; k < exponents.size(); ++k)
        {
            const float library = cutoff * std::exp2(exponents[k]);
            // Two NaNs count as a match, since their bit patterns may differ.
            if (bitsOf(powers[k]) != bitsOf(library) && ! (std::isnan(powers[k]) && std::isnan(library))
                && differing++ < 5)
                ADD_FAILURE() << kernel.name << std::hexfloat << " 2^" << exponents[k] << ": " << powers[k]
                              << ", library " << library;
        }
        EXPECT_EQ(differing, 0u) << kernel.name;
    }
}

// Voices whose modulation moves in every way it can: LFOs, envelopes in their attack, a release
// that ends the amplitude envelope within a batch, a mute glide, the filter on and off.
struct BatchCase
{
    const char* name;
    bool filter;
    bool lfos;
    bool releaseEarly;
    float mute;
    bool pitchMoves = true;   // else only the cutoff moves, and the step stays as it was
};

TEST(VoiceModulator, ManyAtOnceEqualsOneAtATime)
{
    const BatchCase cases[] = {
        { "LFOs and envelopes, filter on", true, true, false, 0.0f },
        { "only the cutoff moves", true, true, false, 0.0f, false },
        { "envelopes alone, filter off", false, false, false, 0.0f },
        { "released: the amplitude envelope ends", true, true, true, 0.0f },
        { "muting while the LFOs run", true, true, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        LayerSettings settings;
        settings.filter = c.filter ? 1.0f : 0.0f;
        settings.cutoff = 1200.0f;
        settings.reso = 0.3f;
        settings.pitchdepth = c.pitchMoves ? 3.0f : 0.0f;
        settings.filterdepth = -2.5f;
        settings.mute = c.mute;
        if (c.lfos)
        {
            settings.plfodepth = c.pitchMoves ? 0.7f : 0.0f;
            settings.plforate = 180.0f;
            settings.flfodepth = 2.0f;
            settings.flforate = 90.0f;
            settings.alfodepth = 0.6f;
            settings.alforate = 300.0f;
        }
        kestrune::test::NoteStart note;
        note.note = 67;
        note.velocity = 0.7f;
        note.amp = { 0.002f, 0.01f, 0.5f, 0.004f };
        note.pitch = { 0.003f, 0.02f, 0.2f, 0.01f };
        note.filter = { 0.001f, 0.01f, 0.6f, 0.01f };
        const double rate = 48000.0;
        kestrune::Voice voice;
        kestrune::test::startVoice(voice, kestrune::test::rampSample(1000, 44100.0), settings, note, rate);
        if (c.releaseEarly)
        {
            // Advances the amplitude envelope 400 samples before the release, so the release
            // starts mid-envelope.
            for (int n = 0; n < 400; ++n)
                voice.ampEnvelope.getNextSample();
            kestrune::releaseVoiceState(voice, rate, false, false, false, 0);
        }

        // Both modulators are built from the same voice, modulation and settings, and only their
        // calling pattern differs.
        const auto modulation = VoiceModulation::of(settings, voice.note, voice.velocity, 0.0f, 0.0f, rate);
        const VoiceModulator::Settings s { settings.ampdepth, settings.cutoff, StateVariableFilter::damping(settings.reso),
                                           rate, 1.0f / 240.0f, c.filter };
        VoiceModulator single(voice, modulation, s);
        VoiceModulator batched(voice, modulation, s);

        constexpr int batch = VoiceModulator::maxBatch;
        int samples = 0;
        for (int round = 0; round < 40 && samples < 1200; ++round)
        {
            float gains[batch], a1[batch], a2[batch], a3[batch];
            double steps[batch], octaves[batch];
            // Parsed as 1 + ((round * 7) % batch), so requests range from 1 to maxBatch and change
            // each round.
            const int wanted = 1 + round * 7 % batch;
            // The returned count is how many entries of each output array the comparison below
            // reads.
            const int taken = batched.nextMany(batched.state, batched.pitchEnvelope, batched.filterEnvelope,
                                               batched.ampEnvelope, wanted, c.releaseEarly,
                                               { gains, steps, a1, a2, a3, octaves });
            for (int k = 0; k < taken; ++k, ++samples)
            {
                ASSERT_TRUE(single.ampEnvelope.adsr.isActive()) << c.name;
                const float gain = single.next();
                // ASSERT_EQ compares floats exactly, so the batch must reproduce one-at-a-time
                // rounding.
                ASSERT_EQ(gains[k], gain) << c.name << ", sample " << samples;
                ASSERT_EQ(steps[k], single.state.step) << c.name << ", sample " << samples;
                if (c.filter)
                {
                    ASSERT_EQ(a1[k], single.state.coefficients.a1) << c.name << ", sample " << samples;
                    ASSERT_EQ(a2[k], single.state.coefficients.a2) << c.name << ", sample " << samples;
                    ASSERT_EQ(a3[k], single.state.coefficients.a3) << c.name << ", sample " << samples;
                }
            }
            // A short batch means the amplitude envelope ended inside it, and the one-at-a-time
            // modulator must agree.
            if (taken < wanted)
            {
                EXPECT_FALSE(single.ampEnvelope.adsr.isActive()) << c.name;
                break;
            }
        }
        // Only the released case ends, and every other voice must still sound after up to 1200
        // samples.
        EXPECT_EQ(c.releaseEarly, ! single.ampEnvelope.adsr.isActive()) << c.name;
        // Keeps the test from passing with too few compared samples.
        EXPECT_GT(samples, 100) << c.name;
    }
}
} // namespace
