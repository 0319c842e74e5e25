#pragma once

#include "processor/KestruneProcessor.h"

#include <initializer_list>
#include <utility>

// Reads the processor's private audio-thread state between blocks (the friend named in
// KestruneProcessor).
struct KestruneProcessorTestAccess
{
    static const auto& voices(const KestruneProcessor& p) { return p.voices; }
    // For arranging a pool that notes alone cannot produce.
    static auto& mutableVoices(KestruneProcessor& p) { return p.voices; }
    static float modWheel(const KestruneProcessor& p, int channel) { return p.modWheel[channel - 1]; }
    static float pitchWheel(const KestruneProcessor& p, int channel) { return p.pitchWheel[channel - 1]; }
    static bool sustainPedal(const KestruneProcessor& p, int channel) { return p.sustainPedal[channel - 1]; }

    static const juce::CriticalSection& sampleLock(const KestruneProcessor& p) { return p.sampleLock; }

    static size_t retiredCount(const KestruneProcessor& p)
    {
        const juce::ScopedLock lock(p.sampleLock);
        return p.retiredSamples.size();
    }
};

namespace kestrune::test
{
using Access = KestruneProcessorTestAccess;

// Processes one block holding the given messages at their sample positions.
inline void processBlock(KestruneProcessor& processor, std::initializer_list<std::pair<int, juce::MidiMessage>> events,
                         int numSamples = 256)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    juce::MidiBuffer midi;
    for (const auto& [position, message] : events)
        midi.addEvent(message, position);
    processor.processBlock(buffer, midi);
}

inline int soundingVoices(const KestruneProcessor& processor)
{
    int count = 0;
    for (const auto& voice : Access::voices(processor))
        count += voice.sample != nullptr ? 1 : 0;
    return count;
}
} // namespace kestrune::test
