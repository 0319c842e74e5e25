#include "editor/KestruneEditor.h"

#include "editor/Dialogs.h"

// Loading a sample into a layer, the confirmation before edited bounds are lost, and the file
// chooser that every flow of the editor shares.

namespace
{
using kestrune::dialogs::showWarning;
} // namespace

void KestruneEditor::launchFileChooser(const juce::String& title, const juce::String& patterns, int flags,
                                       ChooserResult chosen)
{
    fileChooser = std::make_unique<juce::FileChooser>(title, juce::File(), patterns, usesNativeChooser());
    fileChooser->launchAsync(flags, [safe = juce::Component::SafePointer<KestruneEditor>(this),
                                     chosen = std::move(chosen)](const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        if (safe != nullptr && file != juce::File())
            chosen(*safe, file);
    });
}

bool KestruneEditor::usesNativeChooser() const
{
    return kestrune::dialogs::hasNativeChooserHelper(chooserSearchPath);
}

void KestruneEditor::requestSample(int layer, const juce::File& file)
{
    if (file == juce::File())
        return;
    confirmReplacement(1 << layer, [safe = juce::Component::SafePointer<KestruneEditor>(this), layer, file] {
        if (safe == nullptr)
            return;
        if (! safe->processorRef.loadSample(layer, file, true))
            showWarning(safe.getComponent(), "Could not load sample", "Choose a supported audio file that can be read.");
    });
}

void KestruneEditor::confirmReplacement(int layerMask, std::function<void()> action)
{
    struct Remembered
    {
        std::shared_ptr<const KestruneProcessor::Sample> sample;
        juce::String path;
    };
    std::array<Remembered, kestrune::numLayers> remembered;
    bool edited = false;
    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        if ((layerMask & (1 << layer)) == 0)
            continue;
        edited = edited || processorRef.hasEditedSampleBounds(layer);
        remembered[static_cast<size_t>(layer)] = { processorRef.getSample(layer), processorRef.getPath(layer) };
    }
    if (! edited)
    {
        action();
        return;
    }

    // The box is asynchronous: when it closes, the layers must still be as they were when it opened.
    const auto confirmed = [safe = juce::Component::SafePointer<KestruneEditor>(this), layerMask, remembered,
                            action = std::move(action)](int result) {
        if (result != 1 || safe == nullptr)
            return;
        for (int layer = 0; layer < kestrune::numLayers; ++layer)
            if ((layerMask & (1 << layer)) != 0
                && (safe->processorRef.getSample(layer) != remembered[static_cast<size_t>(layer)].sample
                    || safe->processorRef.getPath(layer) != remembered[static_cast<size_t>(layer)].path))
                return;
        action();
    };
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Replace edited sample?",
                                       "This will replace a sample with edited loop points or sample boundaries. "
                                       "Those edits will be lost. Continue?",
                                       "Replace", "Cancel", this, juce::ModalCallbackFunction::create(confirmed));
}
