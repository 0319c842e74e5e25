#include "engine/VoiceRenderer.h"

#include "engine/ExactlyEqual.h"
#include "engine/LoopRules.h"
#include "engine/PositionSteps.h"
#include "engine/SampleTaps.h"
#include "engine/SincResampler.h"
#include "engine/StateVariableFilter.h"
#include "engine/VoiceModulation.h"
#include "engine/VoiceModulator.h"
#include "engine/VoiceOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#if defined(__GNUC__)
#define KESTRUNE_NOINLINE __attribute__((noinline))
#else
#define KESTRUNE_NOINLINE
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRUNE_X86_PATHS 1
#else
#define KESTRUNE_X86_PATHS 0
#endif

namespace kestrune
{
namespace
{
using BandChoice = KestruneSincResampler::BandChoice;

float rampStep(double sampleRate, double seconds) noexcept
{
    const double length = seconds * sampleRate;
    return length <= 1.0 ? 1.0f : static_cast<float>(1.0 / length);
}

struct Stereo
{
    float left;
    float right;
};

KESTRUNE_ALWAYS_INLINE Stereo mix(Stereo from, Stereo to, float amount) noexcept
{
    return { from.left + (to.left - from.left) * amount, from.right + (to.right - from.right) * amount };
}

// (1 - w) x main + w x partner, the loop crossfade.
KESTRUNE_ALWAYS_INLINE Stereo crossfade(Stereo main, Stereo partner, float w) noexcept
{
    return { (1.0f - w) * main.left + w * partner.left, (1.0f - w) * main.right + w * partner.right };
}

// The sample's frames as read for the left and right output; a mono sample feeds both.
struct Frames
{
    const float* left;
    const float* right;
    bool mono;
    int count;

    KESTRUNE_ALWAYS_INLINE Stereo linear(int i, int j, float f) const noexcept
    {
        const float l = left[i] + (left[j] - left[i]) * f;
        return { l, mono ? l : right[i] + (right[j] - right[i]) * f };
    }

    // A read at a position without loop neighbours: frames (int) q and (int) q + 1, clamped.
    Stereo linearAt(double q) const noexcept
    {
        const int i = static_cast<int>(q);
        return linear(std::min(i, count - 1), std::min(i + 1, count - 1), static_cast<float>(q - i));
    }

    Stereo sinc(const KestruneSincResampler& table, int i, float f, BandChoice band, const TapWindow& window) const noexcept
    {
        constexpr int taps = KestruneSincResampler::taps;
        const int first = i - sincTapsBeforePoint;
        if (window.isIdentity(first, taps))
        {
            const auto sums = table.read(f, band, left + first, mono ? nullptr : right + first);
            return { sums.left, mono ? sums.left : sums.right };
        }

        alignas(32) float l[taps];
        alignas(32) float r[taps];
        if (window.onlyClamps(first, taps))
        {
            window.gatherClamped(left, first, taps, l);
            if (! mono)
                window.gatherClamped(right, first, taps, r);
        }
        else
            for (int k = 0; k < taps; ++k)
            {
                const int frame = window.frameFor(first + k);
                l[k] = left[frame];
                r[k] = right[frame];
            }
        const auto sums = table.read(f, band, l, mono ? nullptr : r);
        return { sums.left, mono ? sums.left : sums.right };
    }
};

// The sinc kernel's band for the read rate, chosen again only when the rate changes.
struct BandCache
{
    double rate = std::numeric_limits<double>::quiet_NaN();
    BandChoice band { 0, 0.0f };

    KESTRUNE_ALWAYS_INLINE BandChoice operator()(double newRate) noexcept
    {
        if (! exactlyEqual(newRate, rate))
        {
            rate = newRate;
            band = KestruneSincResampler::chooseBand(newRate);
        }
        return band;
    }
};

// What the short path needs besides the modulator: the stretch of positions it may run over,
// chosen so that there the sinc taps (if any) read the frames i - 23 .. i + 24 as they are.
struct SteadyRead
{
    double low;
    double high;
    int direction;
    bool ampAlwaysActive;   // the amplitude envelope is frozen and not idle
    float qualityMix;
    int origin = 0;         // the frame the read frames begin at (a window of them near an edge)
};

// The short paths (see VoicePass::loop) render samples n .. stop - 1, for as long as the position
// stays in [low, high) and the amplitude envelope is active, and return the first sample they did
// not render. They are kept out of line so that their few variables get the registers.
//
// fixedRun: the read step, the cutoff and the gain do not change (no LFO, no moving envelope, no
// release), so the modulation only moves the LFO phases and the envelopes on.
template <bool Sinc, typename Out>
KESTRUNE_ALWAYS_INLINE int fixedRunSteps(VoiceModulator& modulator, double& position, BandCache& bands,
                                         const SteadyRead& read, const Frames& frames,
                                         const KestruneSincResampler* table, Out& output, int n, int stop) noexcept
{
    Out out = output;   // a local copy, which the stores into the output cannot reach, stays in registers
    const VoiceModulator& m = modulator;
    VoiceModulator::State s = modulator.state;
    SteppedEnvelope pitchEnvelope = modulator.pitchEnvelope;
    SteppedEnvelope filterEnvelope = modulator.filterEnvelope;
    const SteppedEnvelope& ampEnvelope = modulator.ampEnvelope;
    const Frames fr = frames;
    double p = position;
    const double low = read.low;
    const double high = read.high;
    const bool checkAmp = ! read.ampAlwaysActive;
    [[maybe_unused]] const float qualityMix = read.qualityMix;
    const bool sinc = Sinc && read.qualityMix > 0.0f;
    const int origin = Sinc ? read.origin : 0;

    const int start = n;

    // What next() gives at every sample when nothing in it moves.
    const float gain = (m.oneMinusAmpDepth * s.releaseFade + ampEnvelope.constantValue * m.ampDepth) * s.muteGain;
    const double step = read.direction * s.step;
    const float* const rightFrames = fr.mono ? nullptr : fr.right;

    if constexpr (Sinc)
    {
        // Nothing of the sample's state moves but the position, so the sinc reads of a stretch of
        // samples are taken in one call; then the samples go out in order as below.
        constexpr int batch = 64;
        if (sinc && ! (checkAmp && ! ampEnvelope.adsr.isActive()))
        {
            alignas(32) double positions[batch + 1];
            alignas(32) float fractions[batch];
            alignas(32) int firsts[batch];
            alignas(32) float sumsLeft[batch];
            alignas(32) float sumsRight[batch];
            const BandChoice band = bands(std::abs(s.step));
            const auto inside = [&](int k) { return ! (positions[k] < low || positions[k] >= high); };
            while (n < stop)
            {
                // The positions first, a chain of additions alone; the frames and fractions from
                // them in a loop that vectorises.
                const int limit = std::min(batch, stop - n);
                double q = p;
                if (const double added = addedInBinade(p, step, limit); ! std::isnan(added))
                {
                    for (int k = 0; k <= limit; ++k)
                        positions[k] = p + static_cast<double>(k) * added;
                }
                else
                {
                    for (int k = 0; k < limit; ++k)
                    {
                        positions[k] = q;
                        q = q + step;
                    }
                    positions[limit] = q;
                }

                // The positions move one way at a fixed step, so those inside [low, high) are one
                // run, from the first on when it is inside; usually all of them.
                int count = 0;
                if (inside(0))
                {
                    count = limit;
                    if (! inside(limit - 1))
                    {
                        int lastIn = 0, firstOut = limit - 1;
                        while (firstOut - lastIn > 1)
                        {
                            const int middle = (lastIn + firstOut) / 2;
                            (inside(middle) ? lastIn : firstOut) = middle;
                        }
                        count = firstOut;
                    }
                }
                if (count == 0)
                    break;
                q = positions[count];
                for (int k = 0; k < count; ++k)
                {
                    const int i = static_cast<int>(positions[k]);
                    fractions[k] = static_cast<float>(positions[k] - i);
                    firsts[k] = i - origin - sincTapsBeforePoint;
                }
                table->readMany(count, fractions, firsts, band, fr.left, rightFrames, sumsLeft, sumsRight);
                for (int k = 0; k < count; ++k)
                {
                    const int i = firsts[k] + sincTapsBeforePoint;
                    Stereo value = fr.linear(i, i + 1, fractions[k]);
                    value = mix(value, { sumsLeft[k], fr.mono ? sumsLeft[k] : sumsRight[k] }, qualityMix);
                    out.put(n + k, value.left, value.right, gain);
                }
                n += count;
                p = q;
            }
        }
    }

    for (; n < stop; ++n)
    {
        if (p < low || p >= high)
            break;
        if (checkAmp && ! ampEnvelope.adsr.isActive())
            break;

        const int whole = static_cast<int>(p);
        const float f = static_cast<float>(p - whole);
        const int i = whole - origin;
        Stereo value = fr.linear(i, i + 1, f);
        if constexpr (Sinc)
        {
            if (sinc)
            {
                const int first = i - sincTapsBeforePoint;
                const auto sums = table->read(f, bands(std::abs(s.step)), fr.left + first,
                                              rightFrames == nullptr ? nullptr : rightFrames + first);
                value = mix(value, { sums.left, fr.mono ? sums.left : sums.right }, qualityMix);
            }
        }
        out.put(n, value.left, value.right, gain);
        p = p + step;
    }

    // The LFO phases and the envelopes move on as many steps as the loop ran.
    const int steps = n - start;
    s.pitchPhase = VoiceLfo::advanceMany(s.pitchPhase, m.mod.pitchLfo.increment, steps);
    s.filterPhase = VoiceLfo::advanceMany(s.filterPhase, m.mod.filterLfo.increment, steps);
    s.ampPhase = VoiceLfo::advanceMany(s.ampPhase, m.mod.ampLfo.increment, steps);
    if (! pitchEnvelope.constant)
        for (int k = 0; k < steps; ++k)
            pitchEnvelope.adsr.getNextSample();
    if (! filterEnvelope.constant)
        for (int k = 0; k < steps; ++k)
            filterEnvelope.adsr.getNextSample();
    if (steps > 0)
        s.amplitude = gain;

    modulator.state = s;
    modulator.pitchEnvelope = pitchEnvelope;
    modulator.filterEnvelope = filterEnvelope;
    output = out;
    position = p;
    return n;
}

// modulatedRun: the step, the cutoff or the gain move from sample to sample. Each stretch of up to
// VoiceModulator::maxBatch samples goes in passes: the modulation of every sample, then the
// positions, then the sinc reads and the linear reads. The powers and tangents of the first pass do not wait on one another
// there, so they overlap; the values are those of the samples taken one by one.
template <bool Filter, bool Sinc, typename Out>
KESTRUNE_ALWAYS_INLINE int modulatedRunSteps(VoiceModulator& modulator, double& position, BandCache& bands,
                                             const SteadyRead& read, const Frames& frames,
                                             const KestruneSincResampler* table, Out& output, int n,
                                             int stop) noexcept
{
    Out out = output;   // a local copy, which the stores into the output cannot reach, stays in registers
    constexpr int batch = VoiceModulator::maxBatch;
    const VoiceModulator& m = modulator;
    BandCache cache = bands;
    const Frames fr = frames;
    double p = position;
    const double low = read.low;
    const double high = read.high;
    const double direction = read.direction;
    const bool checkAmp = ! read.ampAlwaysActive;
    [[maybe_unused]] const float qualityMix = read.qualityMix;
    const bool sinc = Sinc && read.qualityMix > 0.0f;
    const int origin = Sinc ? read.origin : 0;
    const float* const rightFrames = fr.mono ? nullptr : fr.right;
    const float damping = m.damping;
    const bool cutoffMoves = m.cutoffMoves;

    alignas(32) float gains[batch];
    alignas(32) double steps[batch];
    alignas(32) double octaves[batch];
    const double log2Increment = sinc && m.pitchMoves ? std::log2(std::abs(m.increment)) : 0.0;
    alignas(32) float a1[batch];
    alignas(32) float a2[batch];
    alignas(32) float a3[batch];
    alignas(32) float fractions[batch];
    alignas(32) int firsts[batch];
    BandChoice band[batch];
    alignas(32) float sumsLeft[batch];
    alignas(32) float sumsRight[batch];

    while (n < stop)
    {
        const int wanted = std::min(batch, stop - n);

        VoiceModulator::State s = modulator.state;
        SteppedEnvelope pitchEnvelope = modulator.pitchEnvelope;
        SteppedEnvelope filterEnvelope = modulator.filterEnvelope;
        SteppedEnvelope ampEnvelope = modulator.ampEnvelope;
        const int modulated = m.nextMany(s, pitchEnvelope, filterEnvelope, ampEnvelope, wanted, checkAmp,
                                         { gains, steps, a1, a2, a3, octaves });

        int count = 0;
        double q = p;
        for (; count < modulated && ! (q < low || q >= high); ++count)
        {
            const int i = static_cast<int>(q);
            fractions[count] = static_cast<float>(q - i);
            firsts[count] = i - origin - sincTapsBeforePoint;
            q = q + direction * steps[count];
        }
        if (sinc)
        {
            if (m.pitchMoves)
                table->chooseBands(count, octaves, steps, log2Increment, band);
            else
                for (int k = 0; k < count; ++k)
                    band[k] = cache(std::abs(steps[k]));
        }

        if (count < modulated)
        {
            // the position left the stretch first: the modulation moves on only for the samples taken
            s = modulator.state;
            pitchEnvelope = modulator.pitchEnvelope;
            filterEnvelope = modulator.filterEnvelope;
            ampEnvelope = modulator.ampEnvelope;
            for (int k = 0; k < count; ++k)
                m.next(s, pitchEnvelope, filterEnvelope, ampEnvelope);
        }
        modulator.state = s;
        modulator.pitchEnvelope = pitchEnvelope;
        modulator.filterEnvelope = filterEnvelope;
        modulator.ampEnvelope = ampEnvelope;

        if (sinc && count > 0)
            table->readMany(count, fractions, firsts, band, fr.left, rightFrames, sumsLeft, sumsRight);
        for (int k = 0; k < count; ++k)
        {
            const int i = firsts[k] + sincTapsBeforePoint;
            Stereo value = fr.linear(i, i + 1, fractions[k]);
            if (sinc)
                value = mix(value, { sumsLeft[k], fr.mono ? sumsLeft[k] : sumsRight[k] }, qualityMix);
            if (Filter && cutoffMoves)
                out.put(n + k, value.left, value.right, gains[k], { damping, a1[k], a2[k], a3[k] });
            else
                out.put(n + k, value.left, value.right, gains[k]);
        }
        n += count;
        p = q;
        if (count < wanted)
            break;
    }

    bands = cache;
    output = out;
    position = p;
    return n;
}

// The short paths built for each instruction set: the same steps inlined into a function compiled
// for it. Sources are compiled without fused multiply-adds, and the wider instructions perform the
// same IEEE operations on the same values, so every set gives the same samples.
#define KESTRUNE_SHORT_PATH(name, target, steps)                                                    \
    template <bool... Choices, typename... Args>                                                    \
    KESTRUNE_NOINLINE target int name(Args&&... args) noexcept                                      \
    {                                                                                               \
        return steps<Choices...>(std::forward<Args>(args)...);                                      \
    }
KESTRUNE_SHORT_PATH(fixedRunPlain, , fixedRunSteps)
KESTRUNE_SHORT_PATH(modulatedRunPlain, , modulatedRunSteps)
#if KESTRUNE_X86_PATHS
KESTRUNE_SHORT_PATH(fixedRunAvx2, __attribute__((target("avx2"))), fixedRunSteps)
KESTRUNE_SHORT_PATH(modulatedRunAvx2, __attribute__((target("avx2"))), modulatedRunSteps)
KESTRUNE_SHORT_PATH(fixedRunAvx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))), fixedRunSteps)
KESTRUNE_SHORT_PATH(modulatedRunAvx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))),
                    modulatedRunSteps)
#endif
#undef KESTRUNE_SHORT_PATH

template <bool Sinc, typename... Args>
int fixedRun(InstructionSet set, Args&&... args) noexcept
{
#if KESTRUNE_X86_PATHS
    if (set == InstructionSet::avx512)
        return fixedRunAvx512<Sinc>(std::forward<Args>(args)...);
    if (set == InstructionSet::avx2)
        return fixedRunAvx2<Sinc>(std::forward<Args>(args)...);
#endif
    (void) set;
    return fixedRunPlain<Sinc>(std::forward<Args>(args)...);
}

template <bool Filter, bool Sinc, typename... Args>
int modulatedRun(InstructionSet set, Args&&... args) noexcept
{
#if KESTRUNE_X86_PATHS
    if (set == InstructionSet::avx512)
        return modulatedRunAvx512<Filter, Sinc>(std::forward<Args>(args)...);
    if (set == InstructionSet::avx2)
        return modulatedRunAvx2<Filter, Sinc>(std::forward<Args>(args)...);
#endif
    (void) set;
    return modulatedRunPlain<Filter, Sinc>(std::forward<Args>(args)...);
}

// One voice over one render call: the quantities fixed for the call, then the per-sample loop.
class VoicePass
{
public:
    VoicePass(Voice& v, const LayerSettings& s, float modWheel, float pitchWheel, const RenderContext& c) noexcept
        : voice(v),
          context(c),
          frames { v.sample->audio.getReadPointer(0),
                   v.sample->audio.getReadPointer(std::min(1, v.sample->audio.getNumChannels() - 1)),
                   v.sample->audio.getNumChannels() < 2, v.sample->audio.getNumSamples() },
          region(LoopRegion::of(s, frames.count, v.sample->sampleRate, v.playDirection)),
          modulation(VoiceModulation::of(s, v.note, v.velocity, modWheel, pitchWheel, c.sampleRate)),
          settings { s.ampdepth, s.cutoff, StateVariableFilter::damping(s.reso), c.sampleRate, c.fadeStep5,
                     modulation.filterMode != 0 },
          upper(std::min(region.playEnd, frames.count) - 1)
    {
    }

    template <typename Out>
    bool run(Out& out, int numSamples) noexcept
    {
        const bool sincOn = context.resampler != nullptr && (voice.qualityMix > 0.0f || context.qualityTarget > 0.0f);
        if (settings.filterOn)
            return sincOn ? loop<true, true>(out, numSamples) : loop<true, false>(out, numSamples);
        return sincOn ? loop<false, true>(out, numSamples) : loop<false, false>(out, numSamples);
    }

private:
    // The per-sample steps. Filter and Sinc are fixed for the call: the filter mode does not change
    // within it, and the sinc share cannot leave 0 while the quality target is 0.
    //
    // Most samples need few of the steps: no wrap, turn or crossfade zone is near, no glide or
    // exit crossfade runs. After each sample taken through all the steps, steadyRange() gives the
    // positions over which that stays so for the voice's present state; while the position stays
    // inside them, samples take a short path (fixedRun or modulatedRun), which does exactly what
    // the full steps would do there.
    template <bool Filter, bool Sinc, typename Out>
    bool loop(Out& out, int numSamples) noexcept
    {
        Voice& v = voice;
        const LoopRegion r = region;
        const Frames fr = frames;
        const KestruneSincResampler* const table = context.resampler;
        const int exitDirection = v.exitDirection;
        const int playDirection = v.playDirection;
        const int startFrame = v.startFrame;
        const double framesD = fr.count;

        // Working copies, written back once at the end.
        VoiceModulator m(v, modulation, settings);
        StateVariableFilter::Coefficients fixedCoefficients = m.state.coefficients;   // unless the cutoff moves
        fixedCoefficients.k = settings.damping;
        out.begin({ v.filterBandState, v.filterLowState, Filter ? modulation.filterMode : 0, modulation.leftGain,
                    modulation.rightGain, Filter && m.cutoffMoves, fixedCoefficients, 0 });
        BandCache bands;
        double p = v.position;
        int direction = v.direction;
        bool looped = v.looped;
        bool startedPastLoop = v.startedPastLoop;
        bool exitRequested = v.exitRequested;
        bool exitFading = v.exitFading;
        bool exited = v.exited;
        int exitFloor = v.exitFloor;
        double exitPosition = v.exitPosition;
        float exitFade = v.exitFade;
        float qualityMix = v.qualityMix;

        // The tap window of the main read (not of a crossfade partner or the exit read).
        const auto mainWindow = [&](bool looping, bool inLoop) {
            const bool mapped = inLoop && (looped || direction > 0) && p >= r.start && p < r.end;
            TapWindow window = loopWindow(r.mode == alternateLoop || (r.mode == reverseLoop && direction > 0));
            window.foldAbove = mapped;
            window.foldBelow = mapped && looped;
            if (exited && exitDirection < 0)
                window.lower = exitFloor;
            else if (looped || (looping && direction < 0) || (exited && exitDirection > 0))
                window.lower = std::min(startFrame, r.start);
            else
                window.lower = startFrame;
            return window;
        };

        SteadyRead steady { 1.0, 0.0, 1, false, 0.0f };   // empty until a full sample has run
        bool alive = true;
        const int last = numSamples - 1;

        // Near the lowest or highest frame a sinc read clamps some of its taps (at a voice's start
        // and end). There the short path reads a window of the frames as clamped, which it then
        // takes as they are.
        constexpr int edgeLength = 128;
        alignas(64) float edgeLeft[Sinc ? edgeLength : 1];
        alignas(64) float edgeRight[Sinc ? edgeLength : 1];
        const Frames edgeFrames { edgeLeft, fr.mono ? edgeLeft : edgeRight, fr.mono, fr.count };
        bool readsEdge = false;

        const auto runSteady = [&](int n) {
            const bool fixed = ! m.released && m.ampEnvelope.constant && ! m.ampLfoOn && ! m.pitchMoves && ! m.cutoffMoves;
            const Frames& from = readsEdge ? edgeFrames : fr;
            return fixed ? fixedRun<Sinc>(context.instructions, m, p, bands, steady, from, table, out, n, last)
                         : modulatedRun<Filter, Sinc>(context.instructions, m, p, bands, steady, from, table, out, n,
                                                      last);
        };

        int n = 0;
        for (; n < numSamples; ++n)
        {
            if (n < last && p >= steady.low && p < steady.high)
            {
                n = runSteady(n);
                if (n >= numSamples)
                    break;
            }

            // 1. Finish the exit crossfade.
            if (exitFading && exitFade >= 1.0f)
            {
                exitFading = false;
                exited = true;
                p = exitPosition;
                direction = exitDirection;
            }

            // 2. Position bookkeeping.
            const bool looping = r.on && ! exited;
            bool wrapped = false;
            if (! looping)
            {
                direction = exited ? exitDirection : playDirection;
                startedPastLoop = false;
                const int floor = exited ? exitFloor : r.playStart;
                if (p >= r.playEnd || p < 0.0 || (direction < 0 && p < floor))
                {
                    alive = false;
                    break;
                }
            }
            else
            {
                LoopCursor cursor { p, direction, looped, startedPastLoop };
                const LoopStep moved = applyLoopRules(r, cursor, exitRequested);
                p = cursor.position;
                direction = cursor.direction;
                looped = cursor.looped;
                startedPastLoop = cursor.startedPastLoop;
                if (moved == LoopStep::ended)
                {
                    alive = false;
                    break;
                }
                wrapped = moved == LoopStep::wrapped;
            }

            // 3. The amplitude envelope has finished its release.
            if (! m.ampEnvelope.adsr.isActive())
            {
                alive = false;
                break;
            }

            // 4. Loop crossfade partner.
            const bool inLoop = looping && ! startedPastLoop;
            const CrossfadePartner partner = inLoop ? crossfadePartner(r, p, direction) : CrossfadePartner {};

            // 5. Exit trigger; inside a crossfade zone only at the wrap or turn that ends it.
            if (exitRequested && (! partner.active || wrapped)
                && (direction == exitDirection || (r.mode != alternateLoop && wrapped)))
            {
                exitFade = 0.0f;
                exitRequested = false;
                exitFading = true;
                exitPosition = p;
                exitFloor = exitDirection < 0 && p < r.playStart ? 0 : r.playStart;
            }

            // 6. Display values.
            if (n == last)
            {
                v.shownPosition = static_cast<float>(p / framesD);
                if (exitFading && exitPosition >= 0.0 && exitPosition < r.playEnd)
                {
                    v.shownCrossfadePosition = static_cast<float>(exitPosition / framesD);
                    v.shownCrossfadeMix = exitFade;
                }
                else if (partner.active)
                {
                    v.shownCrossfadePosition = static_cast<float>(partner.position / framesD);
                    v.shownCrossfadeMix = partner.weight;
                }
                else
                {
                    v.shownCrossfadePosition = 0.0f;
                    v.shownCrossfadeMix = 0.0f;
                }
            }

            // 7. Modulation.
            const float gain = m.next();
            if (n == last)
                v.shownLevel = m.state.amplitude;

            // 8. Glide between linear and sinc reads.
            if constexpr (Sinc)
                qualityMix = glide(qualityMix, context.qualityTarget, context.fadeStep10);

            // 9. Read the sample.
            const int i = static_cast<int>(p);
            const float f = static_cast<float>(p - i);
            const int j = linearNeighbour(r, i, fr.count, inLoop, direction, looped);
            Stereo value = fr.linear(i, j, f);
            if (partner.active)
                value = crossfade(value, fr.linearAt(partner.position), partner.weight);

            const bool sincRead = Sinc && qualityMix > 0.0f;
            if constexpr (Sinc)
            {
                if (sincRead)
                {
                    const BandChoice band = bands(std::abs(m.state.step));
                    Stereo sinc = fr.sinc(*table, i, f, band, mainWindow(looping, inLoop));
                    if (partner.active)
                    {
                        const double q = partner.position;
                        const int iq = static_cast<int>(q);
                        const bool partnerMapped = q >= r.start && q <= r.end - 1;
                        TapWindow partnerWindow = loopWindow(r.mode == alternateLoop
                                                             || (r.mode == forwardLoop && direction < 0)
                                                             || (r.mode == reverseLoop && direction > 0));
                        partnerWindow.foldAbove = partnerWindow.foldBelow = partnerMapped;
                        partnerWindow.lower = std::min(startFrame, r.start);
                        sinc = crossfade(sinc, fr.sinc(*table, iq, static_cast<float>(q - iq), band, partnerWindow),
                                         partner.weight);
                    }
                    value = mix(value, sinc, qualityMix);
                }
            }

            // 10. Crossfade out of the loop into the continuing playback.
            if (exitFading)
            {
                Stereo exitValue { 0.0f, 0.0f };
                if (exitPosition >= 0.0 && exitPosition < r.playEnd && (exitDirection > 0 || exitPosition >= exitFloor))
                {
                    exitValue = fr.linearAt(exitPosition);
                    if constexpr (Sinc)
                    {
                        if (sincRead)
                        {
                            TapWindow window = loopWindow(false);
                            window.lower = exitDirection < 0 ? exitFloor : std::min(r.start, r.playStart);
                            const int ie = static_cast<int>(exitPosition);
                            exitValue = mix(exitValue,
                                            fr.sinc(*table, ie, static_cast<float>(exitPosition - ie), bands.band, window),
                                            qualityMix);
                        }
                    }
                }
                value = mix(value, exitValue, exitFade);
                exitPosition += exitDirection * m.state.step;
                exitFade = std::min(exitFade + context.fadeStep5, 1.0f);
            }

            // 11. Filter, gain and pan: the read value, the gain and, where the cutoff moves, the
            // filter coefficients go to the voice's lanes of its group (VoiceGroup::finish).
            if (Filter && m.cutoffMoves)
                out.put(n, value.left, value.right, gain, m.state.coefficients);
            else
                out.put(n, value.left, value.right, gain);

            // 12. Advance.
            p = p + direction * m.state.step;

            // Where the short path may take over from here.
            steady.low = 1.0;
            steady.high = 0.0;
            steady.origin = 0;
            readsEdge = false;
            if (! exitFading && ! (exitRequested && direction == exitDirection) && exactlyEqual(m.state.muteGain, m.mod.muteTarget)
                && (! Sinc || exactlyEqual(qualityMix, context.qualityTarget))
                && steadyRange(looping, direction, looped, startedPastLoop, exited ? exitDirection : playDirection,
                               exited ? exitFloor : r.playStart, steady.low, steady.high))
            {
                steady.direction = direction;
                steady.ampAlwaysActive = m.ampEnvelope.constant && m.ampEnvelope.adsr.isActive();
                steady.qualityMix = qualityMix;
                if (Sinc && qualityMix > 0.0f)
                {
                    unfoldedTaps(inLoop && (looped || direction > 0), looped, p, steady.low, steady.high);
                    const int lower = mainWindow(looping, false).lower;
                    // every tap as it is: none is clamped
                    const double plainLow = std::max(steady.low, static_cast<double>(lower + sincTapsBeforePoint));
                    const double plainHigh = std::min(steady.high, static_cast<double>(upper - sincTapsBeforePoint));
                    if (p >= plainLow && p < plainHigh)
                    {
                        steady.low = plainLow;
                        steady.high = plainHigh;
                    }
                    else
                    {
                        // A window of frames ahead of p in its direction, clamped as the taps are;
                        // the linear read's frames i and i + 1 stay inside lower .. upper.
                        const int whole = static_cast<int>(p);
                        const int first = direction > 0 ? whole - sincTapsBeforePoint
                                                        : whole + sincTapsAfterPoint - (edgeLength - 1);
                        steady.low = std::max({ steady.low, static_cast<double>(lower),
                                                static_cast<double>(first + sincTapsBeforePoint) });
                        steady.high = std::min({ steady.high, static_cast<double>(upper),
                                                 static_cast<double>(first + edgeLength - sincTapsAfterPoint) });
                        if (p >= steady.low && p < steady.high)
                        {
                            TapWindow clamp;
                            clamp.lower = lower;
                            clamp.upper = upper;
                            clamp.gatherClamped(fr.left, first, edgeLength, edgeLeft);
                            if (! fr.mono)
                                clamp.gatherClamped(fr.right, first, edgeLength, edgeRight);
                            steady.origin = first;
                            readsEdge = true;
                        }
                    }
                }
            }
        }

        v.position = p;
        v.direction = direction;
        v.looped = looped;
        v.startedPastLoop = startedPastLoop;
        v.exitRequested = exitRequested;
        v.exitFading = exitFading;
        v.exited = exited;
        v.exitFloor = exitFloor;
        v.exitPosition = exitPosition;
        v.exitFade = exitFade;
        v.qualityMix = qualityMix;
        m.storeInto(v);
        out.end(n);
        return alive;
    }

    // The positions low <= p < high over which a voice in this state reads frames i and i + 1
    // plainly and neither ends, wraps, turns, nor enters a crossfade zone: the loop rules and the
    // seam neighbours leave it alone. False when the next sample may change the state anyway.
    bool steadyRange(bool looping, int direction, bool looped, bool startedPastLoop, int unloopedDirection,
                     int unloopedFloor, double& low, double& high) const noexcept
    {
        double lo = 0.0;
        double hi = std::min(region.playEnd, frames.count - 1);
        const int l0 = region.start, l1 = region.end, top = l1 - 1, xf = region.crossfade, xt = region.turnCrossfade;
        if (! looping)
        {
            if (direction != unloopedDirection)
                return false;
            if (direction < 0)
                lo = std::max(0, unloopedFloor);
        }
        else if (startedPastLoop)
        {
            if (direction < 0)
                return false;
        }
        else if (region.mode == forwardLoop)
        {
            if (direction > 0)
                hi = std::min(hi, static_cast<double>(l1 - std::max(1, xf)));
            else if (looped)
                return false;   // the next sample turns it up
            else
                lo = l0 + xt;
        }
        else if (region.mode == alternateLoop)
        {
            if (direction > 0)
                hi = std::min(hi, static_cast<double>(xf > 0 ? top - xf : l1));
            else
                lo = l0 + xf;
        }
        else
        {
            if (direction > 0)
                hi = std::min(hi, static_cast<double>(xt > 0 ? top - xt : top));
            else
            {
                lo = l0 + xf;
                if (looped)
                    hi = std::min(hi, static_cast<double>(top));
            }
        }
        low = lo;
        high = hi;
        return lo < hi;
    }

    // Narrows low .. high to the positions around p where no frame of the main sinc read is folded
    // into the loop (mappable: the loop mapping applies inside the loop; it folds taps below the
    // loop only once the voice has looped).
    void unfoldedTaps(bool mappable, bool looped, double p, double& low, double& high) const noexcept
    {
        const int l0 = region.start, l1 = region.end;
        if (! mappable)
            return;
        if (p < l0)
            high = std::min(high, static_cast<double>(looped ? l0 : l1 - sincTapsBeforePoint - 1));
        else if (p < l1)
        {
            high = std::min(high, static_cast<double>(l1 - sincTapsBeforePoint - 1));
            if (looped)
                low = std::max(low, static_cast<double>(l0 + sincTapsBeforePoint));
        }
        else
            low = std::max(low, static_cast<double>(l1));
    }

    TapWindow loopWindow(bool reflect) const noexcept
    {
        TapWindow window;
        window.loopStart = region.start;
        window.loopEnd = region.end;
        window.loopLength = region.length;
        window.reflect = reflect;
        window.upper = upper;
        return window;
    }

    Voice& voice;
    const RenderContext& context;
    const Frames frames;
    const LoopRegion region;
    const VoiceModulation modulation;
    const VoiceModulator::Settings settings;
    const int upper;
};

InstructionSet widestInstructionSet() noexcept
{
#if KESTRUNE_X86_PATHS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512bw"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports("avx2"))
        return InstructionSet::avx2;
#endif
    return InstructionSet::plain;
}

// Found when the library loads, so that no audio thread waits on its first use.
const InstructionSet widest = widestInstructionSet();
} // namespace

std::vector<InstructionSet> supportedInstructionSets()
{
    std::vector<InstructionSet> sets;
    for (const auto set : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::plain })
        if (set <= widest)
            sets.push_back(set);
    return sets;
}

RenderContext RenderContext::of(double sampleRate, float playbackQuality, const KestruneSincResampler& resampler) noexcept
{
    RenderContext c;
    c.instructions = widest;
    c.sampleRate = sampleRate;
    c.fadeStep5 = rampStep(sampleRate, muteGlideSeconds);
    c.fadeStep10 = rampStep(sampleRate, qualityGlideSeconds);
    c.qualityTarget = playbackQuality >= 0.5f ? 1.0f : 0.0f;
    c.resampler = &resampler;
    return c;
}

namespace
{
template <typename Out>
bool renderInto(Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
                const RenderContext& context, Out& out, int numSamples) noexcept
{
    const auto& audio = voice.sample->audio;
    if (audio.getNumChannels() < 1 || audio.getNumSamples() < 2)
    {
        out.begin({ voice.filterBandState, voice.filterLowState, 0, 0.0f, 0.0f, false, {}, 0 });
        out.end(0);
        return false;
    }

    // The playback direction follows the "reverse" switch until the voice starts leaving its loop.
    if (! voice.exitRequested && ! voice.exitFading && ! voice.exited)
        voice.playDirection = settings.reverse >= 0.5f ? -1 : 1;

    if (numSamples <= 0)
    {
        out.begin({ voice.filterBandState, voice.filterLowState, 0, 0.0f, 0.0f, false, {}, 0 });
        out.end(0);
        return true;
    }

    VoicePass pass(voice, settings, modWheel, pitchWheel, context);
    return pass.run(out, std::min(numSamples, VoiceGroup::length));
}
} // namespace

void VoiceMixer::begin(float* left, float* right, int numSamples) noexcept
{
    outLeft = left;
    outRight = right;
    length = std::clamp(numSamples, 0, VoiceGroup::length);
}

bool VoiceMixer::add(Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
                     const RenderContext& context, bool last, int from) noexcept
{
    from = std::clamp(from, 0, length);
    if (last && group.size == 0)
    {
        VoiceGroup::Direct direct { outLeft + from, outRight + from };
        return renderInto(voice, settings, modWheel, pitchWheel, context, direct, length - from);
    }
    const auto atRest = [](const float* state) { return exactlyEqual(state[0], 0.0f) && exactlyEqual(state[1], 0.0f); };
    if (from > 0 && ! (atRest(voice.filterBandState) && atRest(voice.filterLowState)))
    {
        // Its filter carries on from a state, which the silent samples before `from` in a lane
        // would move: the voice goes through its filter on its own, then joins as rendered output.
        const int count = length - from;
        std::fill(ahead[0], ahead[0] + count, 0.0f);
        std::fill(ahead[1], ahead[1] + count, 0.0f);
        VoiceGroup::Direct direct { ahead[0], ahead[1] };
        const bool alive = renderInto(voice, settings, modWheel, pitchWheel, context, direct, count);
        addRendered(ahead[0], ahead[1], from, count, false);
        return alive;
    }
    VoiceGroup::Lane lane { &group, group.size, from };
    const bool alive = renderInto(voice, settings, modWheel, pitchWheel, context, lane, length - from);
    if (++group.size == VoiceGroup::voices)
        group.finish(outLeft, outRight, length);
    return alive;
}

void VoiceMixer::addRendered(const float* left, const float* right, int from, int count, bool last) noexcept
{
    from = std::clamp(from, 0, length);
    count = std::clamp(count, 0, length - from);
    // No filter, unity gain and pan: x x 1 x 1 is x, so the output receives the values as they are.
    const VoiceGroup::Member member { renderedStates[0], renderedStates[1], 0, 1.0f, 1.0f, false, {}, 0 };
    const auto stage = [&](auto& out) {
        out.begin(member);
        for (int n = 0; n < count; ++n)
            out.put(n, left[n], right[n], 1.0f);
        out.end(count);
    };
    if (last && group.size == 0)
    {
        VoiceGroup::Direct direct { outLeft + from, outRight + from };
        stage(direct);
        return;
    }
    VoiceGroup::Lane lane { &group, group.size, from };
    stage(lane);
    if (++group.size == VoiceGroup::voices)
        group.finish(outLeft, outRight, length);
}

void VoiceMixer::end() noexcept
{
    group.finish(outLeft, outRight, length);
}

int samplesSureToSound(const Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
                       const RenderContext& context, int limit) noexcept
{
    if (voice.sample == nullptr || limit <= 0)
        return 0;
    const auto& audio = voice.sample->audio;
    const int frames = audio.getNumSamples();
    if (audio.getNumChannels() < 1 || frames < 2)
        return 0;
    // Leaving the loop leads into playback that ends at the sample's edge; not followed here.
    if (voice.exitRequested || voice.exitFading || voice.exited)
        return 0;

    // The voice ends at the first sample that finds its amplitude envelope idle. JUCE's envelope
    // goes idle only from its release, so a held voice's cannot; a released one is stepped on a copy.
    int sure = limit;
    if (voice.released || ! voice.ampEnvelope.isActive())
    {
        auto envelope = voice.ampEnvelope;
        sure = 0;
        for (; sure < limit && envelope.isActive(); ++sure)
            envelope.getNextSample();
        if (sure == 0)
            return 0;
    }

    const int playDirection = settings.reverse >= 0.5f ? -1 : 1;
    const auto region = LoopRegion::of(settings, frames, voice.sample->sampleRate, playDirection);
    const double p = voice.position;
    if (! (p >= 0.0 && p < region.playEnd))
        return 0;
    // Every wrap and turn lands inside the loop, and the loop lies inside [0, playEnd): whichever
    // way the voice moves and wherever it is in that range, the loop rules keep it there.
    if (region.on && ! voice.startedPastLoop)
        return sure;

    const double distance = region.on ? std::min(region.playEnd - p, p)   // started past the loop
                                      : (playDirection > 0 ? region.playEnd - p : p - region.playStart);
    const auto m = VoiceModulation::of(settings, voice.note, voice.velocity, modWheel, pitchWheel, context.sampleRate);
    const double envelopePeak = std::max(1.0f, voice.pitchEnvelope.getParameters().sustain);
    const double highest = static_cast<double>(m.basePitch) + std::abs(static_cast<double>(m.pitchLfo.depth))
                           + std::max(0.0, m.pitchEnvelopeDepth * envelopePeak) + 0.01;
    const double fastestStep = std::exp2(highest / 12.0) * voice.increment * (1.0 + 1e-6);
    const double samples = std::floor(distance / fastestStep) - 1.0;
    if (! (samples > 0.0))
        return 0;
    return samples >= static_cast<double>(sure) ? sure : static_cast<int>(samples);
}

bool renderVoice(Voice& voice, const LayerSettings& settings, float modWheel, float pitchWheel,
                 const RenderContext& context, float* left, float* right, int numSamples) noexcept
{
    VoiceGroup::Direct direct { left, right };
    int start = 0;
    do
    {
        direct.left = left + start;
        direct.right = right + start;
        if (! renderInto(voice, settings, modWheel, pitchWheel, context, direct, numSamples - start))
            return false;
        start += VoiceGroup::length;
    } while (start < numSamples);
    return true;
}
} // namespace kestrune
