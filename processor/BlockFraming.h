#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace kestrune
{
// Splits a block at its MIDI events: renders up to each event, then hands the event on, so every
// event acts exactly at its sample position. An event earlier than the previous one renders
// nothing; an event at or past the block's end is handled after the block has been rendered.
//   render(start, count) and handle(const juce::MidiMessageMetadata&)
template <typename Render, typename Handle>
void frameBlock(const juce::MidiBuffer& midi, int numSamples, Render&& render, Handle&& handle)
{
    int s = 0;
    for (const auto event : midi)
    {
        const int p = event.samplePosition;
        const int e = p >= s ? std::min(p, numSamples) : s;
        render(s, e - s);
        handle(event);
        s = e;
    }
    render(s, numSamples - s);
}
} // namespace kestrune
