#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace kestrune::test
{
// A fresh folder under the system's temporary folder, deleted with everything in it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& folder() const noexcept { return root; }
    juce::File file(const juce::String& relativePath) const { return root.getChildFile(relativePath); }

private:
    juce::File root;
};

// A product built next to the test programs, such as "Kestrune.vst3" or "Kestrune.clap";
// the empty File when there is none.
juce::File findBuiltArtefact(const juce::String& name);

using SampleGenerator = std::function<float(int channel, int frame)>;

// A ramp: frame n of every channel holds n / frames (so positions can be read back), offset per
// channel by channel / 1000.
float ramp(int channel, int frame, int frames);

// Writes an audio file in the format its extension names (.wav, .aif/.aiff, .flac, .ogg), with
// the given metadata (JUCE's key names: "MidiUnityNote", "NumSampleLoops", "Loop0Start", ...).
// Returns false when the format could not be written.
bool writeAudioFile(const juce::File& file, int channels, int frames, double sampleRate,
                    const SampleGenerator& generator, const juce::StringPairArray& metadata = {},
                    int bitsPerSample = 24);
} // namespace kestrune::test
