#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestrune::render
{
// A stereo WAV file written into a hidden temporary file next to the target and moved over it
// only by commit(), so a failed or interrupted render never leaves a partial file behind.
class WavOutput
{
public:
    // Throws RenderError when the target cannot be written.
    WavOutput(const juce::File& target, int sampleRate, SampleFormat format);
    ~WavOutput();

    void write(const juce::AudioBuffer<float>& block, int numSamples);
    void commit();

    juce::int64 samplesWritten() const noexcept { return written; }
    float peak() const noexcept { return peakLevel; }

private:
    [[noreturn]] void fail(const juce::String& reason) const;

    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 written = 0;
    float peakLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(WavOutput)
};
} // namespace kestrune::render
