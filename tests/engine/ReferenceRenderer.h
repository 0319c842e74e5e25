/*
 * Renders one voice sample by sample, adding its stereo output into left and right, so that an
 * optimised renderer can be checked against it value for value. render first works out the play
 * range, the loop bounds L0/L1/len, the crossfade lengths and the gains from the settings. Each
 * output sample then runs the numbered steps in order: finish an exit fade, wrap or end the
 * position, check the amp envelope, find a crossfade zone, start an exit, publish display values,
 * advance the LFOs and envelopes, interpolate linearly and by sinc, blend in the exit playhead,
 * filter, and advance. All state that crosses samples and calls lives in the Voice record.
 */
#pragma once

// The voice renderer's rules read literally, one sample at a time, with no shortcut: every power,
// tangent and logarithm evaluated at every sample, both filter channels always run, both sinc bands
// always blended, each of the 48 taps mapped and summed in order. The optimised renderer is held to
// it. Shared with the engine: juce::ADSR, the sinc table's values and the voice record, nothing else.

#include "engine/LayerSettings.h"
#include "engine/Voice.h"
#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>

namespace kestrune::test
{
struct ReferenceRenderer
{
    using Voice = kestrune::Voice;

    // How a sinc read adds its 48 products: one running sum in tap order, or in the sixteen
    // interleaved partial sums the table's kernels take (KestruneSincResampler::apply), which
    // gives the engine's values exactly.
    enum class SincSum
    {
        running,
        asTheKernels
    };

    // Same contract as kestrune::renderVoice.
    static bool render(Voice& v, const LayerSettings& s, float modWheel, float pitchWheel, double sampleRate,
                       float playbackQuality, const KestruneSincResampler& table, float* left, float* right,
                       int numSamples, SincSum sincSum = SincSum::running)
    {
        // v.sample is dereferenced without a check, so the voice must hold a sample with at least
        // one channel.
        const auto& audio = v.sample->audio;
        const int frames = audio.getNumSamples();
        const float* channel0 = audio.getReadPointer(0);
        // A mono sample gives min(1, 0) = 0, so both outputs read channel 0.
        const float* channel1 = audio.getReadPointer(std::min(1, audio.getNumChannels() - 1));

        // Direction follows the reverse setting only while no exit is pending, fading or done, so
        // an exiting voice keeps its direction.
        if (! v.exitRequested && ! v.exitFading && ! v.exited)
            v.playDirection = s.reverse >= 0.5f ? -1 : 1;

        // Per-call quantities.
        int playStart = (int) (s.playstart * frames);
        if (playStart < 0)
            playStart = 0;
        // Two frames are kept after playStart for the interpolation partner; frames 1000 and
        // playstart 0.999 give 999, clamped to 998.
        if (playStart > frames - 2)
            playStart = frames - 2;
        int playEnd = (int) (s.playend * frames);
        if (playEnd > frames)
            playEnd = frames;
        // playEnd is pushed to playStart + 2 even when the playend setting lies lower.
        if (playEnd < playStart + 2)
            playEnd = playStart + 2;
        int L0 = (int) (s.start * frames);
        if (L0 < 0)
            L0 = 0;
        // The loop start is kept at least two frames below playEnd.
        if (L0 > playEnd - 2)
            L0 = playEnd - 2;
        const int endValue = (int) (s.end * frames);
        int L1 = endValue;
        if (L1 > playEnd)
            L1 = playEnd;
        if (L1 < L0 + 2)
            L1 = L0 + 2;
        // Both branches give L1 - L0: an end setting below L0 + 2 leaves L1 at L0 + 2, so len is
        // never below 2; for example L0 100 with end at frame 50 gives L1 102 and len 2.
        const int len = endValue < L0 + 2 ? 2 : L1 - L0;

        int mode = (int) s.loopmode;
        bool mirrored = false;
        // Playing in reverse swaps modes 0 and 2, so the loop behaves as the other mode seen from
        // the far end; mode 1 turns at both ends and is kept as is.
        if (v.playDirection == -1 && mode != 1)
        {
            mode = mode == 0 ? 2 : (mode == 2 ? 0 : mode);
            mirrored = true;
        }
        // The crossfade setting is in milliseconds at the sample's own rate: 10 ms at 44100 Hz
        // gives 441 frames, then capped at half the loop.
        int xf = (int) (s.crossfade * 0.001 * v.sample->sampleRate);
        if (xf < 0)
            xf = 0;
        if (xf > len / 2)
            xf = len / 2;
        if (! mirrored && mode == 1 && xf > (len - 1) / 2)
            xf = (len - 1) / 2;
        // xt is the crossfade used where a wrap lands beside the edge it left; with len 10 and xf
        // 5 it is 4, keeping the zone inside the len - 1 frames between L0 and L1 - 1.
        const int xt = std::min(xf, (len - 1) / 2);
        const bool loopOn = s.loop >= 0.5f;
        // The ramp step that moves a fade from 0 to 1 in 5 ms: 1/240 at 48 kHz, and a single jump
        // at rates of 200 Hz or less.
        const float fadeStep5 = 0.005 * sampleRate <= 1.0 ? 1.0f : (float) (1.0 / (0.005 * sampleRate));
        // The same for 10 ms, 480 samples at 48 kHz, used by the quality crossfade.
        const float fadeStep10 = 0.01 * sampleRate <= 1.0 ? 1.0f : (float) (1.0 / (0.01 * sampleRate));
        const float qualityTarget = playbackQuality >= 0.5f ? 1.0f : 0.0f;

        const float w = modWheel;
        const float velocity = v.velocity;
        const float keyOffset = (float) (v.note - (int) s.root);
        // keytrack 100 gives one semitone per key; each unit of pitchWheel adds two semitones.
        const float basePitch = s.keytrack * keyOffset * 0.01f + s.tune + 2.0f * pitchWheel;
        // A velocity amount of 0 gives the full depth at any velocity; 1 scales the depth by
        // velocity itself.
        const float pitchEnvelopeDepth = s.pitchdepth * (velocity * s.pitchvelo + 1.0f - s.pitchvelo);
        const float filterEnvelopeDepth = s.filterdepth * (velocity * s.filtervelo + 1.0f - s.filtervelo);
        // In octaves, as it is an exponent of 2 at the cutoff: fkey 1 raises the cutoff an octave
        // per octave above the root.
        const float filterOffset = (s.fvelo * (velocity - 1.0f)) + (s.fkey * keyOffset / 12.0f) + (s.fwheel * w);
        // A key amount of 1 doubles an LFO's rate for each octave above the root.
        const float lfoRate[3] = { s.plforate * std::pow(2.0f, s.plfokey * keyOffset / 12.0f),
                                   s.flforate * std::pow(2.0f, s.flfokey * keyOffset / 12.0f),
                                   s.alforate * std::pow(2.0f, s.alfokey * keyOffset / 12.0f) };
        // The wheel term is 1 - amount + amount x w: amount 0 ignores the wheel, amount 1 follows
        // it fully.
        const float lfoDepth[3] = {
            s.plfodepth * (velocity * s.plfovelo + 1.0f - s.plfovelo) * (1.0f - s.plfowheel + s.plfowheel * w),
            s.flfodepth * (velocity * s.flfovelo + 1.0f - s.flfovelo) * (1.0f - s.flfowheel + s.flfowheel * w),
            s.alfodepth * (velocity * s.alfovelo + 1.0f - s.alfovelo) * (1.0f - s.alfowheel + s.alfowheel * w)
        };
        const float levelGain = s.level * (velocity * s.ampvelo + 1.0f - s.ampvelo);
        // Equal-power pan: pan 0 gives sqrt(0.5) on each side, pan -1 gives full left and silent
        // right.
        const float leftGain = std::sqrt((1.0f - s.pan) * 0.5f) * levelGain;
        const float rightGain = std::sqrt((1.0f + s.pan) * 0.5f) * levelGain;
        const float muteTarget = s.mute >= 0.5f ? 0.0f : 1.0f;
        const int filterMode = (int) s.filter;
        const float rate = (float) sampleRate;
        const float pi = 3.14159265358979323846f;

        // Sinc read through a tap-to-frame mapping.
        const auto sinc = [&](const float* data, int i, float f, double readRate, auto&& frameOf) {
            int b = 0;
            float bw = 0.0f;
            if (readRate > 1.0)
            {
                const double t = 8.0 * std::log2(readRate);
                // t = 80 and above both end as band 79 with weight 1, reading band 80 alone.
                if (t > 80.0)
                {
                    b = 79;
                    bw = 1.0f;
                }
                else
                {
                    b = std::min((int) t, 79);
                    bw = (float) (t - b);
                }
            }
            // The fraction picks two of 257 phase rows; f = 1 gives q 256, j clamped to 255 and pf
            // 1, so row 256 is read in full.
            const float q = f * 256.0f;
            const int j = std::clamp((int) q, 0, 255);
            const float pf = q - (float) j;
            const float* T = table.values().data();
            // Rows are laid out band by band, 257 phases of 48 taps each, so b + 1 may reach band
            // 80.
            const auto at = [T](int band, int phase, int k) { return T[(band * 257 + phase) * 48 + k]; };
            float sum = 0.0f;
            float coefficients[48];
            float taps[48];
            for (int k = 0; k < 48; ++k)
            {
                const float lowBand = at(b, j, k) + (at(b, j + 1, k) - at(b, j, k)) * pf;
                const float highBand = at(b + 1, j, k) + (at(b + 1, j + 1, k) - at(b + 1, j, k)) * pf;
                coefficients[k] = lowBand + (highBand - lowBand) * bw;
                // Tap 23 is frame i, so the window spans frames i - 23 to i + 24, each passed
                // through the caller's mapping.
                taps[k] = data[frameOf(i - 23 + k)];
                sum += coefficients[k] * taps[k];
            }
            return sincSum == SincSum::running ? sum : KestruneSincResampler::apply(coefficients, taps);
        };
        // Maps a tap outside the loop back inside it, by wrapping with period len or by reflecting
        // with period 2(len - 1) about L0 and L1 - 1. With L0 100 and len 10, tap 110 wraps to 100
        // but reflects to 108.
        const auto fold = [&](int tap, bool reflect) {
            if (reflect)
            {
                int k = (tap - L0) % (2 * (len - 1));
                if (k < 0)
                    k += 2 * (len - 1);
                return k < len ? L0 + k : L0 + 2 * (len - 1) - k;
            }
            int k = (tap - L0) % len;
            if (k < 0)
                k += len;
            return L0 + k;
        };
        // upper is the last frame any tap may read, below both playEnd and the buffer's end.
        const int upper = std::min(playEnd, frames) - 1;
        const auto clampTap = [upper](int tap, int lower) { return std::min(std::max(tap, lower), upper); };

        for (int n = 0; n < numSamples; ++n)
        {
            // 1
            if (v.exitFading && v.exitFade >= 1.0f)
            {
                v.exitFading = false;
                v.exited = true;
                v.position = v.exitPosition;
                v.direction = v.exitDirection;
            }

            // 2
            double p = v.position;
            bool wrapped = false;
            if (v.exited || ! loopOn)
            {
                v.direction = v.exited ? v.exitDirection : v.playDirection;
                v.startedPastLoop = false;
                const int floorFrame = v.exited ? v.exitFloor : playStart;
                // Without a loop, the voice ends past playEnd, below 0, or when moving backward
                // below its floor.
                if (p >= playEnd || p < 0.0 || (v.direction == -1 && p < floorFrame))
                    return false;
            }
            else
            {
                // A voice that began beyond the loop plays on to playEnd and then enters the loop
                // with its overshoot: p 1003.5 with playEnd 1000, L0 100 and len 50 lands at
                // 103.5, or at 145.5 in mode 2.
                if (v.startedPastLoop)
                {
                    if (p >= playEnd)
                    {
                        // An exit asked for before the loop is entered ends the voice at playEnd
                        // rather than entering the loop.
                        if (v.exitRequested)
                            return false;
                        const double q = p - playEnd;
                        if (mode == 2)
                        {
                            v.direction = -1;
                            p = (L1 - 1) - std::fmod(q, len);
                            if (p < L0)
                                p += len;
                        }
                        else
                        {
                            v.direction = 1;
                            p = L0 + std::fmod(q, len);
                        }
                        v.looped = true;
                        v.startedPastLoop = false;
                        wrapped = true;
                    }
                }
                else
                {
                    // Once a mode 0 loop has wrapped, it only runs forward.
                    if (mode == 0 && v.looped)
                        v.direction = 1;
                    const int d = v.direction;
                    // Pulls a wrapped landing point that still lies outside L0 to L1 back by len -
                    // xt.
                    const auto bringBack = [&](double x) {
                        if (x < L0)
                            x += len - xt;
                        if (x >= L1)
                            x -= len - xt;
                        return x;
                    };
                    // D is the leg a crossfaded back-and-forth loop travels between turns; L0 100,
                    // L1 150 and xf 5 give 44, from a landing at 144 down to 100.
                    const double D = (L1 - 1) - L0 - xf;
                    if (mode == 0 && d == 1 && p >= L1)
                    {
                        // The zone before L1 was already blended with frames L0 to L0 + xf, so the
                        // wrap lands past it: L0 100, len 50, xf 5 and p 150.3 give 105.3.
                        p = L0 + xf + std::fmod(p - L1, len - xf);
                        wrapped = true;
                    }
                    else if (mode == 0 && d == -1 && xt > 0 && p <= L0)
                    {
                        v.direction = 1;
                        p = bringBack(L0 + xt + std::fmod(L0 - p, len - xt));
                        wrapped = true;
                    }
                    else if (mode == 0 && d == -1 && xt == 0 && p < L0)
                    {
                        v.direction = 1;
                        p = L0 + std::fmod(L0 - p, len - 1);
                        wrapped = true;
                    }
                    else if (mode == 1 && d == 1 && xf > 0 && p >= L1 - 1)
                    {
                        // An overshoot under D lands on the downward leg; a larger one finishes
                        // that leg and turns again. With D 44 and xf 5, p 152 at L1 150 gives r 3
                        // and lands at 141 going down.
                        const double r = std::fmod(p - (L1 - 1), 2 * D);
                        if (r < D)
                        {
                            v.direction = -1;
                            p = (L1 - 1) - xf - r;
                        }
                        else
                        {
                            v.direction = 1;
                            p = L0 + xf + (r - D);
                        }
                        wrapped = true;
                    }
                    else if (mode == 1 && d == 1 && xf == 0 && p >= L1)
                    {
                        v.direction = -1;
                        // Without a crossfade the turn reflects at L1, so p equal to L1 lands on
                        // L1 - 1.
                        p = (L1 - 1) - std::fmod(p - L1, len - 1);
                        wrapped = true;
                    }
                    else if (mode == 1 && d == -1 && xf > 0 && p <= L0)
                    {
                        const double r = std::fmod(L0 - p, 2 * D);
                        if (r < D)
                        {
                            v.direction = 1;
                            p = L0 + xf + r;
                        }
                        else
                        {
                            v.direction = -1;
                            p = (L1 - 1) - xf - (r - D);
                        }
                        wrapped = true;
                    }
                    else if (mode == 1 && d == -1 && xf == 0 && p < L0)
                    {
                        v.direction = 1;
                        p = L0 + std::fmod(L0 - p, len - 1);
                        wrapped = true;
                    }
                    else if (mode == 2 && d == 1 && xt > 0 && p >= L1 - 1)
                    {
                        v.direction = -1;
                        p = bringBack((L1 - 1) - xt - std::fmod(p - (L1 - 1), len - xt));
                        wrapped = true;
                    }
                    else if (mode == 2 && d == 1 && xt == 0 && p >= L1)
                    {
                        v.direction = -1;
                        p = (L1 - 1) - std::fmod(p - L1, len - 1);
                        wrapped = true;
                    }
                    else if (mode == 2 && d == -1 && p < L0)
                    {
                        v.direction = -1;
                        // A backward wrap lands below the top by the overshoot; with xf 0, L0 100,
                        // len 50 and p 50 the fmod is 0, so p would be 150, outside the loop, and
                        // becomes L0.
                        p = L1 - xf - std::fmod(L0 - p, len - xf);
                        if (p >= L1)
                            p = L0;
                        wrapped = true;
                    }
                    if (wrapped)
                        v.looped = true;
                }
                // Even after a wrap, a position outside 0 to playEnd ends the voice.
                if (p >= playEnd || p < 0.0)
                    return false;
            }
            const int dir = v.direction;
            const bool looping = loopOn && ! v.exited;

            // 3
            if (! v.ampEnvelope.isActive())
                return false;

            // 4
            bool zone = false;
            double partner = 0.0;
            float weight = 0.0f;
            // Moving up, the zone is the z frames before the top edge; moving down, the z frames
            // above L0. Mode 0 with L1 150, z 5 and p 147 gives a 2, partner 102 and weight 0.4,
            // so the partner's share rises from 0 to 1 across the zone.
            if (looping && ! v.startedPastLoop)
            {
                int z = 0;
                double a = 0.0;
                if ((mode == 0 && dir == 1) || (mode == 1 && dir == 1) || (mode == 2 && dir == 1))
                {
                    z = mode == 2 ? xt : xf;
                    const int top = mode == 0 ? L1 : L1 - 1;
                    if (z >= 1 && p >= L0 && p >= top - z && p < top)
                    {
                        zone = true;
                        a = p - (top - z);
                        partner = mode == 0 ? L0 + a : (L1 - 1) - a;
                    }
                }
                else
                {
                    z = mode == 0 ? xt : xf;
                    if (z >= 1 && p >= L0 && p < L0 + z)
                    {
                        zone = true;
                        a = L0 + z - p;
                        partner = mode == 2 ? (L1 - 1) - a : L0 + a;
                    }
                }
                if (zone)
                    weight = (float) std::clamp(a / z, 0.0, 1.0);
            }

            // 5
            if (v.exitRequested && (! zone || wrapped) && (dir == v.exitDirection || (mode != 1 && wrapped)))
            {
                v.exitFade = 0.0f;
                v.exitRequested = false;
                v.exitFading = true;
                v.exitPosition = p;
                // A backward exit that starts below playStart may run down to frame 0; any other
                // exit is bounded by playStart.
                v.exitFloor = (v.exitDirection == -1 && p < playStart) ? 0 : playStart;
            }

            // 6
            if (n == numSamples - 1)
            {
                v.shownPosition = (float) (p / frames);
                v.shownCrossfadePosition = zone ? (float) (partner / frames) : 0.0f;
                v.shownCrossfadeMix = zone ? weight : 0.0f;
                // During an exit fade, the exit playhead replaces the crossfade in the display.
                if (v.exitFading && v.exitPosition >= 0.0 && v.exitPosition < playEnd)
                {
                    v.shownCrossfadePosition = (float) (v.exitPosition / frames);
                    v.shownCrossfadeMix = v.exitFade;
                }
            }

            // 7
            double t[3];
            for (int l = 0; l < 3; ++l)
            {
                // A triangle from -1 at phase 0 to 1 at phase 0.5, taken before the phase
                // advances; floor keeps the phase in 0 to 1.
                t[l] = 1.0 - 4.0 * std::abs(v.lfoPhase[l] - 0.5);
                v.lfoPhase[l] = v.lfoPhase[l] + lfoRate[l] / sampleRate;
                v.lfoPhase[l] = v.lfoPhase[l] - std::floor(v.lfoPhase[l]);
            }
            const float pitchEnvelopeValue = v.pitchEnvelope.getNextSample();
            const float filterEnvelopeValue = v.filterEnvelope.getNextSample();
            const float ampEnvelopeValue = v.ampEnvelope.getNextSample();
            if (v.released)
                v.releaseFade = std::max(v.releaseFade - v.releaseFadeStep, 0.0f);
            if (v.muteGain < muteTarget)
                v.muteGain = std::min(v.muteGain + fadeStep5, muteTarget);
            else if (v.muteGain > muteTarget)
                v.muteGain = std::max(v.muteGain - fadeStep5, muteTarget);
            // ampdepth blends the release fade alone with the envelope; both are scaled by the
            // mute ramp.
            const float amplitude = ((1.0f - s.ampdepth) * v.releaseFade + ampEnvelopeValue * s.ampdepth) * v.muteGain;
            if (n == numSamples - 1)
                v.shownLevel = amplitude;
            // The amp LFO gain stays between 0 and 2, so a depth beyond 1 clips rather than
            // inverting the signal.
            const float lfoGain = std::clamp(1.0f + (float) t[2] * lfoDepth[2], 0.0f, 2.0f);
            const float voiceGain = lfoGain * amplitude;
            const double semitones = t[0] * lfoDepth[0] + (double) (pitchEnvelopeValue * pitchEnvelopeDepth) + basePitch;
            // Twelve semitones double the ratio; step is frames read per output sample.
            const double ratio = std::exp2(semitones / 12.0);
            const double step = ratio * v.increment;

            // 8
            if (v.qualityMix < qualityTarget)
                v.qualityMix = std::min(v.qualityMix + fadeStep10, qualityTarget);
            else if (v.qualityMix > qualityTarget)
                v.qualityMix = std::max(v.qualityMix - fadeStep10, qualityTarget);

            // 9
            const int i = (int) p;
            const float f = (float) (p - i);
            // The next frame is clamped to the buffer's last frame.
            int j = std::min(i + 1, frames - 1);
            // On the loop's last frame the interpolation partner follows the loop: it wraps to L0
            // where the loop wraps, and holds frame i where mode 2 turns back.
            if (looping && ! v.startedPastLoop && i >= L0 && i < L1 && i + 1 >= L1)
            {
                if ((mode == 0 && dir == 1) || (mode == 2 && dir == -1 && v.looped))
                    j = L0;
                else if (mode == 2 && dir == 1)
                    j = i;
            }
            const int iq = (int) partner;
            const float fq = (float) (partner - iq);
            const int iq0 = std::min(iq, frames - 1);
            const int iq1 = std::min(iq + 1, frames - 1);

            // Taps fold into the loop only while the main playhead is inside a loop it can wrap
            // through.
            const bool mainMapped = looping && ! v.startedPastLoop && (v.looped || dir == 1) && p >= L0 && p < L1;
            const bool mainReflects = mode == 1 || (mode == 2 && dir == 1);
            // mainLower is the lowest frame the main read's taps may reach; it extends down to L0
            // once the loop can carry taps below the start frame.
            int mainLower = v.startFrame;
            if (v.exited && v.exitDirection == -1)
                mainLower = v.exitFloor;
            else if (v.looped || (looping && dir == -1) || (v.exited && v.exitDirection == 1))
                mainLower = std::min(v.startFrame, L0);
            const auto mainFrame = [&](int tap) {
                if (mainMapped && (tap >= L1 || (v.looped && tap < L0)))
                    tap = fold(tap, mainReflects);
                return clampTap(tap, mainLower);
            };
            const bool partnerMapped = partner >= L0 && partner <= L1 - 1;
            const bool partnerReflects = mode == 1 || (mode == 0 && dir == -1) || (mode == 2 && dir == 1);
            const auto partnerFrame = [&](int tap) {
                if (partnerMapped && (tap >= L1 || tap < L0))
                    tap = fold(tap, partnerReflects);
                return clampTap(tap, std::min(v.startFrame, L0));
            };

            float out[2];
            const float* data[2] = { channel0, channel1 };
            for (int c = 0; c < 2; ++c)
            {
                const float* x = data[c];
                // The linear read is blended with the partner's linear read before the sinc read
                // is mixed in.
                float linear = x[i] + (x[j] - x[i]) * f;
                if (zone)
                    linear = (1.0f - weight) * linear + weight * (x[iq0] + (x[iq1] - x[iq0]) * fq);
                float value = linear;
                if (v.qualityMix > 0.0f)
                {
                    // The band is chosen from the step's magnitude, so reading backward picks the
                    // same kernel as forward.
                    float windowed = sinc(x, i, f, std::abs(step), mainFrame);
                    if (zone)
                        windowed = (1.0f - weight) * windowed + weight * sinc(x, iq, fq, std::abs(step), partnerFrame);
                    // qualityMix moves from the linear read to the sinc read over the 10 ms ramp.
                    value = linear + (windowed - linear) * v.qualityMix;
                }
                out[c] = value;
            }

            // 10
            if (v.exitFading)
            {
                const double q = v.exitPosition;
                // The exit playhead falls silent once it leaves the play range or drops below its
                // floor.
                const bool audible = q >= 0.0 && q < playEnd && (v.exitDirection == 1 || q >= v.exitFloor);
                const int ie = (int) q;
                const float fe = (float) (q - ie);
                const int exitLower = v.exitDirection == -1 ? v.exitFloor : std::min(L0, playStart);
                for (int c = 0; c < 2; ++c)
                {
                    float exitSignal = 0.0f;
                    if (audible)
                    {
                        const float* x = data[c];
                        const int e0 = std::min(ie, frames - 1);
                        const int e1 = std::min(ie + 1, frames - 1);
                        exitSignal = x[e0] + (x[e1] - x[e0]) * fe;
                        if (v.qualityMix > 0.0f)
                        {
                            const float windowed = sinc(x, ie, fe, std::abs(step),
                                                        [&](int tap) { return clampTap(tap, exitLower); });
                            exitSignal = exitSignal + (windowed - exitSignal) * v.qualityMix;
                        }
                    }
                    // The output moves toward the exit signal as exitFade rises from 0 to 1.
                    out[c] = out[c] + (exitSignal - out[c]) * v.exitFade;
                }
                // The exit playhead advances by the same step in its own direction, independent of
                // the main playhead.
                v.exitPosition = v.exitPosition + v.exitDirection * step;
                v.exitFade = std::min(v.exitFade + fadeStep5, 1.0f);
            }

            // 11
            if (filterMode != 0)
            {
                const float fc = s.cutoff * std::pow(2.0f, filterEnvelopeValue * filterEnvelopeDepth + filterOffset
                                                               + (float) t[1] * lfoDepth[1]);
                float a;
                // Cutoffs below 20 Hz are held at 20 Hz (20 pi is 62.831856) and those above 0.45
                // of the sample rate at that limit.
                if (fc < 20.0f)
                    a = 62.831856f;
                else if (fc > 0.45f * rate)
                    a = 0.45f * rate * pi;
                else
                    a = fc * pi;
                // g is the integrator gain tan(pi fc / rate); k sets the damping, from 2 at reso 0
                // down to 0.1 at reso 1.
                const float g = std::tan(a / rate);
                const float k = 2.0f - 1.9f * s.reso;
                const float a1 = 1.0f / (g * (g + k) + 1.0f);
                const float a2 = g * a1;
                const float a3 = g * a2;
                float* s1 = v.filterBandState;
                float* s2 = v.filterLowState;
                for (int c = 0; c < 2; ++c)
                {
                    const float x = out[c];
                    const float d = x - s2[c];
                    const float band = a1 * s1[c] + a2 * d;
                    const float low = s2[c] + a2 * s1[c] + a3 * d;
                    // Each state becomes twice its new output minus its old value, the trapezoidal
                    // update of the two integrators.
                    s1[c] = 2.0f * band - s1[c];
                    s2[c] = 2.0f * low - s2[c];
                    // Filter mode 1 gives the low-pass output, 2 the high-pass x - k band - low,
                    // and any other nonzero mode the band-pass.
                    out[c] = filterMode == 1 ? low : filterMode == 2 ? x - k * band - low : band;
                }
            }
            // The voice adds into the buffers, so several voices can share them.
            left[n] += out[0] * voiceGain * leftGain;
            right[n] += out[1] * voiceGain * rightGain;

            // 12
            v.position = p + dir * step;
        }
        // true means the voice is still sounding after the block.
        return true;
    }
};
} // namespace kestrune::test
