/*
 * Checks, with Google Test, the parts of a voice's modulation: the LFO's triangle shape and phase
 * stepping, the stepped envelope's detection of a constant stretch, and the state variable
 * filter's coefficients, single steps and settled responses. It also checks the per-note amounts
 * that VoiceModulation::of derives from layer settings, key, velocity and wheels. Most checks
 * compare floats exactly, so each expected value is written in the same arithmetic and order as
 * the code under test. The filter tests pass state by reference, so each call's band and low
 * values carry into the next call.
 */
#include "engine/StateVariableFilter.h"
#include "engine/VoiceModulator.h"
#include "engine/VoiceLfo.h"
#include "engine/VoiceModulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kestrune::LayerSettings;
using kestrune::StateVariableFilter;
using kestrune::VoiceLfo;
using kestrune::VoiceModulation;

TEST(VoiceLfo, TriangleStartsAtItsLowestPoint)
{
    // The triangle starts at -1 and rises to +1 at phase 0.5, so it crosses 0 at 0.25 on the way
    // up and at 0.75 on the way down.
    EXPECT_EQ(VoiceLfo::triangle(0.0), -1.0);
    EXPECT_EQ(VoiceLfo::triangle(0.25), 0.0);
    EXPECT_EQ(VoiceLfo::triangle(0.5), 1.0);
    EXPECT_EQ(VoiceLfo::triangle(0.75), 0.0);
}

TEST(VoiceLfo, AdvanceRemovesTheWholePart)
{
    // Phases near 1 and increments of several whole cycles check that only the fractional part
    // survives, e.g. 0.9 + 1.5 = 2.4 leaves 0.4.
    for (double phase : { 0.0, 0.3, 0.9, 0.999999 })
        for (double increment : { 1e-5, 0.1, 0.7, 1.0, 1.5, 3.25, 1000.1 })
        {
            const double sum = phase + increment;
            EXPECT_EQ(VoiceLfo::advance(phase, increment), sum - std::floor(sum)) << phase << " + " << increment;
        }
}

TEST(VoiceLfo, AdvancingManyStepsAtOnceEqualsSteppingOneByOne)
{
    // LFO rates from the slowest to the fastest at the usual host rates, increments whose rounding
    // to a binade's grid is a tie, increments of a whole cycle or more, and phases on binade edges
    const double increments[] = { 0.01 / 192000.0, 0.1 / 44100.0, 5.0 / 48000.0, 7.3 / 96000.0, 30.0 / 44100.0,
                                  0x1p-20, 0x1p-53, 0x1p-54, 0x1p-55, 3.0 * 0x1p-54, 0.25, 0.3, 0.9999999, 1.0, 2.5 };
    // The values just below 0.5 and 1 sit on binade edges, where adding a tiny increment rounds
    // differently than elsewhere.
    const double phases[] = { 0.0, 0x1p-40, 1e-6, 0.1, 0.25, std::nextafter(0.5, 0.0), 0.5, 0.75, std::nextafter(1.0, 0.0) };
    for (const double increment : increments)
        for (const double start : phases)
        {
            double phase = start;
            int taken = 0;
            // The single-step phase carries over from one step count to the next, so each count is
            // compared against the running total from start rather than a fresh run.
            for (const int steps : { 1, 2, 7, 64, 511, 48000 })
            {
                while (taken < steps)
                {
                    phase = VoiceLfo::advance(phase, increment);
                    ++taken;
                }
                // Exact equality: advanceMany must reproduce every rounding of the repeated
                // advance, not just come close.
                EXPECT_EQ(VoiceLfo::advanceMany(start, increment, steps), phase)
                    << start << " + " << steps << " x " << increment;
            }
        }
}

TEST(SteppedEnvelope, FrozenExactlyWhenAStepChangesNothing)
{
    juce::ADSR adsr;
    adsr.setSampleRate(1000.0);
    // At 1000 Hz the 0.01 s attack is 10 samples, so after 15 samples the envelope is 5 samples
    // into its 20-sample decay.
    adsr.setParameters({ 0.01f, 0.02f, 0.5f, 0.01f });   // 10 samples up, 20 down to 0.5
    adsr.noteOn();
    EXPECT_FALSE(kestrune::SteppedEnvelope(adsr).constant);   // attack
    for (int n = 0; n < 15; ++n)
        adsr.getNextSample();
    EXPECT_FALSE(kestrune::SteppedEnvelope(adsr).constant);   // decay
    // After 35 samples in all (10 attack + 20 decay + 5), the envelope holds at its sustain level.
    for (int n = 0; n < 20; ++n)
        adsr.getNextSample();

    kestrune::SteppedEnvelope sustaining(adsr);
    EXPECT_TRUE(sustaining.constant);
    // A copy stepped alongside shows that next() gives what the real envelope would give, sample
    // by sample.
    juce::ADSR stepped = adsr;
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(sustaining.next(), stepped.getNextSample());
    EXPECT_EQ(sustaining.constantValue, 0.5f);

    adsr.noteOff();
    EXPECT_FALSE(kestrune::SteppedEnvelope(adsr).constant);   // release
    // Running the release out until the ADSR goes inactive leaves an idle envelope, which counts
    // as constant at 0.
    while (adsr.isActive())
        adsr.getNextSample();
    kestrune::SteppedEnvelope idle(adsr);
    EXPECT_TRUE(idle.constant);
    EXPECT_EQ(idle.next(), 0.0f);
}

TEST(StateVariableFilter, LeftAndRightTogetherAsEachAlone)
{
    const StateVariableFilter::Coefficients c { 0.3f, 0.7f, 0.25f, 0.06f };
    // Modes 1, 2 and 3 are low-pass, high-pass and band-pass, as the expected outputs in
    // OneStepOfEachMode show.
    for (int mode : { 1, 2, 3 })
    {
        float band[2] = { 0.1f, -0.2f };
        float low[2] = { 0.3f, 0.05f };
        // The Pair states and the per-side arrays start equal, so the stereo step must match each
        // side stepped alone, bit for bit, over all 50 samples.
        StateVariableFilter::Pair bandPair { band[0], band[1] };
        StateVariableFilter::Pair lowPair { low[0], low[1] };
        for (int n = 0; n < 50; ++n)
        {
            const float x[2] = { std::sin(0.3f * n), std::cos(0.7f * n) };
            const auto y = StateVariableFilter::processPair(mode, c, StateVariableFilter::Pair { x[0], x[1] }, bandPair, lowPair);
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ(y[side], StateVariableFilter::process(mode, c, x[side], band[side], low[side])) << mode << " " << n;
        }
    }
}

TEST(StateVariableFilter, DampingFromResonance)
{
    // Resonance 0 gives damping 2 and resonance 1 gives 0.1, so the band-pass peak 1 / k ranges
    // from 0.5 to 10.
    EXPECT_EQ(StateVariableFilter::damping(0.0f), 2.0f);
    EXPECT_NEAR(StateVariableFilter::damping(1.0f), 0.1f, 1e-6f);
}

TEST(StateVariableFilter, CutoffIsHeldBetween20HzAnd045TimesTheRate)
{
    // a1 falls as the warped frequency rises
    const auto g = [](float cutoff) { return -StateVariableFilter::coefficients(cutoff, 48000.0f, 2.0f).a1; };
    // Cutoffs below 20 Hz, including 0, give the 20 Hz coefficients; the top limit is 0.45 x 48000
    // = 21600, which also holds infinity.
    EXPECT_EQ(g(5.0f), g(20.0f));
    EXPECT_EQ(g(0.0f), g(20.0f));
    EXPECT_LT(g(20.0f), g(21.0f));
    EXPECT_EQ(g(30000.0f), g(21600.0f));
    EXPECT_EQ(g(INFINITY), g(21600.0f));
    EXPECT_GT(g(21600.0f), g(21500.0f));

    // the literal warping: g = tan(fc pi / rate), a1 = 1 / (g (g + k) + 1), a2 = g a1, a3 = g a2
    const float pi = 3.14159265358979323846f;
    const float gValue = std::tan(1000.0f * pi / 48000.0f);
    const auto c = StateVariableFilter::coefficients(1000.0f, 48000.0f, 0.5f);
    EXPECT_EQ(c.a1, 1.0f / (gValue * (gValue + 0.5f) + 1.0f));
    EXPECT_EQ(c.a2, gValue * c.a1);
    EXPECT_EQ(c.a3, gValue * c.a2);
    EXPECT_EQ(c.k, 0.5f);
}

TEST(StateVariableFilter, OneStepOfEachMode)
{
    const StateVariableFilter::Coefficients c { 0.5f, 0.8f, 0.2f, 0.05f };
    const float x = 1.0f;
    for (int mode : { 1, 2, 3, 7 })
    {
        float s1 = 0.25f;
        float s2 = -0.5f;
        const float out = StateVariableFilter::process(mode, c, x, s1, s2);
        // With k 0.5, a1 0.8, a2 0.2 and a3 0.05: d = 1.5, band = 0.5 and low = -0.375. The states
        // become 0.75 and -0.25, and the high-pass output is 1 - 0.25 + 0.375 = 1.125.
        const float d = x - -0.5f;
        const float band = 0.8f * 0.25f + 0.2f * d;
        const float low = -0.5f + 0.2f * 0.25f + 0.05f * d;
        EXPECT_EQ(s1, 2.0f * band - 0.25f);
        EXPECT_EQ(s2, 2.0f * low - -0.5f);
        // Mode 7 is not 1 or 2, so it takes the band-pass output, as mode 3 does.
        const float expected = mode == 1 ? low : mode == 2 ? x - 0.5f * band - low : band;
        EXPECT_EQ(out, expected) << mode;
    }
}

// Gain of a sine at the given frequency through the filter, after it has settled.
float sineGain(int mode, float cutoff, float resonance, float frequency)
{
    const float rate = 48000.0f;
    const auto c = StateVariableFilter::coefficients(cutoff, rate, StateVariableFilter::damping(resonance));
    float s1 = 0.0f;
    float s2 = 0.0f;
    float peak = 0.0f;
    // One second at 48 kHz; the peak is read only over the second half, so the start-up transient
    // is left out.
    for (int n = 0; n < 48000; ++n)
    {
        const float x = std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(n) / rate);
        const float y = StateVariableFilter::process(mode, c, x, s1, s2);
        if (n > 24000)
            peak = std::max(peak, std::abs(y));
    }
    return peak;
}

TEST(StateVariableFilter, ResponseOfEachMode)
{
    EXPECT_NEAR(sineGain(1, 1000.0f, 0.0f, 50.0f), 1.0f, 0.01f);    // low-pass passes lows
    EXPECT_LT(sineGain(1, 1000.0f, 0.0f, 10000.0f), 0.02f);          // 12 dB per octave above
    EXPECT_LT(sineGain(2, 1000.0f, 0.0f, 50.0f), 0.01f);             // high-pass blocks lows
    EXPECT_NEAR(sineGain(2, 1000.0f, 0.0f, 15000.0f), 1.0f, 0.02f);
    // At resonance 0 the damping is 2, which gives a peak of 1 / 2 = 0.5 at the cutoff.
    EXPECT_NEAR(sineGain(3, 1000.0f, 0.0f, 1000.0f), 0.5f, 0.01f);   // band-pass peak 1 / k
    EXPECT_NEAR(sineGain(3, 1000.0f, 1.0f, 1000.0f), 10.0f, 0.2f);   // resonance 1: k 0.1, no runaway
}

TEST(VoiceModulation, PitchAmounts)
{
    LayerSettings s;
    // The arguments after the settings are the key, velocity, mod wheel, pitch wheel and host
    // rate; with the default root, key 72 lies 12 semitones up.
    auto m = VoiceModulation::of(s, 72, 1.0f, 0.0f, 0.0f, 48000.0);
    EXPECT_EQ(m.keyOffset, 12.0f);
    EXPECT_EQ(m.basePitch, 12.0f);   // keytrack 100: an octave up

    s.keytrack = 0.0f;
    s.tune = -3.5f;
    m = VoiceModulation::of(s, 72, 1.0f, 0.0f, 1.0f, 48000.0);
    EXPECT_EQ(m.basePitch, -1.5f);   // tune plus two semitones of pitch wheel, no key

    s.keytrack = 50.0f;
    s.root = 64.0f;
    s.tune = 0.0f;
    m = VoiceModulation::of(s, 60, 1.0f, 0.0f, -0.5f, 48000.0);
    // Keytrack 50 at key 60 against root 64 gives -4 x 0.5 = -2; the pitch wheel at -0.5 of two
    // semitones adds -1.
    EXPECT_EQ(m.basePitch, -3.0f);

    s.pitchdepth = 12.0f;
    s.pitchvelo = 0.5f;
    m = VoiceModulation::of(s, 60, 0.5f, 0.0f, 0.0f, 48000.0);
    EXPECT_EQ(m.pitchEnvelopeDepth, 9.0f);   // 12 x (0.5 x 0.5 + 1 - 0.5)
}

TEST(VoiceModulation, FilterAmounts)
{
    LayerSettings s;
    s.fvelo = 2.0f;
    s.fkey = 0.5f;
    s.fwheel = -1.0f;
    s.filterdepth = 4.0f;
    s.filtervelo = 1.0f;
    s.filter = 2.0f;
    const auto m = VoiceModulation::of(s, 84, 0.25f, 0.5f, 0.0f, 48000.0);
    // This adds fvelo x (velocity - 1) = 2 x -0.75, fkey x 2 octaves above the root = 1, and
    // fwheel x mod wheel = -0.5, for a total of -1.
    EXPECT_EQ(m.filterOffset, 2.0f * -0.75f + 0.5f * 24.0f / 12.0f - 0.5f);
    // filtervelo 1 scales the depth of 4 fully by velocity 0.25, giving 1.
    EXPECT_EQ(m.filterEnvelopeDepth, 1.0f);
    EXPECT_EQ(m.filterMode, 2);
}

TEST(VoiceModulation, LfoRateAndDepth)
{
    LayerSettings s;
    s.plforate = 2.0f;
    s.plfokey = 1.0f;   // rate doubles per octave above the root
    s.plfodepth = 4.0f;
    s.plfovelo = 1.0f;
    s.plfowheel = 0.5f;
    s.alfodepth = 1.0f;
    const auto m = VoiceModulation::of(s, 72, 0.5f, 0.5f, 0.0f, 48000.0);
    // With plfokey 1, key 72 is an octave up and doubles the 2 Hz rate to 4 Hz; the per-sample
    // increment is therefore 4 / 48000.
    EXPECT_EQ(m.pitchLfo.increment, 4.0 / 48000.0);
    EXPECT_EQ(m.pitchLfo.depth, 4.0f * 0.5f * 0.75f);
    EXPECT_EQ(m.ampLfo.depth, 1.0f);
    // The filter LFO keeps its default 1 Hz rate and zero depth.
    EXPECT_EQ(m.filterLfo.increment, 1.0 / 48000.0);
    EXPECT_EQ(m.filterLfo.depth, 0.0f);
}

TEST(VoiceModulation, ConstantPowerPanAndLevel)
{
    LayerSettings s;
    s.level = 0.5f;
    s.ampvelo = 1.0f;
    s.pan = -1.0f;
    auto m = VoiceModulation::of(s, 60, 0.5f, 0.0f, 0.0f, 48000.0);
    // With ampvelo 1, the level 0.5 is scaled by velocity 0.5 to 0.25; hard-left pan puts all of
    // it on the left.
    EXPECT_EQ(m.levelGain, 0.25f);
    EXPECT_EQ(m.leftGain, 0.25f);
    EXPECT_EQ(m.rightGain, 0.0f);

    s.pan = 0.0f;
    s.ampvelo = 0.0f;
    m = VoiceModulation::of(s, 60, 0.5f, 0.0f, 0.0f, 48000.0);
    EXPECT_EQ(m.levelGain, 0.5f);
    // At centre pan, each side gets sqrt(0.5) of the level, which keeps the total power constant.
    EXPECT_EQ(m.leftGain, std::sqrt(0.5f) * 0.5f);
    EXPECT_EQ(m.rightGain, m.leftGain);

    s.mute = 1.0f;
    // Mute 1 sets only the target of 0; the glide toward it happens during rendering.
    EXPECT_EQ(VoiceModulation::of(s, 60, 1.0f, 0.0f, 0.0f, 48000.0).muteTarget, 0.0f);
}
} // namespace
