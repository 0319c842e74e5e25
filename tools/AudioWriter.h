#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <unordered_map>

namespace kestrune
{
// A writer of `format` that owns `stream`, or nullptr (and the stream closed). 32-bit data is
// written as floats. JUCE 8 replaced the writer factory taking a raw stream with one taking options.
inline std::unique_ptr<juce::AudioFormatWriter> createAudioWriter(juce::AudioFormat& format,
                                                                  std::unique_ptr<juce::OutputStream> stream,
                                                                  double sampleRate, int channels, int bitsPerSample,
                                                                  const juce::StringPairArray& metadata = {},
                                                                  int qualityOptionIndex = 0)
{
#if JUCE_MAJOR_VERSION >= 8
    std::unordered_map<juce::String, juce::String> values;
    for (const auto& key : metadata.getAllKeys())
        values[key] = metadata[key];
    return format.createWriterFor(stream, juce::AudioFormatWriterOptions {}
                                              .withSampleRate(sampleRate)
                                              .withNumChannels(channels)
                                              .withBitsPerSample(bitsPerSample)
                                              .withMetadataValues(values)
                                              .withQualityOptionIndex(qualityOptionIndex));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(channels), bitsPerSample, metadata, qualityOptionIndex));
    if (writer != nullptr)
        stream.release();   // the writer owns it now
    return writer;
#endif
}
} // namespace kestrune
