/*
 * Adds the staged rows of up to four voices into the output: each sample runs through the voices'
 * state-variable filters in eight lanes at once, then gain and pan. finish() picks a
 * specialisation by group size and by whether any voice filters or has moving coefficients, so
 * work nobody needs is compiled out. finishLanes loads the filter states into lanes and takes
 * eight-sample blocks while every voice still plays. It turns each block so that one vector holds
 * one lane's samples, runs the rest one sample at a time with a mask of the voices still playing,
 * and writes the states back.
 */
#include "engine/VoiceOutput.h"

#include <algorithm>
#include <cstring>

namespace kestrune
{
namespace
{
using Lanes = float __attribute__((vector_size(32)));
using Mask = int __attribute__((vector_size(32)));

// Copies 32 bytes with memcpy, so the source need not be 32-byte aligned.
inline __attribute__((always_inline)) void load(Lanes& v, const float* p) noexcept
{
    std::memcpy(&v, p, sizeof v);
}

// rows[r][c] and rows[c][r] exchanged for the 8 x 8 block.
inline __attribute__((always_inline)) void transpose(Lanes* rows) noexcept
{
    // Three rounds of shuffles merge rows in units of one, then two, then four elements, which
    // transposes 8 x 8 in three steps.
    Lanes a[4], b[4], c[4], d[4];
    for (int k = 0; k < 4; ++k)
    {
        a[k] = __builtin_shufflevector(rows[2 * k], rows[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        b[k] = __builtin_shufflevector(rows[2 * k], rows[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 2; ++k)
    {
        c[2 * k] = __builtin_shufflevector(a[2 * k], a[2 * k + 1], 0, 1, 8, 9, 4, 5, 12, 13);
        c[2 * k + 1] = __builtin_shufflevector(a[2 * k], a[2 * k + 1], 2, 3, 10, 11, 6, 7, 14, 15);
        d[2 * k] = __builtin_shufflevector(b[2 * k], b[2 * k + 1], 0, 1, 8, 9, 4, 5, 12, 13);
        d[2 * k + 1] = __builtin_shufflevector(b[2 * k], b[2 * k + 1], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    rows[0] = __builtin_shufflevector(c[0], c[2], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[4] = __builtin_shufflevector(c[0], c[2], 4, 5, 6, 7, 12, 13, 14, 15);
    rows[1] = __builtin_shufflevector(c[1], c[3], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[5] = __builtin_shufflevector(c[1], c[3], 4, 5, 6, 7, 12, 13, 14, 15);
    rows[2] = __builtin_shufflevector(d[0], d[2], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[6] = __builtin_shufflevector(d[0], d[2], 4, 5, 6, 7, 12, 13, 14, 15);
    rows[3] = __builtin_shufflevector(d[1], d[3], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[7] = __builtin_shufflevector(d[1], d[3], 4, 5, 6, 7, 12, 13, 14, 15);
}

// Size voices. Filtered: some voice has its filter on. Moving: some voice's cutoff moves, so its
// coefficients come from the staged rows.
template <int Size, bool Filtered, bool Moving>
inline __attribute__((always_inline)) void finishLanes(VoiceGroup& g, float* left, float* right,
                                                       int numSamples) noexcept
{
    // Lane 2v + c is voice v's channel c; lanes of voices past Size stay zero.
    Lanes band {}, low {}, damping {}, pan {}, a1Fixed {}, a2Fixed {}, a3Fixed {};
    Mask lowPass {}, highPass {}, filtered {}, moving {};
    int count[VoiceGroup::voices] {};
    for (int v = 0; v < Size; ++v)
    {
        const auto& m = g.members[v];
        for (int c = 0; c < 2; ++c)
        {
            const int l = 2 * v + c;
            band[l] = m.bandState[c];
            low[l] = m.lowState[c];
            damping[l] = m.coefficients.k;
            a1Fixed[l] = m.coefficients.a1;
            a2Fixed[l] = m.coefficients.a2;
            a3Fixed[l] = m.coefficients.a3;
            // -1 (all bits set) marks a true lane, as vector comparisons do, for the element-wise
            // ?: selects below.
            lowPass[l] = m.filterMode == 1 ? -1 : 0;
            highPass[l] = m.filterMode == 2 ? -1 : 0;
            filtered[l] = m.filterMode != 0 ? -1 : 0;
            moving[l] = m.coefficientsMove ? -1 : 0;
        }
        pan[2 * v] = m.leftGain;
        pan[2 * v + 1] = m.rightGain;
        // Clamped so that no voice is read past the stretch; a negative count becomes 0.
        count[v] = std::clamp(m.count, 0, numSamples);
    }
    // common is where the first voice stops, so blocks run only below it; longest is where the
    // last one stops.
    const int common = *std::min_element(count, count + Size);
    const int longest = *std::max_element(count, count + Size);
    const bool mono = left == right;

    // One sample of every lane: the filter step (lanes without a filter pass x on and keep their
    // states), then gain and pan. (The states of a voice that has ended no longer matter.)
    const auto lanesOf = [&](int n, Lanes& scaled) {
        Lanes x, gain;
        load(x, g.input[n]);
        load(gain, g.gain[n]);
        // Copies each voice's gain from its left lane into its right lane, because put() stores it
        // only in the left one.
        gain = __builtin_shufflevector(gain, gain, 0, 0, 2, 2, 4, 4, 6, 6);
        if constexpr (! Filtered)
        {
            scaled = x * gain * pan;
            return;
        }
        // Fixed coefficients by default; with Moving, the lanes marked moving take this sample's
        // staged values instead.
        Lanes a1 = a1Fixed, a2 = a2Fixed, a3 = a3Fixed;
        if constexpr (Moving)
        {
            Lanes staged;
            load(staged, g.a1[n]);
            a1 = moving ? staged : a1;
            load(staged, g.a2[n]);
            a2 = moving ? staged : a2;
            load(staged, g.a3[n]);
            a3 = moving ? staged : a3;
        }
        // The same trapezoidal update as StateVariableFilter::process, on all eight lanes, so each
        // lane matches the one-voice result.
        const Lanes d = x - low;
        const Lanes newBand = a1 * band + a2 * d;
        const Lanes newLow = low + a2 * band + a3 * d;
        const Lanes high = x - damping * newBand - newLow;
        // Nested selects pick low, high or band per lane; lanes with the filter off pass x on, and
        // their states are kept below.
        const Lanes y = filtered ? (lowPass ? newLow : (highPass ? high : newBand)) : x;
        band = filtered ? 2.0f * newBand - band : band;
        low = filtered ? 2.0f * newLow - low : low;
        scaled = y * gain * pan;
    };

    // While every voice plays: eight samples at a time, turned so that each vector holds one
    // lane's eight samples, which go into the output in the voices' order.
    int n = 0;
    // Only whole blocks in which every voice plays. For example, common = 21 gives blocks at 0 and
    // 8, and samples 16 to 20 go one at a time.
    for (; n + 8 <= common; n += 8)
    {
        Lanes rows[8];
        for (int k = 0; k < 8; ++k)
            lanesOf(n + k, rows[k]);
        // After this, rows[l] holds lane l's samples n to n + 7.
        transpose(rows);
        Lanes sums[2];
        load(sums[0], left + n);
        load(sums[1], right + n);
        const auto add = [&](Lanes& sumLeft, Lanes& sumRight) {
            // Voices are added in staging order, left before right, so the rounding matches voices
            // rendered one after another.
            for (int v = 0; v < Size; ++v)
            {
                sumLeft += rows[2 * v];
                sumRight += rows[2 * v + 1];
            }
        };
        mono ? add(sums[0], sums[0]) : add(sums[0], sums[1]);   // one buffer: one sum for both sides
        // Right is stored before left: in mono both point to the same samples, and the left store,
        // which holds the sum, must be the one that remains.
        std::memcpy(right + n, &sums[1], sizeof sums[1]);
        std::memcpy(left + n, &sums[0], sizeof sums[0]);
    }

    // The rest one sample at a time, each playing voice's values into the output in order.
    const auto sample = [&](int at, int voicesLive) {
        // voicesLive has bit v set while voice v still has a staged sample at this index.
        alignas(32) float out[VoiceGroup::lanes];
        Lanes scaled;
        lanesOf(at, scaled);
        std::memcpy(out, &scaled, sizeof scaled);
        float sums[2] = { left[at], right[at] };
        const auto add = [&](float& sumLeft, float& sumRight) {
            for (int v = 0; v < Size; ++v)
                if ((voicesLive >> v) & 1)
                {
                    sumLeft += out[2 * v];
                    sumRight += out[2 * v + 1];
                }
        };
        mono ? add(sums[0], sums[0]) : add(sums[0], sums[1]);   // one buffer: one sum for both sides
        right[at] = sums[1];
        left[at] = sums[0];
    };

    // The low Size bits set; for example, Size 3 gives 0b111.
    constexpr int allVoices = (1 << Size) - 1;
    for (; n < common; ++n)
        sample(n, allVoices);

    // after the first voice that ended
    for (; n < longest; ++n)
    {
        // A voice whose count is at or below n drops out; its lanes are still computed but not
        // added.
        int voicesLive = 0;
        for (int v = 0; v < Size; ++v)
            if (n < count[v])
                voicesLive |= 1 << v;
        sample(n, voicesLive);
    }

    // Only the first Size voices' states are written back.
    for (int v = 0; v < Size; ++v)
        for (int c = 0; c < 2; ++c)
        {
            g.members[v].bandState[c] = band[2 * v + c];
            g.members[v].lowState[c] = low[2 * v + c];
        }
}

template <int Size>
inline __attribute__((always_inline)) void finishVoices(VoiceGroup& g, float* left, float* right,
                                                        int numSamples) noexcept
{
    bool filtered = false, moving = false;
    for (int v = 0; v < Size; ++v)
    {
        filtered = filtered || g.members[v].filterMode != 0;
        moving = moving || g.members[v].coefficientsMove;
    }
    // Any moving voice takes the full path. Otherwise one filtering voice is enough for the
    // fixed-coefficient path, and with none the filter is compiled out.
    if (moving)
        finishLanes<Size, true, true>(g, left, right, numSamples);
    else if (filtered)
        finishLanes<Size, true, false>(g, left, right, numSamples);
    else
        finishLanes<Size, false, false>(g, left, right, numSamples);
}
} // namespace

#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
// With GCC on x86-64, builds an AVX2 version and a default version, and the CPU decides at run
// time which one is used.
__attribute__((target_clones("avx2", "default")))
#endif
void VoiceGroup::finish(float* left, float* right, int numSamples) noexcept
{
    // Any size outside 1 to 4, including an empty group, adds nothing.
    switch (size)
    {
        case 1: finishVoices<1>(*this, left, right, numSamples); break;
        case 2: finishVoices<2>(*this, left, right, numSamples); break;
        case 3: finishVoices<3>(*this, left, right, numSamples); break;
        case 4: finishVoices<4>(*this, left, right, numSamples); break;
        default: break;
    }
    // The group is emptied even when nothing was added, ready for the next voices.
    size = 0;
}
} // namespace kestrune
