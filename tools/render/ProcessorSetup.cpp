/*
 * Builds the built-in processor that a render starts from, and checks every input it is given on
 * the way. A preset's bytes are unwrapped and their root tag is checked before the processor
 * restores them. Each layer then either loads the sample given for it or is rejected when the
 * preset names a sample that did not load. Last, each --set value is resolved against its
 * parameter's range and applied. resolveSetting also works alone for callers that only need the
 * check and the 0..1 value. ScratchFolder supplies an unused temporary folder name and deletes the
 * folder only if something created it.
 */
#include "tools/render/ProcessorSetup.h"

#include "library/StateDocument.h"
#include "tools/render/InputFiles.h"
#include "tools/render/RenderError.h"

namespace kestrune::render
{
namespace
{
// Formats a number for error messages with six decimals, then drops trailing zeros and a bare
// trailing point: 12.0 gives "12.000000", then "12.", then "12"; 0.0010 gives "0.001".
juce::String plain(double value)
{
    return juce::String(value, 6).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

// The document is only inspected here; the processor is still handed the raw bytes, so a file it
// would refuse is never passed to it.
void restorePreset(KestruneProcessor& processor, const juce::File& file)
{
    const auto bytes = readInputFile(file, "the preset", 16 * 1024 * 1024);
    // The same reading the processor applies, so that what passes here is what it restores.
    const auto document = kestrune::state::unwrap(bytes.getData(), bytes.getSize());
    if (document == nullptr || ! document->hasTagName(kestrune::state::rootType.toString()))
        throw RenderError("cannot read the preset " + file.getFullPathName()
                          + ": it is not a Kestrune preset or state file.");
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

// A problem found by inputFileProblem takes precedence, so processor.loadSample is tried only on a
// file that passed it; a false result from the load becomes the generic audio-file sentence, and
// the layer is shown 1-based.
void loadSample(KestruneProcessor& processor, int layer, const juce::File& file)
{
    auto problem = inputFileProblem(file);
    if (problem.isEmpty() && ! processor.loadSample(layer, file, true))
        problem = "it is not a playable audio file (WAV, AIFF, FLAC or Ogg Vorbis, 2 to 100,000,000 frames)";
    if (problem.isNotEmpty())
        throw RenderError("cannot load the sample " + file.getFullPathName() + " into layer "
                          + juce::String(layer + 1) + ": " + problem + ".");
}
} // namespace

// Fails when the identifier is unknown or the value is outside the parameter's range, both ends
// included; on success the value is converted to the parameter's 0..1 form.
ResolvedSetting resolveSetting(KestruneProcessor& processor, const ParameterSetting& setting)
{
    auto* parameter = processor.parameters.getParameter(setting.id);
    if (parameter == nullptr)
        throw RenderError(setting.option + ": there is no parameter with the identifier \"" + setting.id
                          + "\" (identifiers look like 1tune, 2cutoff or playbackQuality).");

    // Compared as the parameter holds values: a range end written as on screen ("0.001") is in.
    const auto& range = parameter->getNormalisableRange();
    const auto value = static_cast<float>(setting.value);
    // Written as a negated pair of comparisons so that a NaN value, which fails both comparisons,
    // is rejected too.
    if (! (value >= range.start && value <= range.end))
        throw RenderError(setting.option + ": the value " + plain(setting.value) + " is outside the range of "
                          + setting.id + ", " + plain(range.start) + " to " + plain(range.end) + ".");

    // For a linear range of -24 to 24, a value of 12 becomes 0.75.
    return { parameter, parameter->convertTo0to1(value) };
}

// getNonexistentChildFile only picks a name that is not yet taken; nothing is created here.
ScratchFolder::ScratchFolder()
    : location(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("kestrune-render-presets", "", false))
{
}

// Removes the folder and its contents only if something actually created it.
ScratchFolder::~ScratchFolder()
{
    if (location.exists())
        location.deleteRecursively();
}

// Works in a fixed order: the preset first, then the samples, then the --set values. Because the
// --set values come last, they override what the preset and the sample loads set.
std::unique_ptr<KestruneProcessor> createConfiguredProcessor(const RenderOptions& options, const juce::File& presetFolder)
{
    auto processor = std::make_unique<KestruneProcessor>(SampleLibraries::defaultSettingsFile(), presetFolder);

    if (options.preset != juce::File())
        restorePreset(*processor, options.preset);

    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        // A sample given on the command line replaces the preset's sample for that layer, so the
        // missing-sample error applies only to layers without one.
        if (options.samples[layer] != juce::File())
            loadSample(*processor, layer, options.samples[layer]);
        else if (processor->getSample(layer) == nullptr && processor->getPath(layer).isNotEmpty())
            // The preset names a sample this computer does not have: the layer would be silent.
            throw RenderError("cannot use the preset " + options.preset.getFullPathName() + ": the sample \""
                              + processor->getPath(layer) + "\" of layer " + juce::String(layer + 1)
                              + " was not found (register its sample library in the plug-in, or give --sample"
                              + juce::String(layer + 1) + ").");
    }

    for (const auto& setting : options.settings)
    {
        const auto resolved = resolveSetting(*processor, setting);
        // setValueNotifyingHost takes the normalised value, so stepped parameters snap to their
        // step inside the parameter.
        resolved.parameter->setValueNotifyingHost(resolved.normalised);
    }
    return processor;
}
} // namespace kestrune::render
