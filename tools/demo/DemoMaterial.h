#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kestrune::demo
{
// The project's own demo material: a sustained two-voice tone with a seamless forward loop and
// a root key in its WAV sampler chunk, and a short MIDI phrase that plays it.
constexpr int toneSampleRate = 48000;
constexpr int toneFrames = 96000;      // 2 s
constexpr int toneLoopStart = 24000;   // 0.5 s
constexpr int toneLoopEnd = 72000;     // 1.5 s, exclusive: one second holds whole cycles of every partial
constexpr int toneRootKey = 57;        // A3, 220 Hz

// Stereo, peak 0.5. Every partial has a whole number of cycles per second, so the frames one
// second apart inside the sustain are identical and the loop has no seam.
juce::AudioBuffer<float> synthesiseTone();

// A type 1 file, 480 ticks per quarter note at 96 beats per minute: chords with the sustain pedal
// on channel 1, a melody with pitch bends on channel 2, about 13 s long.
juce::MidiFile composePhrase();

// Each writes its file whole (through a temporary file next to it); false on failure.
bool writeTone(const juce::File& wavFile);
bool writePhrase(const juce::File& midiFile);
} // namespace kestrune::demo
