/*
 * Renders a plan through a RenderBackend block by block. It prepares the back-end once, then for
 * each block applies the parameter changes due at its start, gathers that block's MIDI events and
 * processes a cleared stereo buffer. It hands the buffer to the sink and reports progress, and a
 * scoped guard releases the back-end on every exit. Iterators into the plan's changes and events
 * only move forward, so both lists must be sorted by sample.
 */
#include "tools/render/BlockRenderer.h"

#include <cmath>

namespace kestrune::render
{
namespace
{
// The index of the last sample at or above the silence threshold in the first `count` samples,
// or -1.
int lastAudibleSample(const juce::AudioBuffer<float>& buffer, int count)
{
    for (int n = count - 1; n >= 0; --n)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (std::abs(buffer.getSample(channel, n)) >= silenceThreshold)
                return n;
    return -1;
}
} // namespace

juce::int64 renderBlocks(RenderBackend& backend, const RenderPlan& plan, const BlockSink& sink,
                         const ProgressSink& progress)
{
    const int block = plan.blockSize;
    // At 48000 Hz silence is 24000 samples, and the cap lies 1440000 samples after the MIDI
    // length.
    const auto silence = static_cast<juce::int64>(std::llround(silenceSeconds * plan.sampleRate));
    const auto cap = plan.midi.lengthSamples + static_cast<juce::int64>(std::llround(tailCapSeconds * plan.sampleRate));
    const auto end = plan.lengthSamples.value_or(cap);
    // Only a progress denominator: without a fixed length it is the MIDI length, at least 1 so it
    // is never zero.
    const auto expected = plan.lengthSamples.value_or(std::max<juce::int64>(plan.midi.lengthSamples, 1));

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    auto nextEvent = plan.midi.events.begin();
    auto nextChange = plan.changes.begin();
    juce::int64 heardUntil = 0;   // one past the last audible sample, or past the last event

    backend.prepare(plan.sampleRate, block);
    // Released on every way out, also when the sink gives up with an exception.
    const struct Releaser
    {
        RenderBackend& backend;
        ~Releaser() { backend.release(); }
    } releaser { backend };

    juce::int64 start = 0;
    for (; start < end; start += block)
    {
        const auto blockEnd = start + block;
        // A change whose sample lies inside a block rather than at its start is passed over
        // without being applied.
        for (; nextChange != plan.changes.end() && nextChange->sample <= start; ++nextChange)
            if (nextChange->sample == start)
                backend.setParameter(nextChange->handle, nextChange->value);

        midi.clear();
        for (; nextEvent != plan.midi.events.end() && nextEvent->sample < blockEnd; ++nextEvent)
            midi.addEvent(nextEvent->message, static_cast<int>(nextEvent->sample - start));

        buffer.clear();
        backend.process(buffer, midi);

        // Example: end 1000 with block 512 gives 512 samples, then 488.
        const auto written = static_cast<int>(std::min<juce::int64>(block, end - start));
        sink(buffer, written);
        if (progress)
            progress(start + written, std::max(expected, start + written));

        if (plan.lengthSamples)
            continue;

        // The whole block is scanned, including samples past written.
        const int audible = lastAudibleSample(buffer, block);
        if (audible >= 0)
            heardUntil = start + audible + 1;
        heardUntil = std::max(heardUntil, plan.midi.lastEventSample + 1);
        // Example: with heardUntil 10000 and silence 24000, rendering stops after the first block
        // whose end is at or beyond 34000.
        if (blockEnd - heardUntil >= silence)
        {
            start = blockEnd;
            break;
        }
    }

    // After an early stop start is blockEnd, which can lie beyond end; the min clamps it to what
    // was written.
    return std::min(start, end);
}
} // namespace kestrune::render
