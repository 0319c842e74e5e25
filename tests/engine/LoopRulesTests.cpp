/*
 * Exercises the loop engine on one fixture: LoopRegion::of turns a layer's normalised loop, play
 * range, mode and crossfade into frame bounds. applyLoopRules then moves a LoopCursor against that
 * region and reports moved, wrapped or ended. crossfadePartner gives a second read position and
 * weight inside a crossfade zone, and linearNeighbour and TapWindow choose which frames
 * interpolation reads near the seam and the sample edges. Unless a test overrides them, expected
 * positions assume L0 = 20, L1 = 60 and a crossfade in milliseconds equal to frames.
 */
#include "engine/LoopRules.h"
#include "engine/SampleTaps.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kestrune::alternateLoop;
using kestrune::CrossfadePartner;
using kestrune::forwardLoop;
using kestrune::LayerSettings;
using kestrune::LoopCursor;
using kestrune::LoopRegion;
using kestrune::LoopStep;
using kestrune::reverseLoop;

// A 100-frame sample at 1000 Hz (one frame per millisecond of crossfade) with a loop over
// frames 20 .. 59.
LayerSettings loopSettings(int mode, float crossfadeMs)
{
    // Start and end are fractions of the sample length, so 0.2 and 0.6 of 100 frames give loop
    // frames 20 and 60.
    LayerSettings s;
    s.loop = 1.0f;
    s.start = 0.2f;
    s.end = 0.6f;
    s.loopmode = static_cast<float>(mode);
    s.crossfade = crossfadeMs;
    return s;
}

LoopRegion region(int mode, float crossfadeMs, int playDirection = 1)
{
    // The direction always defaults to 1 here, so the rule tests express a reversed voice only
    // through the cursor's direction.
    return LoopRegion::of(loopSettings(mode, crossfadeMs), 100, 1000.0, playDirection);
}

TEST(LoopRegion, DerivesLoopAndCrossfadeLengths)
{
    struct Case
    {
        const char* what;
        float start, end, crossfadeMs;
        int mode, playDirection;
        int l0, l1, len, xf, xt, effectiveMode;
    };
    // Each row gives settings, then expected loop start and end, length, crossfade xf, turn
    // crossfade xt and the mode after mirroring. For example, 30 ms is 30 frames, which forward
    // mode cuts to len / 2 = 20 for xf, while alternate cuts it to (40 - 1) / 2 = 19. An end of
    // 0.2 under a start of 0.5 is raised to 50 + 2 = 52, and a play direction of -1 swaps forward
    // and reverse but keeps alternate.
    const Case cases[] = {
        { "plain forward loop", 0.2f, 0.6f, 10, 0, 1, 20, 60, 40, 10, 10, forwardLoop },
        { "crossfade cut to half the loop", 0.2f, 0.6f, 30, 0, 1, 20, 60, 40, 20, 19, forwardLoop },
        { "alternate: cut to (len - 1) / 2", 0.2f, 0.6f, 30, 1, 1, 20, 60, 40, 19, 19, alternateLoop },
        { "odd length alternate", 0.2f, 0.61f, 30, 1, 1, 20, 61, 41, 20, 20, alternateLoop },
        { "end below start + 2: a 2-frame loop", 0.5f, 0.2f, 5, 0, 1, 50, 52, 2, 1, 0, forwardLoop },
        { "2-frame alternate loop has no crossfade", 0.5f, 0.2f, 5, 1, 1, 50, 52, 2, 0, 0, alternateLoop },
        { "loop start held 2 below the play end", 0.995f, 1.0f, 0, 0, 1, 98, 100, 2, 0, 0, forwardLoop },
        { "reversed: forward loop mirrors to reverse", 0.2f, 0.6f, 30, 0, -1, 20, 60, 40, 20, 19, reverseLoop },
        { "reversed: reverse loop mirrors to forward", 0.2f, 0.6f, 30, 2, -1, 20, 60, 40, 20, 19, forwardLoop },
        { "reversed: alternate stays alternate", 0.2f, 0.6f, 30, 1, -1, 20, 60, 40, 19, 19, alternateLoop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto s = loopSettings(c.mode, c.crossfadeMs);
        s.start = c.start;
        s.end = c.end;
        const auto r = LoopRegion::of(s, 100, 1000.0, c.playDirection);
        EXPECT_EQ(r.start, c.l0);
        EXPECT_EQ(r.end, c.l1);
        EXPECT_EQ(r.length, c.len);
        EXPECT_EQ(r.crossfade, c.xf);
        EXPECT_EQ(r.turnCrossfade, c.xt);
        EXPECT_EQ(r.mode, c.effectiveMode);
        EXPECT_TRUE(r.on);
    }
}

TEST(LoopRegion, ClampsToThePlayRange)
{
    auto s = loopSettings(forwardLoop, 0);
    // Play start 0.3 and play end 0.5 give frames 30 and 50, and the loop end at 0.9 (frame 90) is
    // held to the play end. The loop start of 20 stays below the play start.
    s.playstart = 0.3f;
    s.playend = 0.5f;
    s.end = 0.9f;
    auto r = LoopRegion::of(s, 100, 1000.0, 1);
    EXPECT_EQ(r.playStart, 30);
    EXPECT_EQ(r.playEnd, 50);
    EXPECT_EQ(r.start, 20);
    EXPECT_EQ(r.end, 50);   // at most the play end

    // A play end of 0 is raised to play start + 2 = 32, and the loop end is held to it.
    s.playend = 0.0f;   // play end below play start + 2
    r = LoopRegion::of(s, 100, 1000.0, 1);
    EXPECT_EQ(r.playEnd, 32);
    EXPECT_EQ(r.start, 20);
    EXPECT_EQ(r.end, 32);

    // A loop value of 0.49 turns the region off, where 1.0 turned it on.
    s.loop = 0.49f;
    EXPECT_FALSE(LoopRegion::of(s, 100, 1000.0, 1).on);
}

// One applyLoopRules case: the cursor before the call, whether an exit was requested, and the
// expected step with the cursor's position and direction afterwards.
struct RuleCase
{
    const char* what;
    int mode;
    float crossfadeMs;
    double position;
    int direction;
    bool looped, startedPastLoop, exitRequested;
    LoopStep step;
    double newPosition;
    int newDirection;
};

void checkRules(const std::vector<RuleCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = region(c.mode, c.crossfadeMs);
        LoopCursor cursor { c.position, c.direction, c.looped, c.startedPastLoop };
        const auto step = kestrune::applyLoopRules(r, cursor, c.exitRequested);
        EXPECT_EQ(step, c.step);
        // An ended voice has no position to check, so rows expecting ended carry unchecked zeros.
        if (step == LoopStep::ended)
            continue;
        EXPECT_DOUBLE_EQ(cursor.position, c.newPosition);
        EXPECT_EQ(cursor.direction, c.newDirection);
        // A wrap sets looped and a moved step leaves it as it was.
        EXPECT_EQ(cursor.looped, c.looped || step == LoopStep::wrapped);
        // A wrap always clears startedPastLoop, since the voice is now inside the loop.
        EXPECT_FALSE(cursor.startedPastLoop && step == LoopStep::wrapped);
    }
}

// L0 = 20, L1 = 60, len = 40 throughout; xf and xt are given by the crossfade in frames.
TEST(LoopRules, ForwardLoop)
{
    const auto moved = LoopStep::moved;
    const auto wrapped = LoopStep::wrapped;
    // Forward wraps reduce the overshoot past L1 modulo len - xf and add it to L0 + xf. At 100.25
    // with xf 10 the overshoot is 40.25, and 40.25 mod 30 = 10.25 gives 30 + 10.25 = 40.25. A
    // voice moving down turns up at L0 the same way, to L0 + xt plus its distance below L0.
    checkRules({
        { "before the end", forwardLoop, 0, 59.5, 1, false, false, false, moved, 59.5, 1 },
        { "wrap by the overshoot", forwardLoop, 0, 60.5, 1, false, false, false, wrapped, 20.5, 1 },
        { "exactly at the end", forwardLoop, 0, 60.0, 1, false, false, false, wrapped, 20.0, 1 },
        { "step larger than the loop", forwardLoop, 0, 250.0, 1, true, false, false, wrapped, 50.0, 1 },
        { "xf 10 lands past the crossfade", forwardLoop, 10, 60.5, 1, true, false, false, wrapped, 30.5, 1 },
        { "xf 10, overshoot modulo len - xf", forwardLoop, 10, 100.25, 1, true, false, false, wrapped, 40.25, 1 },
        { "before the loop moving up", forwardLoop, 10, 5.0, 1, false, false, false, moved, 5.0, 1 },
        { "looped: direction forced up", forwardLoop, 0, 30.0, -1, true, false, false, moved, 30.0, 1 },
        { "reversed voice, xt 10, turns at L0", forwardLoop, 10, 19.5, -1, false, false, false, wrapped, 30.5, 1 },
        { "reversed voice, xt 10, exactly L0", forwardLoop, 10, 20.0, -1, false, false, false, wrapped, 30.0, 1 },
        { "reversed voice, xt 0, at L0 moves on", forwardLoop, 0, 20.0, -1, false, false, false, moved, 20.0, -1 },
        { "reversed voice, xt 0, below L0", forwardLoop, 0, 19.5, -1, false, false, false, wrapped, 20.5, 1 },
        { "reversed voice above the loop", forwardLoop, 10, 80.0, -1, false, false, false, moved, 80.0, -1 },
    });
}

TEST(LoopRules, AlternateLoop)
{
    const auto moved = LoopStep::moved;
    // With xf 5 the voice turns down at L1 - 1 = 59 and up at L0 = 20, and each turn skips xf
    // frames. From -16 the voice is 36 below L0: it turns up to 25 and uses 34 of that reaching
    // 59, then turns down and lands 2 below 59 - 5, at 52.
    const auto wrapped = LoopStep::wrapped;
    // xf 5: D = (L1 - 1) - L0 - xf = 34
    checkRules({
        { "xf 0, inside", alternateLoop, 0, 59.5, 1, false, false, false, moved, 59.5, 1 },
        { "xf 0, turn down at L1", alternateLoop, 0, 60.5, 1, false, false, false, wrapped, 58.5, -1 },
        { "xf 0, turn up below L0", alternateLoop, 0, 19.5, -1, true, false, false, wrapped, 20.5, 1 },
        { "xf 0, L0 itself is inside", alternateLoop, 0, 20.0, -1, true, false, false, moved, 20.0, -1 },
        { "xf 5, turn at L1 - 1", alternateLoop, 5, 59.5, 1, false, false, false, wrapped, 53.5, -1 },
        { "xf 5, overshoot past a second turn", alternateLoop, 5, 94.5, 1, true, false, false, wrapped, 26.5, 1 },
        { "xf 5, turn up at L0", alternateLoop, 5, 19.5, -1, true, false, false, wrapped, 25.5, 1 },
        { "xf 5, exactly L0", alternateLoop, 5, 20.0, -1, true, false, false, wrapped, 25.0, 1 },
        { "xf 5, far below: folds back down", alternateLoop, 5, -16.0, -1, true, false, false, wrapped, 52.0, -1 },
    });
}

TEST(LoopRules, ReverseLoop)
{
    const auto moved = LoopStep::moved;
    const auto wrapped = LoopStep::wrapped;
    // A voice moving up turns down once at the top and then keeps wrapping downward. With xt 10,
    // 94 is 35 past 59, and one wrap of len - xt = 30 leaves 5, landing at 59 - 10 - 5 = 44. Below
    // L0 it lands under L1 - xf by its distance below L0, so 19.5 goes to 49.5 with xf 10.
    checkRules({
        { "xt 0, first turn at L1", reverseLoop, 0, 60.5, 1, false, false, false, wrapped, 58.5, -1 },
        { "xt 10, first turn at L1 - 1", reverseLoop, 10, 59.25, 1, false, false, false, wrapped, 48.75, -1 },
        { "xt 10, overshoot", reverseLoop, 10, 94.0, 1, false, false, false, wrapped, 44.0, -1 },
        { "xt 10, brought back into the loop", reverseLoop, 10, 88.5, 1, false, false, false, wrapped, 49.5, -1 },
        { "moving down inside", reverseLoop, 0, 20.0, -1, true, false, false, moved, 20.0, -1 },
        { "xf 0, wrap below L0", reverseLoop, 0, 19.5, -1, true, false, false, wrapped, 59.5, -1 },
        { "xf 0, whole loop below: L0", reverseLoop, 0, -20.0, -1, true, false, false, wrapped, 20.0, -1 },
        { "xf 10, wrap lands below L1 - xf", reverseLoop, 10, 19.5, -1, true, false, false, wrapped, 49.5, -1 },
    });
}

TEST(LoopRules, StartedPastTheLoop)
{
    const auto moved = LoopStep::moved;
    const auto wrapped = LoopStep::wrapped;
    // A voice that started past the loop plays to the play end at 100 before entering, without
    // skipping the crossfade. At 141 the overshoot is 41, and 41 mod len 40 = 1 lands it at L0 + 1
    // = 21. A reverse loop enters going down from L1 - 1, so 100.5 lands at 58.5.
    const auto ended = LoopStep::ended;
    // play end 100: a voice past the loop plays to 100 first
    checkRules({
        { "plays on to the play end", forwardLoop, 10, 99.5, 1, false, true, false, moved, 99.5, 1 },
        { "forward: enters at L0", forwardLoop, 10, 100.5, 1, false, true, false, wrapped, 20.5, 1 },
        { "forward: overshoot modulo len", forwardLoop, 10, 141.0, 1, false, true, false, wrapped, 21.0, 1 },
        { "alternate: enters at L0", alternateLoop, 10, 100.5, 1, false, true, false, wrapped, 20.5, 1 },
        { "reverse: enters at the loop end", reverseLoop, 10, 100.5, 1, false, true, false, wrapped, 58.5, -1 },
        { "reverse: below L0 plus len", reverseLoop, 10, 139.5, 1, false, true, false, wrapped, 59.5, -1 },
        { "exit requested: ends at the play end", forwardLoop, 10, 100.0, 1, false, true, true, ended, 0, 0 },
    });
}

TEST(LoopRules, ZeroLengthCrossfadeNeverMakesAZone)
{
    // With crossfade 0, no tested mode, direction or position inside the loop yields an active
    // partner.
    for (int mode : { forwardLoop, alternateLoop, reverseLoop })
        for (int direction : { 1, -1 })
            for (double p : { 20.0, 25.0, 55.0, 59.5 })
                EXPECT_FALSE(kestrune::crossfadePartner(region(mode, 0), p, direction).active);
}

TEST(LoopRules, CrossfadePartners)
{
    struct Case
    {
        const char* what;
        int mode;
        double position;
        int direction;
        bool active;
        double partner;
        float weight;
    };
    // xf = xt = 10
    const Case cases[] = {
        { "forward up: zone 50 .. 59", forwardLoop, 55.0, 1, true, 25.0, 0.5f },
        { "forward up: zone start", forwardLoop, 50.0, 1, true, 20.0, 0.0f },
        { "forward up: just before the zone", forwardLoop, 49.9, 1, false, 0, 0 },
        { "forward up: lower zone is not crossfaded", forwardLoop, 25.0, 1, false, 0, 0 },
        { "forward down: zone 20 .. 29", forwardLoop, 22.0, -1, true, 28.0, 0.8f },
        { "forward down: at L0", forwardLoop, 20.0, -1, true, 30.0, 1.0f },
        { "alternate up: zone 49 .. 58", alternateLoop, 54.0, 1, true, 54.0, 0.5f },
        { "alternate up: L1 - 1 is past the zone", alternateLoop, 59.0, 1, false, 0, 0 },
        { "alternate down: zone 20 .. 29", alternateLoop, 25.0, -1, true, 25.0, 0.5f },
        { "reverse up: zone 49 .. 58", reverseLoop, 51.0, 1, true, 57.0, 0.2f },
        { "reverse down: zone 20 .. 29", reverseLoop, 24.0, -1, true, 53.0, 0.6f },
        { "reverse down: upper zone is not crossfaded", reverseLoop, 55.0, -1, false, 0, 0 },
        { "below the loop", reverseLoop, 19.0, -1, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Moving up in forward mode, the zone is L1 - xf .. L1 - 1 and the partner sits 40 - 10 =
        // 30 frames earlier. So 55 pairs with 25 at weight (55 - 50) / 10 = 0.5. Moving down, the
        // zone is L0 .. L0 + xt - 1, and 22 pairs with 20 + 10 - 2 = 28 at weight 1 - 2 / 10 =
        // 0.8.
        const CrossfadePartner partner = kestrune::crossfadePartner(region(c.mode, 10), c.position, c.direction);
        EXPECT_EQ(partner.active, c.active);
        if (! c.active)
            continue;
        EXPECT_DOUBLE_EQ(partner.position, c.partner);
        EXPECT_FLOAT_EQ(partner.weight, c.weight);
    }
}

TEST(SampleTaps, LinearNeighbourAtTheLoopSeam)
{
    struct Case
    {
        const char* what;
        int mode, i, direction;
        bool looping, looped;
        int j;
    };
    const Case cases[] = {
        { "inside the loop", forwardLoop, 40, 1, true, false, 41 },
        { "forward up, last loop frame: loop start", forwardLoop, 59, 1, true, false, 20 },
        { "forward, not looping: next frame", forwardLoop, 59, 1, false, false, 60 },
        { "reverse down after looping: loop start", reverseLoop, 59, -1, true, true, 20 },
        { "reverse down before looping: next frame", reverseLoop, 59, -1, true, false, 60 },
        { "reverse up: the same frame", reverseLoop, 59, 1, true, false, 59 },
        { "alternate: next frame", alternateLoop, 59, 1, true, true, 60 },
        { "last sample frame: clamped", forwardLoop, 99, 1, false, false, 99 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // linearNeighbour picks the frame interpolated with frame i. At loop frame 59, a looping
        // forward voice pairs with L0 = 20 and a non-looping one with 60. A reverse loop moving up
        // pairs 59 with itself, and frame 99 stays 99.
        EXPECT_EQ(kestrune::linearNeighbour(region(c.mode, 0), c.i, 100, c.looping, c.direction, c.looped), c.j);
    }
}

TEST(SampleTaps, FoldsByWrapOrReflectionThenClamps)
{
    // foldAbove wraps indices at or past loopEnd back by loopLength, and foldBelow does the same
    // below loopStart. reflect mirrors instead of wrapping, and anything left outside is clamped
    // to lower .. upper. With the 4-frame loop 20 .. 23, 28 wraps to 20 and 19 wraps to 23.
    kestrune::TapWindow w;
    w.loopStart = 20;
    w.loopEnd = 24;
    w.loopLength = 4;
    w.lower = 10;
    w.upper = 90;

    w.foldAbove = true;
    const int wrapped[] = { 20, 21, 22, 23, 20, 21, 22, 23, 20 };
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(w.frameFor(20 + k), wrapped[k]) << k;
    EXPECT_EQ(w.frameFor(15), 15);   // below the loop without foldBelow
    EXPECT_EQ(w.frameFor(5), 10);    // clamped to lower

    w.foldBelow = true;
    EXPECT_EQ(w.frameFor(19), 23);
    EXPECT_EQ(w.frameFor(16), 20);

    w.reflect = true;   // period 2 (len - 1) = 6: 20 21 22 23 22 21 | 20 ...
    const int reflected[] = { 20, 21, 22, 23, 22, 21, 20, 21, 22 };
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(w.frameFor(20 + k), reflected[k]) << k;
    // Reflection below the loop mirrors about 20, so 19 and 18 read 21 and 22.
    EXPECT_EQ(w.frameFor(19), 21);
    EXPECT_EQ(w.frameFor(18), 22);

    kestrune::TapWindow plain;
    plain.lower = 5;
    plain.upper = 50;
    EXPECT_EQ(plain.frameFor(-3), 5);
    EXPECT_EQ(plain.frameFor(70), 50);
    // Taps 5 .. 50 all lie in 5 .. 50, while taps 4 .. 49 and 6 .. 51 each leave it.
    EXPECT_TRUE(plain.isIdentity(5, 46));
    EXPECT_FALSE(plain.isIdentity(4, 46));
    EXPECT_FALSE(plain.isIdentity(6, 46));

    plain.lower = 60;   // a lowered play end below the lowest frame: reads stay in the sample
    EXPECT_EQ(plain.frameFor(55), 50);
}

TEST(SampleTaps, ClampedGatherReadsWhatEachTapMapsTo)
{
    // Each frame holds its own index, so a gathered value shows which frame was read.
    float frames[100];
    for (int i = 0; i < 100; ++i)
        frames[i] = static_cast<float>(i);
    struct Case
    {
        int first, lower, upper;
    };
    const Case cases[] = {
        { 10, 5, 90 },   // all inside
        { -23, 0, 90 },  // a voice's first read: taps before the sample's start
        { -5, 3, 20 },   // clamped at both ends
        { 60, 5, 40 },   // all above
        { -40, 0, 90 },  // all below
        { 0, 60, 50 },   // lower above upper: upper wins
    };
    for (const auto& c : cases)
    {
        kestrune::TapWindow w;
        w.lower = c.lower;
        w.upper = c.upper;
        // The check confirms no folding applies to these 48 taps before gatherClamped is compared
        // with frameFor, tap by tap.
        ASSERT_TRUE(w.onlyClamps(c.first, 48));
        float taps[48];
        w.gatherClamped(frames, c.first, 48, taps);
        for (int k = 0; k < 48; ++k)
            EXPECT_EQ(taps[k], frames[w.frameFor(c.first + k)]) << c.first << " " << k;
    }
}
} // namespace
