#pragma once

#include "engine/StateVariableFilter.h"

namespace kestrune
{
// The last step of rendering (filter, gain and pan, added into the output) for up to four voices
// at once. A voice's filter waits on its previous sample at every sample, so one voice taken alone
// leaves the processor idle most of that time; four voices side by side in the lanes of one
// vector go through it together. The voices stage their read values, gains and (where they move)
// filter coefficients here sample by sample; finish() then adds them to the output, per sample in
// the order the voices were staged and with each voice's own operations as in the one-voice steps,
// so the output is what rendering the voices one after another gives.
struct VoiceGroup
{
    static constexpr int voices = 4;
    static constexpr int lanes = 2 * voices;   // voice v's left in lane 2v, its right in lane 2v + 1
    static constexpr int length = 512;         // samples

    // Sample n's row of each; each in its own array, so that a stretch's read values and gains
    // stay in the nearest cache.
    alignas(32) float input[length][lanes] {};
    alignas(32) float gain[length][lanes] {};   // in the voice's left lane
    alignas(32) float a1[length][lanes] {};     // only in the lanes of voices whose cutoff moves
    alignas(32) float a2[length][lanes] {};
    alignas(32) float a3[length][lanes] {};

    struct Member
    {
        float* bandState;   // the voice's filter integrators, left and right
        float* lowState;
        int filterMode;     // 0 off
        float leftGain, rightGain;
        bool coefficientsMove;
        StateVariableFilter::Coefficients coefficients;   // when they do not move; k always
        int count;          // samples staged; fewer than the stretch when the voice ended
    };
    Member members[voices] {};
    int size = 0;

    // What one voice writes: its two lanes of each sample. begin() at the start of a render call
    // with the voice's filter, pan and constant coefficients, put() per sample (with the
    // coefficients where the cutoff moves), end() with the number of samples rendered.
    //
    // A voice that starts inside the stretch writes from sample `from` on. Its lanes before that
    // hold silence at zero gain with zero coefficients, which leave a filter at rest as it is (the
    // caller sees to that: a voice that has not sounded has zero states), and adding their zeros
    // leaves the output's sums as they are (they begin at +0 and so never become -0).
    struct Lane
    {
        VoiceGroup* group;
        int lane;
        int from = 0;

        void begin(const Member& member) const noexcept
        {
            group->members[lane] = member;
            for (int n = 0; n < from; ++n)
            {
                float* const rows[] = { group->input[n], group->gain[n], group->a1[n], group->a2[n], group->a3[n] };
                for (float* row : rows)
                    row[2 * lane] = row[2 * lane + 1] = 0.0f;
            }
        }

        void put(int n, float left, float right, float voiceGain) const noexcept
        {
            group->input[from + n][2 * lane] = left;
            group->input[from + n][2 * lane + 1] = right;
            group->gain[from + n][2 * lane] = voiceGain;   // finish() gives it to both lanes
        }

        void put(int n, float left, float right, float voiceGain, const StateVariableFilter::Coefficients& c) const noexcept
        {
            put(n, left, right, voiceGain);
            group->a1[from + n][2 * lane] = group->a1[from + n][2 * lane + 1] = c.a1;
            group->a2[from + n][2 * lane] = group->a2[from + n][2 * lane + 1] = c.a2;
            group->a3[from + n][2 * lane] = group->a3[from + n][2 * lane + 1] = c.a3;
        }

        void end(int count) const noexcept { group->members[lane].count = from + count; }
    };

    // The same for a voice that has no others to share a group with: its samples go through its
    // filter, gain and pan straight into the output, left and right side by side in one pair.
    struct Direct
    {
        float* left;    // may be the same buffer as right
        float* right;
        Member member {};
        StateVariableFilter::Pair band {}, low {};

        void begin(const Member& m) noexcept
        {
            member = m;
            band = StateVariableFilter::Pair { m.bandState[0], m.bandState[1] };
            low = StateVariableFilter::Pair { m.lowState[0], m.lowState[1] };
        }

        void put(int n, float l, float r, float voiceGain) noexcept { put(n, l, r, voiceGain, member.coefficients); }

        void put(int n, float l, float r, float voiceGain, const StateVariableFilter::Coefficients& c) noexcept
        {
            StateVariableFilter::Pair x { l, r };
            if (member.filterMode != 0)
                x = StateVariableFilter::processPair(member.filterMode, { member.coefficients.k, c.a1, c.a2, c.a3 }, x,
                                                     band, low);
            left[n] += x[0] * voiceGain * member.leftGain;   // stored before right[n] is read
            right[n] += x[1] * voiceGain * member.rightGain;
        }

        void end(int) noexcept
        {
            for (int c = 0; c < 2; ++c)
            {
                member.bandState[c] = band[c];
                member.lowState[c] = low[c];
            }
        }
    };

    // Adds the staged voices' first numSamples samples into left and right (which may be the same
    // buffer), moves their filter states on and empties the group.
    void finish(float* left, float* right, int numSamples) noexcept;
};
} // namespace kestrune
