#include "tools/render/WavOutput.h"

#include "tools/AudioWriter.h"
#include "tools/render/RenderError.h"

namespace kestrune::render
{
namespace
{
int bitsPerSample(SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int16: return 16;
        case SampleFormat::int24: return 24;
        case SampleFormat::float32: break;
    }
    return 32;   // JUCE writes 32-bit WAV data as IEEE float
}
} // namespace

WavOutput::WavOutput(const juce::File& file, int sampleRate, SampleFormat format) : target(file)
{
    const auto folder = target.getParentDirectory();
    if (target.isDirectory())
        fail("it is a folder");
    if (! folder.isDirectory())
        fail("the folder " + folder.getFullPathName() + " does not exist");

    temporary = std::make_unique<juce::TemporaryFile>(target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream>(temporary->getFile());
    if (stream->failedToOpen())
        fail("the folder " + folder.getFullPathName() + " is not writable");

    juce::WavAudioFormat wav;
    writer = createAudioWriter(wav, std::move(stream), sampleRate, 2, bitsPerSample(format));
    if (writer == nullptr)
        fail("no WAV writer for this format");
}

WavOutput::~WavOutput()
{
    // Close the file before the temporary file object deletes it.
    writer.reset();
}

void WavOutput::write(const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
        peakLevel = std::max(peakLevel, block.getMagnitude(channel, 0, numSamples));
    if (! writer->writeFromAudioSampleBuffer(block, 0, numSamples))
        fail("writing failed (is the disk full?)");
    written += numSamples;
}

void WavOutput::commit()
{
    const auto dataBytes = written * 2 * writer->getBitsPerSample() / 8;
    writer.reset();   // writes the final header and closes the file

    // The writer cannot report a failure while it closes; a short file shows it.
    if (temporary->getFile().getSize() < dataBytes)
        fail("writing failed (is the disk full?)");
    if (! temporary->overwriteTargetFileWithTemporary())
        fail("it could not be replaced");
}

void WavOutput::fail(const juce::String& reason) const
{
    throw RenderError("cannot write the output file " + target.getFullPathName() + ": " + reason + ".");
}
} // namespace kestrune::render
