#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kestrune::render
{
// A channel message placed on the output's sample timeline.
struct ScheduledMidiEvent
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

// What a Standard MIDI File plays, in output samples.
struct MidiSchedule
{
    std::vector<ScheduledMidiEvent> events;   // channel messages in playing order
    juce::int64 lastEventSample = -1;         // of the last channel message; -1 without any
    juce::int64 lengthSamples = 0;            // end of the longest track, end-of-track included
};

// Reads a Standard MIDI File of type 0 or 1. Every event's time in seconds (through the tempo
// map, or SMPTE time) becomes the nearest sample at sampleRate, halves rounding up. Events keep
// their order within a track; events of several tracks at the same tick play in track order.
// System-exclusive and meta events are not played. Throws RenderError naming the file.
MidiSchedule readMidiFile(const juce::File& file, int sampleRate);

// The same for bytes in memory; the error names `name`.
MidiSchedule parseMidiData(const void* data, size_t size, int sampleRate, const juce::String& name);
} // namespace kestrune::render
