#pragma once

#include "tools/render/MidiSchedule.h"
#include "tools/render/RenderBackend.h"

#include <functional>
#include <optional>
#include <vector>

namespace kestrune::render
{
// A parameter change applied before the block that starts at `sample`.
struct TimedChange
{
    juce::int64 sample = 0;
    int handle = 0;   // from RenderBackend::findParameter
    ParameterValue value;
};

struct RenderPlan
{
    int sampleRate = 48000;
    int blockSize = 512;
    std::optional<juce::int64> lengthSamples;   // none: until the music has ended (see renderBlocks)
    MidiSchedule midi;
    std::vector<TimedChange> changes;           // applied in this order within a block start
};

// Output below this magnitude counts as silence when the render length is found by itself
// (it is below the smallest step of 24-bit audio).
constexpr float silenceThreshold = 1.0f / 16777216.0f;
constexpr double silenceSeconds = 0.5;
constexpr double tailCapSeconds = 30.0;

// Receives the output in order; `numSamples` is below the block size only for a fixed length
// that is not a multiple of it, or at the cap.
using BlockSink = std::function<void(const juce::AudioBuffer<float>& block, int numSamples)>;
using ProgressSink = std::function<void(juce::int64 rendered, juce::int64 expected)>;

// Drives the back-end as a host does: prepare, then blocks of exactly blockSize samples, each
// with the MIDI events whose sample lies in it (at offset sample - block start) and after the
// parameter changes due at its start. Without a fixed length it stops at the end of the first
// block that ends after the last MIDI event and after 0.5 s of silence, or at the MIDI length
// plus 30 s. Returns the number of samples written.
juce::int64 renderBlocks(RenderBackend& backend, const RenderPlan& plan, const BlockSink& sink,
                         const ProgressSink& progress = {});
} // namespace kestrune::render
