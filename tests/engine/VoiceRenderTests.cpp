#include "ReferenceRenderer.h"
#include "engine/ExactlyEqual.h"
#include "engine/SincResampler.h"
#include "engine/VoiceRenderer.h"
#include "support/TestVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using kestrune::LayerSettings;
using kestrune::test::NoteStart;
using kestrune::test::SamplePtr;
using kestrune::test::Voice;

// One voice rendered without a processor. The defaults make the output the read value itself:
// level 1 without velocity scaling, panned hard left (left gain 1), the amplitude envelope
// bypassed (depth 0), a host rate of 1000 Hz so that a frame of a 1000 Hz sample is a millisecond.
struct VoiceRun
{
    LayerSettings settings = unity();
    NoteStart note;
    double hostRate = 1000.0;
    float quality = 0.0f;
    float modWheel = 0.0f;
    float pitchWheel = 0.0f;
    SamplePtr sample = kestrune::test::rampSample(100, 1000.0);
    Voice voice;
    std::vector<float> left, right;
    bool alive = true;
    kestrune::test::ReferenceRenderer::SincSum referenceSum = kestrune::test::ReferenceRenderer::SincSum::running;

    static LayerSettings unity()
    {
        LayerSettings s;
        s.level = 1.0f;
        s.ampvelo = 0.0f;
        s.pan = -1.0f;
        s.ampdepth = 0.0f;
        return s;
    }

    void setLoop(int mode, float start, float end, float crossfadeMs)
    {
        settings.loop = 1.0f;
        settings.loopmode = static_cast<float>(mode);
        settings.start = start;
        settings.end = end;
        settings.crossfade = crossfadeMs;
    }

    void start()
    {
        note.highQuality = quality >= 0.5f;
        kestrune::test::startVoice(voice, sample, settings, note, hostRate);
    }

    std::optional<kestrune::InstructionSet> instructions;   // else the widest this processor has
    bool grouped = false;   // through a mixer's voice group rather than straight into the output
    std::unique_ptr<kestrune::VoiceMixer> mixer = std::make_unique<kestrune::VoiceMixer>();

    kestrune::RenderContext context() const
    {
        auto c = kestrune::RenderContext::of(hostRate, quality, KestruneSincResampler::instance());
        if (instructions)
            c.instructions = *instructions;
        return c;
    }

    // Renders count more samples in blocks of at most block; false once the voice has ended.
    bool render(int count, int block = 1 << 30)
    {
        for (bool first = true; alive && (count > 0 || first); first = false)
        {
            const int n = std::min(count, block);
            const size_t at = left.size();
            left.resize(at + static_cast<size_t>(n), 0.0f);
            right.resize(at + static_cast<size_t>(n), 0.0f);
            if (grouped)
            {
                mixer->begin(left.data() + at, right.data() + at, n);
                alive = mixer->add(voice, settings, modWheel, pitchWheel, context(), false);
                mixer->end();
            }
            else
                alive = kestrune::renderVoice(voice, settings, modWheel, pitchWheel, context(), left.data() + at,
                                              right.data() + at, n);
            count -= n;
        }
        return alive;
    }

    bool renderReference(int count, int block = 1 << 30)
    {
        for (bool first = true; alive && (count > 0 || first); first = false)
        {
            const int n = std::min(count, block);
            const size_t at = left.size();
            left.resize(at + static_cast<size_t>(n), 0.0f);
            right.resize(at + static_cast<size_t>(n), 0.0f);
            alive = kestrune::test::ReferenceRenderer::render(voice, settings, modWheel, pitchWheel, hostRate, quality,
                                                             KestruneSincResampler::instance(), left.data() + at,
                                                             right.data() + at, n, referenceSum);
            count -= n;
        }
        return alive;
    }

    // Renders one sample at a time until the voice ends or limit samples have passed; returns the
    // number of samples the voice played.
    int renderToEnd(int limit)
    {
        for (int n = 0; n < limit; ++n)
            if (! render(1))
                return n;
        return limit;
    }

    void release(bool exitLoop) { kestrune::test::releaseVoice(voice, settings, exitLoop, hostRate); }
};

SamplePtr constantSample(float value, int frames = 10000)
{
    return kestrune::test::makeSample(1, frames, 1000.0, [value](int, int) { return value; });
}

SamplePtr noiseSample(int channels, int frames, double rate, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> data(static_cast<size_t>(channels * frames));
    for (auto& v : data)
        v = value(random);
    return kestrune::test::makeSample(channels, frames, rate,
                                      [&data, frames](int c, int n) { return data[static_cast<size_t>(c * frames + n)]; });
}

// Positions read back from a 100-frame ramp (frame n holds n / 100): the loop spans frames 20 .. 59.
TEST(VoiceRender, LoopPositionsReadBackFromARamp)
{
    struct Check
    {
        int n;
        float value;
    };
    struct Case
    {
        const char* what;
        int mode;
        float start, end, crossfadeMs;
        bool loop, reverse;
        float playstart;
        double sampleRate;   // the read step is sampleRate / 1000
        std::vector<Check> checks;
        int endsAfter;       // samples played before the voice ends; 0: still playing at 200
    };
    const Case cases[] = {
        { "forward, no crossfade: 60 wraps to 20", 0, 0.2f, 0.6f, 0, true, false, 0, 1500,
          { { 39, 0.585f }, { 40, 0.20f }, { 41, 0.215f }, { 66, 0.59f }, { 67, 0.205f } }, 0 },
        // 10 ms of a 1500 Hz sample: xf = 15, zone 45 .. 59
        { "forward, crossfade 15: blend toward 20 .. 35, wrap to 35", 0, 0.2f, 0.6f, 10, true, false, 0, 1500,
          { { 29, 0.435f }, { 34, 0.6f * 0.51f + 0.4f * 0.26f }, { 40, 0.35f }, { 41, 0.365f } }, 0 },
        { "forward: the frame after 59 is 20", 0, 0.2f, 0.6f, 0, true, false, 0, 750,
          { { 79, 0.59f + (0.20f - 0.59f) * 0.25f }, { 80, 0.20f } }, 0 },
        { "alternate, no crossfade: turns at 60 and below 20", 1, 0.2f, 0.6f, 0, true, false, 0, 1500,
          { { 40, 0.59f }, { 41, 0.575f }, { 66, 0.20f }, { 67, 0.215f } }, 0 },
        // 4 ms: xf = 6, zone 53 .. 58, D = 33
        { "alternate, crossfade 6: turns at 59", 1, 0.2f, 0.6f, 4, true, false, 0, 1500,
          { { 35, 0.525f }, { 36, 0.54f * 5.0f / 6.0f + 0.58f / 6.0f }, { 39, 0.585f / 12.0f + 0.535f * 11.0f / 12.0f },
            { 40, 0.52f }, { 41, 0.505f } }, 0 },
        { "reverse, no crossfade: turns at 60, wraps below 20", 2, 0.2f, 0.6f, 0, true, false, 0, 1500,
          { { 40, 0.59f }, { 41, 0.575f }, { 67, 0.585f }, { 68, 0.57f } }, 0 },
        // xf = xt = 15: zones 44 .. 58 moving up, 20 .. 34 moving down
        { "reverse, crossfade 15: both zones", 2, 0.2f, 0.6f, 10, true, false, 0, 1500,
          { { 34, 0.51f * 8.0f / 15.0f + 0.52f * 7.0f / 15.0f }, { 39, 0.585f / 30.0f + 0.445f * 29.0f / 30.0f },
            { 40, 0.43f }, { 45, 0.355f }, { 46, 0.34f * 14.0f / 15.0f + 0.58f / 15.0f }, { 56, 0.44f } }, 0 },
        { "reversed playback, forward loop: loops downward", 0, 0.2f, 0.6f, 0, true, true, 0, 1500,
          { { 0, 0.99f }, { 26, 0.60f }, { 27, 0.585f }, { 53, 0.59f + (0.20f - 0.59f) * 0.5f }, { 54, 0.58f } }, 0 },
        { "reversed playback, loop off: ends below the play start", 0, 0.2f, 0.6f, 0, false, true, 0.2f, 1500,
          { { 0, 0.99f }, { 52, 0.21f } }, 53 },
        { "loop off: ends at the play end", 0, 0.2f, 0.6f, 0, false, false, 0, 1500, { { 66, 0.99f } }, 67 },
        { "started past the loop: plays to 100, enters at 20", 0, 0.2f, 0.6f, 0, true, false, 0.75f, 1500,
          { { 0, 0.75f }, { 16, 0.99f }, { 17, 0.205f } }, 0 },
        { "started past a reverse loop: enters at the loop end", 2, 0.2f, 0.6f, 0, true, false, 0.75f, 1500,
          { { 17, 0.585f }, { 18, 0.57f } }, 0 },
        { "loop end below start + 2: a 2-frame loop at 50", 0, 0.5f, 0.2f, 0, true, false, 0, 750,
          { { 67, 0.5025f }, { 69, 0.51f + (0.50f - 0.51f) * 0.75f }, { 70, 0.505f } }, 0 },
        { "a step larger than the loop lands inside it", 0, 0.2f, 0.6f, 0, true, false, 0, 45000,
          { { 1, 0.45f }, { 2, 0.50f }, { 3, 0.55f }, { 4, 0.20f } }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoiceRun run;
        run.sample = kestrune::test::rampSample(100, c.sampleRate);
        run.setLoop(c.mode, c.start, c.end, c.crossfadeMs);
        run.settings.loop = c.loop ? 1.0f : 0.0f;
        run.settings.reverse = c.reverse ? 1.0f : 0.0f;
        run.settings.playstart = c.playstart;
        run.start();
        const int played = run.renderToEnd(200);
        EXPECT_EQ(played, c.endsAfter == 0 ? 200 : c.endsAfter);
        for (const auto& check : c.checks)
            EXPECT_NEAR(run.left[static_cast<size_t>(check.n)], check.value, 2e-6f) << "sample " << check.n;
        EXPECT_TRUE(std::all_of(run.right.begin(), run.right.end(), [](float v) { return kestrune::exactlyEqual(v, 0.0f); }));
    }
}

// The loop exit's course, sample by sample, with the release fade of ampdepth 0 tracked alongside.
TEST(VoiceRender, ExitLoopOnReleaseInEachMode)
{
    struct Case
    {
        const char* what;
        int mode;
        float crossfadeMs;
        int releaseAt;         // samples rendered before the release
        int fadeStartsAt;      // first sample of the exit crossfade
        double exitPosition;   // where the continuing playback starts
        int exitDirection;
        int endsAfter;
    };
    const Case cases[] = {
        // up from 0 at 1.5: 59 at sample 66, then the exit runs 59, 60.5, 62, 63.5, 65 and takes
        // over at 66.5 on sample 71; it ends past 100 on sample 94
        { "forward: at once", 0, 0, 66, 66, 59.0, 1, 94 },
        // in the zone 50 .. 59 at sample 36: waits for the wrap at sample 40 (60 -> 30)
        { "forward, inside the crossfade zone 45 .. 59: at the wrap", 0, 10, 36, 40, 35.0, 1, 84 },
        // moving down since the turn at 60 (sample 40); turns up at sample 67 (21.5)
        { "alternate: once it moves in the playback direction", 1, 0, 45, 67, 21.5, 1, 120 },
        // reverse loop moving down since sample 40: at once, downward; ends below 0
        { "reverse: at once, downward", 2, 0, 45, 45, 51.5, -1, 80 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoiceRun run;
        run.sample = kestrune::test::rampSample(100, 1500.0);
        run.setLoop(c.mode, 0.2f, 0.6f, c.crossfadeMs);
        run.note.amp.release = 10.0f;
        run.start();
        ASSERT_TRUE(run.render(c.releaseAt));
        run.release(true);
        EXPECT_TRUE(run.voice.exitRequested);
        EXPECT_EQ(run.voice.exitDirection, c.exitDirection);

        for (int n = c.releaseAt; n < c.fadeStartsAt; ++n)
        {
            ASSERT_TRUE(run.render(1));
            EXPECT_FALSE(run.voice.exitFading) << n;
        }
        ASSERT_TRUE(run.render(1));
        EXPECT_TRUE(run.voice.exitFading);
        EXPECT_FALSE(run.voice.exitRequested);
        EXPECT_EQ(run.voice.exitPosition, c.exitPosition + 1.5 * c.exitDirection);

        // 5 ms at 1000 Hz: five samples of crossfade, then the voice plays on from the exit point
        ASSERT_TRUE(run.render(4));
        EXPECT_FALSE(run.voice.exited);
        ASSERT_TRUE(run.render(1));
        EXPECT_TRUE(run.voice.exited);
        EXPECT_EQ(run.voice.direction, c.exitDirection);
        EXPECT_EQ(run.voice.position, c.exitPosition + 9.0 * c.exitDirection);

        const int played = c.fadeStartsAt + 6 + run.renderToEnd(400);
        EXPECT_EQ(played, c.endsAfter);
    }
}

TEST(VoiceRender, ExitCrossfadeBlendsTheLoopIntoTheContinuingPlayback)
{
    VoiceRun run;
    run.sample = kestrune::test::rampSample(100, 1500.0);
    run.setLoop(0, 0.2f, 0.6f, 0);
    run.note.amp.release = 10.0f;
    run.start();
    run.render(66);
    run.release(true);
    run.render(7);

    // main: 59, 20.5 (wrapped), 22, 23.5, 25; exit: 59, 60.5, 62, 63.5, 65; then 66.5 alone
    const float fade[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f };
    const double main[] = { 59.0, 20.5, 22.0, 23.5, 25.0, 66.5, 68.0 };
    const double exit[] = { 59.0, 60.5, 62.0, 63.5, 65.0, 66.5, 68.0 };
    float releaseFade = 1.0f;
    for (int k = 0; k < 7; ++k)
    {
        releaseFade = std::max(releaseFade - run.voice.releaseFadeStep, 0.0f);
        const float a = static_cast<float>(main[k] / 100.0);
        const float b = static_cast<float>(exit[k] / 100.0);
        const float mixed = k < 5 ? a + (b - a) * fade[k] : a;
        EXPECT_NEAR(run.left[static_cast<size_t>(66 + k)], mixed * releaseFade, 2e-6f) << k;
    }
}

// A voice on a 100-frame ramp that starts at 75, past its loop from 20 to 60.
void startPastTheLoop(VoiceRun& run, int loopMode, double sampleRate)
{
    run.sample = kestrune::test::rampSample(100, sampleRate);
    run.setLoop(loopMode, 0.2f, 0.6f, 0);
    run.settings.playstart = 0.75f;
    run.start();
    EXPECT_TRUE(run.voice.startedPastLoop);
}

TEST(VoiceRender, StartedPastTheLoopWithAnExitRequestEndsAtThePlayEnd)
{
    // reverse loop: the exit runs downward, so it cannot start before the loop is entered
    VoiceRun run;
    startPastTheLoop(run, 2, 1500.0);
    run.render(3);
    run.release(true);
    EXPECT_EQ(run.voice.exitDirection, -1);
    EXPECT_EQ(3 + run.renderToEnd(100), 17);   // 75 + 1.5 x 17 reaches 100
}

TEST(VoiceRender, LoopOffForgetsAStartPastTheLoop)
{
    // Started past a forward loop at 75, the loop is switched off for a while, then on again
    // before the play end: the voice no longer plays on to the end first, it wraps at the loop end
    // as any voice does.
    const auto positionsWith = [](bool reference, int block) {
        VoiceRun run;
        startPastTheLoop(run, 0, 1000.0);
        const auto go = [&](int n) { return reference ? run.renderReference(n, block) : run.render(n, block); };
        go(4);
        run.settings.loop = 0.0f;
        go(4);
        run.settings.loop = 1.0f;
        go(40);
        return run.left;
    };
    const auto reference = positionsWith(true, 1);
    EXPECT_FLOAT_EQ(reference[8], 0.43f);   // frame 83 wraps to 20 + (83 - 60) instead of playing on to 100
    for (const int block : { 1, 4, 64 })
        EXPECT_EQ(positionsWith(false, block), reference) << block;
}

TEST(VoiceRender, ReverseFollowsTheSwitchLiveUntilAnExit)
{
    VoiceRun run;
    run.sample = kestrune::test::rampSample(100, 1000.0);
    run.start();
    run.render(10);   // 0 .. 9
    run.settings.reverse = 1.0f;
    run.render(3);    // 10, 9, 8
    EXPECT_EQ(run.voice.playDirection, -1);
    EXPECT_NEAR(run.left[10], 0.10f, 1e-6f);
    EXPECT_NEAR(run.left[12], 0.08f, 1e-6f);

    // a zero-length call follows the switch too
    run.settings.reverse = 0.0f;
    run.render(0);
    EXPECT_EQ(run.voice.playDirection, 1);
}

TEST(VoiceRender, PitchFromKeyTuneAndWheel)
{
    struct Case
    {
        const char* what;
        int note;
        float keytrack, tune, wheel;
        double step;
    };
    const Case cases[] = {
        { "root key: the sample's own speed", 60, 100, 0, 0, 1.0 },
        { "an octave above the root: twice the speed", 72, 100, 0, 0, 2.0 },
        { "keytrack 0: every note at the sample's pitch", 84, 0, 0, 0, 1.0 },
        { "keytrack 0 still takes the tune", 84, 0, 12, 0, 2.0 },
        { "pitch wheel up: two semitones", 60, 100, 0, 1, std::exp2(2.0 / 12.0) },
        { "pitch wheel down", 60, 100, 0, -1, std::exp2(-2.0 / 12.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoiceRun run;
        run.sample = kestrune::test::rampSample(1000, 1000.0);
        run.note.note = c.note;
        run.settings.keytrack = c.keytrack;
        run.settings.tune = c.tune;
        run.pitchWheel = c.wheel;
        run.start();
        run.render(10);
        EXPECT_NEAR(run.voice.position, 10.0 * c.step, 1e-12);
    }

    // the wheel reaches a sounding voice at once
    VoiceRun run;
    run.sample = kestrune::test::rampSample(1000, 1000.0);
    run.start();
    run.render(10);
    run.pitchWheel = 1.0f;
    run.render(10);
    EXPECT_NEAR(run.voice.position, 10.0 + 10.0 * std::exp2(2.0 / 12.0), 1e-12);
}

TEST(VoiceRender, MuteGlidesOver5ms)
{
    VoiceRun run;
    run.sample = constantSample(1.0f);
    run.start();
    run.render(10);
    run.settings.mute = 1.0f;
    run.render(6);
    run.settings.mute = 0.0f;
    run.render(2);
    const float expected[] = { 0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f, 0.2f, 0.4f };
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(run.left[static_cast<size_t>(10 + k)], expected[k], 1e-6f) << k;
    EXPECT_EQ(run.left[9], 1.0f);

    VoiceRun muted;   // a voice started on a muted layer is silent from its first sample
    muted.sample = constantSample(1.0f);
    muted.settings.mute = 1.0f;
    muted.start();
    muted.render(20);
    EXPECT_TRUE(std::all_of(muted.left.begin(), muted.left.end(), [](float v) { return kestrune::exactlyEqual(v, 0.0f); }));
}

TEST(VoiceRender, AmpDepthZeroFadesLinearlyOverTheRelease)
{
    VoiceRun run;
    run.sample = constantSample(1.0f, 5000);
    run.note.amp.release = 2.0f;
    run.start();
    run.render(10);
    run.release(false);
    const int played = run.renderToEnd(3000);
    EXPECT_NEAR(played, 2000, 2);   // the amplitude envelope's 2 s release ends the voice
    for (int k : { 0, 499, 999, 1499 })
        EXPECT_NEAR(run.left[static_cast<size_t>(10 + k)], 1.0f - (k + 1) / 2000.0f, 1e-4f) << k;
}

TEST(VoiceRender, AmplitudeEnvelopeDepth)
{
    // depth 1: the envelope alone; depth 0.25: a quarter envelope over three quarters full level
    for (float depth : { 1.0f, 0.25f })
    {
        VoiceRun run;
        run.sample = constantSample(1.0f);
        run.settings.ampdepth = depth;
        run.note.amp = { 0.01f, 0.2f, 0.5f, 0.3f };   // 10 samples of attack, then decay to 0.5
        run.start();
        run.render(400);
        const float envelopeAt4 = 0.5f;   // 5 of 10 attack steps
        EXPECT_NEAR(run.left[4], (1.0f - depth) + envelopeAt4 * depth, 1e-5f);
        EXPECT_NEAR(run.left[399], (1.0f - depth) + 0.5f * depth, 1e-5f);
        EXPECT_NEAR(run.voice.shownLevel, (1.0f - depth) + 0.5f * depth, 1e-5f);
    }
}

TEST(VoiceRender, AmplitudeLfoAtDepthOneSwingsBetween0And2)
{
    VoiceRun run;
    run.sample = constantSample(1.0f);
    run.settings.alfodepth = 1.0f;
    run.settings.alforate = 10.0f;   // 100 samples per cycle at 1000 Hz
    run.start();
    run.render(200);
    EXPECT_EQ(run.left[0], 0.0f);    // starts at its lowest point
    EXPECT_NEAR(run.left[25], 1.0f, 1e-5f);
    EXPECT_NEAR(run.left[50], 2.0f, 1e-5f);
    EXPECT_NEAR(run.left[100], 0.0f, 1e-5f);
    EXPECT_EQ(*std::max_element(run.left.begin(), run.left.end()), run.left[50]);
}

TEST(VoiceRender, ConstantPowerPan)
{
    for (float pan : { -1.0f, 0.0f, 0.5f, 1.0f })
    {
        VoiceRun run;
        run.sample = constantSample(1.0f);
        run.settings.pan = pan;
        run.settings.level = 0.5f;
        run.start();
        run.render(4);
        EXPECT_FLOAT_EQ(run.left[3], std::sqrt((1.0f - pan) * 0.5f) * 0.5f) << pan;
        EXPECT_FLOAT_EQ(run.right[3], std::sqrt((1.0f + pan) * 0.5f) * 0.5f) << pan;
    }
}

TEST(VoiceRender, MonoSampleFeedsBothSidesAndStereoKeepsThemApart)
{
    VoiceRun mono;
    mono.sample = noiseSample(1, 2000, 1000.0, 3);
    mono.settings.pan = 0.0f;
    mono.settings.filter = 1.0f;
    mono.settings.cutoff = 100.0f;
    mono.start();
    mono.render(500);
    EXPECT_EQ(mono.left, mono.right);

    VoiceRun stereo;
    stereo.sample = noiseSample(2, 2000, 1000.0, 3);
    stereo.settings.pan = 0.0f;
    stereo.start();
    stereo.render(500);
    EXPECT_NE(stereo.left, stereo.right);
}

TEST(VoiceRender, QualitySwitchGlidesOver10ms)
{
    const auto renderWith = [](float startQuality, float target) {
        VoiceRun run;
        run.sample = noiseSample(1, 4000, 1300.0, 11);
        run.settings.pan = 0.0f;
        run.quality = startQuality;
        run.start();
        run.quality = target;
        run.render(40);
        return run;
    };
    const auto linear = renderWith(0.0f, 0.0f);
    const auto sinc = renderWith(1.0f, 1.0f);
    const auto up = renderWith(0.0f, 1.0f);
    const auto down = renderWith(1.0f, 0.0f);
    EXPECT_EQ(up.voice.qualityMix, 1.0f);
    EXPECT_EQ(down.voice.qualityMix, 0.0f);
    for (int n = 0; n < 40; ++n)
    {
        const float share = std::min(0.1f * static_cast<float>(n + 1), 1.0f);
        const float l = linear.left[static_cast<size_t>(n)];
        const float s = sinc.left[static_cast<size_t>(n)];
        EXPECT_NEAR(up.left[static_cast<size_t>(n)], l + (s - l) * share, 1e-5f) << n;
        EXPECT_NEAR(down.left[static_cast<size_t>(n)], l + (s - l) * (1.0f - share), 1e-5f) << n;
    }
    EXPECT_GT(std::abs(linear.left[20] - sinc.left[20]), 1e-3f);
}

TEST(VoiceRender, FilterCutoffIsHeldAt20HzAnd045TimesTheRate)
{
    const auto renderWith = [](float cutoff, float envelopeDepth) {
        VoiceRun run;
        run.sample = noiseSample(1, 4000, 1000.0, 5);
        run.settings.filter = 1.0f;
        run.settings.cutoff = cutoff;
        run.settings.filterdepth = envelopeDepth;
        run.start();
        run.render(300);
        return run.left;
    };
    EXPECT_EQ(renderWith(20.0f, -8.0f), renderWith(20.0f, 0.0f));   // never below 20 Hz
    EXPECT_EQ(renderWith(20000.0f, 0.0f), renderWith(450.0f, 0.0f));   // 0.45 x 1000 Hz
    EXPECT_NE(renderWith(400.0f, 0.0f), renderWith(450.0f, 0.0f));
}

TEST(VoiceRender, DisplayValuesOfTheLastSample)
{
    VoiceRun run;
    run.sample = kestrune::test::rampSample(100, 1500.0);
    run.setLoop(0, 0.2f, 0.6f, 10);
    run.start();
    run.render(35);   // last sample at 51: in the zone 45 .. 59 (xf 15), partner 26, weight 0.4
    EXPECT_FLOAT_EQ(run.voice.shownPosition, 0.51f);
    EXPECT_FLOAT_EQ(run.voice.shownCrossfadePosition, 0.26f);
    EXPECT_FLOAT_EQ(run.voice.shownCrossfadeMix, 0.4f);
    EXPECT_FLOAT_EQ(run.voice.shownLevel, 1.0f);
    run.render(10);   // wrapped at 60 to 35: 41, outside any zone
    EXPECT_FLOAT_EQ(run.voice.shownPosition, 0.41f);
    EXPECT_EQ(run.voice.shownCrossfadeMix, 0.0f);

    run.release(true);   // the exit starts at 42.5 and shows the continuing position and its weight
    run.render(3);
    EXPECT_FLOAT_EQ(run.voice.shownPosition, 0.455f);
    EXPECT_FLOAT_EQ(run.voice.shownCrossfadePosition, 0.455f);
    EXPECT_FLOAT_EQ(run.voice.shownCrossfadeMix, 0.4f);
}

// A random but reproducible configuration that exercises most of the renderer.
struct Scenario
{
    LayerSettings settings;
    NoteStart note;
    float quality;
    SamplePtr sample;
    int releaseAt;
    bool exitLoop;
};

Scenario randomScenario(unsigned seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Scenario s;
    auto& p = s.settings;
    p.loop = chance(0.8) ? 1.0f : 0.0f;
    p.loopmode = static_cast<float>(random() % 3);
    p.start = uniform(0.0f, 0.6f);
    p.end = chance(0.1) ? p.start : uniform(p.start, 1.0f);
    p.playstart = chance(0.5) ? 0.0f : uniform(0.0f, 0.9f);
    p.playend = chance(0.5) ? 1.0f : uniform(0.1f, 1.0f);
    p.crossfade = chance(0.3) ? 0.0f : std::floor(uniform(0.0f, 300.0f));
    p.reverse = chance(0.3) ? 1.0f : 0.0f;
    p.tune = chance(0.5) ? 0.0f : std::round(uniform(-24.0f, 24.0f) * 100.0f) / 100.0f;
    p.pan = uniform(-1.0f, 1.0f);
    p.filter = static_cast<float>(random() % 4);
    p.cutoff = uniform(20.0f, 20000.0f);
    p.reso = uniform(0.0f, 1.0f);
    p.fvelo = uniform(-4.0f, 4.0f);
    p.fkey = uniform(-2.0f, 2.0f);
    p.fwheel = uniform(-4.0f, 4.0f);
    p.ampdepth = chance(0.5) ? 1.0f : uniform(0.0f, 1.0f);
    p.pitchdepth = chance(0.5) ? 0.0f : uniform(-48.0f, 48.0f);
    p.filterdepth = chance(0.5) ? 0.0f : uniform(-8.0f, 8.0f);
    p.plfodepth = chance(0.5) ? 0.0f : uniform(0.0f, 24.0f);
    p.plforate = uniform(0.05f, 20.0f);
    p.flfodepth = chance(0.5) ? 0.0f : uniform(0.0f, 8.0f);
    p.flforate = uniform(0.05f, 20.0f);
    p.alfodepth = chance(0.5) ? 0.0f : uniform(0.0f, 1.0f);
    p.alforate = uniform(0.05f, 20.0f);
    p.plfokey = uniform(-2.0f, 2.0f);
    s.note.note = 36 + static_cast<int>(random() % 48);
    s.note.velocity = uniform(0.05f, 1.0f);
    s.note.amp = { uniform(0.001f, 0.05f), uniform(0.001f, 0.5f), uniform(0.0f, 1.0f), uniform(0.005f, 0.2f) };
    s.note.pitch = { uniform(0.001f, 0.05f), uniform(0.001f, 0.5f), uniform(0.0f, 1.0f), uniform(0.005f, 0.2f) };
    s.note.filter = { uniform(0.001f, 0.05f), uniform(0.001f, 0.5f), uniform(0.0f, 1.0f), uniform(0.005f, 0.2f) };
    s.quality = chance(0.5) ? 1.0f : 0.0f;
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
    s.sample = noiseSample(chance(0.5) ? 1 : 2, 2000 + static_cast<int>(random() % 20000), rates[random() % 4], seed);
    s.releaseAt = 512 * static_cast<int>(1 + random() % 8);
    s.exitLoop = chance(0.6);
    return s;
}

// Renders a scenario: blocks of the given size with a release, a quality switch and a reverse
// toggle at block boundaries that all block sizes share.
std::pair<std::vector<float>, std::vector<float>> renderScenario(
    const Scenario& s, int block, bool reference, bool switchQuality = true,
    kestrune::test::ReferenceRenderer::SincSum referenceSum = kestrune::test::ReferenceRenderer::SincSum::running,
    std::optional<kestrune::InstructionSet> instructions = std::nullopt, bool grouped = false)
{
    VoiceRun run;
    run.referenceSum = referenceSum;
    run.instructions = instructions;
    run.grouped = grouped;
    run.hostRate = 44100.0;
    run.sample = s.sample;
    run.settings = s.settings;
    run.note = s.note;
    run.quality = s.quality;
    run.start();
    const auto go = [&](int n) { return reference ? run.renderReference(n, block) : run.render(n, block); };
    go(s.releaseAt / 2);
    if (switchQuality)
        run.quality = 1.0f - run.quality;
    go(s.releaseAt / 2);
    run.release(s.exitLoop);
    go(512);
    run.settings.reverse = 1.0f - run.settings.reverse;
    go(2048);
    run.left.resize(static_cast<size_t>(s.releaseAt + 2560), 0.0f);
    run.right.resize(run.left.size(), 0.0f);
    return { run.left, run.right };
}

TEST(VoiceRender, FastQualityMatchesTheLiteralReferenceExactly)
{
    for (unsigned seed = 1; seed <= 160; ++seed)
    {
        auto s = randomScenario(seed);
        s.quality = 0.0f;
        const auto engine = renderScenario(s, 64, false, false);
        const auto reference = renderScenario(s, 64, true, false);
        ASSERT_EQ(engine.first.size(), reference.first.size());
        size_t firstDifference = engine.first.size();
        for (size_t n = 0; n < engine.first.size(); ++n)
            if (! kestrune::exactlyEqual(engine.first[n], reference.first[n])
                || ! kestrune::exactlyEqual(engine.second[n], reference.second[n]))
            {
                firstDifference = n;
                break;
            }
        EXPECT_EQ(firstDifference, engine.first.size()) << "seed " << seed;
    }
}

TEST(VoiceRender, HighQualityMatchesTheLiteralReferenceWithinRounding)
{
    // The sinc sums add 48 products in another order; each read differs from the running sum by
    // at most 48 x FLT_EPSILON x the sum of |c x|, under 1e-5 for values within +-1. The filter's
    // resonant peak (gain up to 1 / 0.1) and the LFO gain (up to 2) can raise that to 2e-4 in the
    // worst case; these scenarios stay below 1e-6.
    for (unsigned seed = 1; seed <= 80; ++seed)
    {
        const auto s = randomScenario(seed + 1000);
        const auto engine = renderScenario(s, 128, false);
        const auto reference = renderScenario(s, 128, true);
        float worst = 0.0f;
        for (size_t n = 0; n < engine.first.size(); ++n)
            worst = std::max({ worst, std::abs(engine.first[n] - reference.first[n]),
                               std::abs(engine.second[n] - reference.second[n]) });
        EXPECT_LT(worst, 2e-4f) << "seed " << seed;
    }
}

TEST(VoiceRender, HighQualityMatchesTheReferenceExactlyWhenBothSumAsTheKernels)
{
    // Summed in the kernels' order, every sinc read, and so every output sample, is the same float:
    // whichever of the engine's paths (sample by sample, or the short paths over a stretch) took it.
    using SincSum = kestrune::test::ReferenceRenderer::SincSum;
    for (unsigned seed = 1; seed <= 80; ++seed)
    {
        auto s = randomScenario(seed + 1000);
        s.quality = 1.0f;
        for (const int block : { 1, 128 })
            EXPECT_EQ(renderScenario(s, block, false), renderScenario(s, 128, true, true, SincSum::asTheKernels))
                << "seed " << seed << ", block " << block;
    }
}

TEST(VoiceRender, EveryInstructionSetRendersThePlainSamples)
{
    // The short paths are built for each instruction set a processor may have, for voices going
    // straight into the output and through a voice group.
    using kestrune::InstructionSet;
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        auto s = randomScenario(seed + 4000);
        if (seed % 2 == 0)
        {
            // nothing moves the step, the cutoff or the gain: the fixed short path
            s.settings.plfodepth = s.settings.flfodepth = s.settings.alfodepth = 0.0f;
            s.settings.pitchdepth = s.settings.filterdepth = 0.0f;
            s.note.amp = { 0.001f, 0.001f, 0.7f, 0.05f };   // soon at its sustain level
        }
        for (const int block : { 1, 128 })
        {
            const auto plain = renderScenario(s, block, false, true, {}, InstructionSet::plain);
            for (const auto set : kestrune::supportedInstructionSets())
                for (const bool grouped : { false, true })
                    EXPECT_EQ(renderScenario(s, block, false, true, {}, set, grouped), plain)
                        << "seed " << seed << ", block " << block << ", set " << static_cast<int>(set)
                        << (grouped ? ", grouped" : "");
        }
    }
}

TEST(VoiceRender, OutputDoesNotDependOnTheBlockSize)
{
    for (unsigned seed = 1; seed <= 24; ++seed)
    {
        const auto s = randomScenario(seed + 2000);
        const auto one = renderScenario(s, 1, false);
        EXPECT_EQ(renderScenario(s, 64, false), one) << "seed " << seed;
        EXPECT_EQ(renderScenario(s, 512, false), one) << "seed " << seed;
        EXPECT_EQ(renderScenario(s, 2000, false), one) << "seed " << seed;   // beyond one stretch
    }
}

// Voices rendered together through the mixer's voice groups against the same voices each
// rendered alone straight into the output: every lane keeps to its own voice, and the output adds
// the voices' samples in their order, left then right of each voice where both sides share one
// buffer.
TEST(VoiceRender, VoicesMixedTogetherEqualVoicesRenderedAlone)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        // 1 to 11 voices: full groups, a part-filled last group, voices that end mid-stretch
        const int count = 1 + static_cast<int>(seed * 5 % 11);
        const double rate = 44100.0;
        const int total = 6000;
        std::vector<Scenario> scenarios;
        std::vector<Voice> started(static_cast<size_t>(count));
        for (int v = 0; v < count; ++v)
        {
            scenarios.push_back(randomScenario(seed * 100 + static_cast<unsigned>(v) + 3000));
            auto& s = scenarios.back();
            s.note.highQuality = s.quality >= 0.5f;
            kestrune::test::startVoice(started[static_cast<size_t>(v)], s.sample, s.settings, s.note, rate);
        }
        const auto context = [&](size_t v) {
            return kestrune::RenderContext::of(rate, scenarios[v].quality, KestruneSincResampler::instance());
        };
        // the same blocks, and the release at the same moment, for every rendering; voices[k] is
        // the voice of scenario first + k
        const auto blocks = [&](const std::function<void(int, int)>& render, std::vector<Voice>& voices, size_t first) {
            bool released = false;
            for (int start = 0, block = 1; start < total; start += block, block = block * 7 % 509 + 1)
            {
                if (start > 2000 && ! released)
                {
                    released = true;
                    for (size_t k = 0; k < voices.size(); ++k)
                        kestrune::test::releaseVoice(voices[k], scenarios[first + k].settings,
                                                     scenarios[first + k].exitLoop, rate);
                }
                render(start, std::min(block, total - start));
            }
        };

        // each voice alone, into its own buffers
        std::vector<std::vector<float>> aloneLeft, aloneRight;
        for (size_t v = 0; v < started.size(); ++v)
        {
            std::vector<Voice> one { started[v] };
            std::vector<float> left(total), right(total);
            bool alive = true;
            blocks([&](int start, int n) {
                if (alive)
                    alive = kestrune::renderVoice(one[0], scenarios[v].settings, 0.3f, -0.2f, context(v),
                                                  left.data() + start, right.data() + start, n);
            }, one, v);
            aloneLeft.push_back(left);
            aloneRight.push_back(right);
        }

        for (const auto set : kestrune::supportedInstructionSets())
            for (const bool monoOutput : { false, true })
            {
                const auto contextWith = [&](size_t v) {
                    auto c = context(v);
                    c.instructions = set;
                    return c;
                };
                auto voices = started;
                std::vector<bool> alive(voices.size(), true);
                std::vector<float> left(total), right(total);
                auto mixer = std::make_unique<kestrune::VoiceMixer>();
                blocks([&](int start, int n) {
                    mixer->begin(left.data() + start, monoOutput ? left.data() + start : right.data() + start, n);
                    for (size_t v = 0; v < voices.size(); ++v)
                        if (alive[v])
                        {
                            const bool last = std::find(alive.begin() + static_cast<long>(v) + 1, alive.end(), true)
                                              == alive.end();
                            alive[v] = mixer->add(voices[v], scenarios[v].settings, 0.3f, -0.2f, contextWith(v), last);
                        }
                    mixer->end();
                }, voices, 0);

                std::vector<float> expectedLeft(total), expectedRight(total);
                for (size_t v = 0; v < voices.size(); ++v)
                    for (size_t n = 0; n < total; ++n)
                    {
                        expectedLeft[n] += aloneLeft[v][n];
                        (monoOutput ? expectedLeft : expectedRight)[n] += aloneRight[v][n];
                    }
                const auto what = "seed " + std::to_string(seed) + (monoOutput ? ", one output buffer" : "") + ", set "
                                  + std::to_string(static_cast<int>(set));
                EXPECT_EQ(left, expectedLeft) << what;
                EXPECT_EQ(right, expectedRight) << what;
            }
    }
}
} // namespace
