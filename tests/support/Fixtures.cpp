/*
 * Test fixtures: a temporary folder deleted with its contents on destruction, a search for built
 * files near the test program, a ramp sample generator, and a helper that writes generated audio
 * through the project's own writer factory.
 */
#include "support/Fixtures.h"

#include "tools/AudioWriter.h"

namespace kestrune::test
{
TempFolder::TempFolder()
    // A random name: test programs run in parallel, and a merely unused name could be taken by
    // another process between choosing and creating it.
    : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("kestrune-test-" + juce::Uuid().toString()))
{
    root.createDirectory();
}

TempFolder::~TempFolder()
{
    root.deleteRecursively();
}

juce::File findBuiltArtefact(const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    // Walks up from the executable's folder and stops at the filesystem root, whose parent is
    // itself, so the root is never searched.
    for (; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
    {
        const auto artefacts = folder.getChildFile("Kestrune_artefacts");
        if (! artefacts.isDirectory())
            continue;
        const auto found = artefacts.findChildFiles(juce::File::findFilesAndDirectories, true, name, juce::File::FollowSymlinks::no);
        // The first ancestor holding a Kestrune_artefacts folder ends the search. A name missing
        // there gives an empty File even if a higher folder has it, and name is matched as a
        // wildcard through all subfolders.
        return found.isEmpty() ? juce::File() : found.getFirst();
    }
    return {};
}

float ramp(int channel, int frame, int frames)
{
    // Rises from 0 towards 1 along the frames, offset by channel/1000 so channels differ: channel
    // 2, frame 3 of 4 gives 0.75 + 0.002 = 0.752.
    return static_cast<float>(frame) / static_cast<float>(frames) + static_cast<float>(channel) / 1000.0f;
}

bool writeAudioFile(const juce::File& file, int channels, int frames, double sampleRate,
                    const SampleGenerator& generator, const juce::StringPairArray& metadata,
                    int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension(file.getFileExtension());
    if (format == nullptr)
        return false;

    // Deleted first because a FileOutputStream opened on an existing file writes after its old
    // contents.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen())
        return false;

    // A bit depth the format does not support falls back to the last depth the format lists.
    const int bits = format->getPossibleBitDepths().contains(bitsPerSample) ? bitsPerSample
                                                                            : format->getPossibleBitDepths().getLast();
    const int quality = file.hasFileExtension("ogg") ? 5 : 0;
    const auto writer = createAudioWriter(*format, std::move(stream), sampleRate, channels, bits, metadata, quality);
    if (writer == nullptr)
        return false;

    juce::AudioBuffer<float> audio(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < frames; ++n)
            audio.setSample(c, n, generator(c, n));

    return writer->writeFromAudioSampleBuffer(audio, 0, frames);
}
} // namespace kestrune::test
