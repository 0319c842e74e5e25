#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace kestrune
{
// Hands a block's MIDI events on in buffer order, each with the sample position at which it acts:
// its own, but never before the previous event's (a host may hand over a buffer out of order),
// and at most the block's end.
//   handle(const juce::MidiMessageMetadata&, int position)
template <typename Handle>
void placeEvents(const juce::MidiBuffer& midi, int numSamples, Handle&& handle)
{
    int s = 0;
    for (const auto event : midi)
    {
        const int p = event.samplePosition;
        s = p >= s ? std::min(p, numSamples) : s;
        handle(event, s);
    }
}
} // namespace kestrune
