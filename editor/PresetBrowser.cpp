#include "editor/KestruneEditor.h"

#include "library/PresetManager.h"

// The header's preset row: the display, stepping, INIT and SAVE, and the name prompt.

namespace
{
const juce::String defaultName { "Default" };

// Position of the current preset in the list; -1 for an imported preset, which does not step.
int currentIndex(const juce::StringArray& names, const juce::String& current, bool managed)
{
    if (current != defaultName && ! managed)
        return -1;
    return names.indexOf(current);
}

void showWarning(juce::Component* owner, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK", owner);
}
} // namespace

void KestruneEditor::refreshPresetBrowser()
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto names = presets->available();
    const auto current = presets->currentName();
    const int index = currentIndex(names, current, presets->isManaged());

    const auto prefix = index >= 0 ? juce::String(index + 1).paddedLeft('0', 2) + "  " : juce::String();
    const auto text = prefix + current.toUpperCase() + (presets->isDirty() ? "  *" : "");
    if (presetDisplay.getButtonText() != text)
        presetDisplay.setButtonText(text);
    presetDisplay.setTooltip("Browse presets - " + current);
    previousPresetButton.setEnabled(index > 0);
    nextPresetButton.setEnabled(index >= 0 && index + 1 < names.size());
}

void KestruneEditor::stepPreset(int direction)
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto names = presets->available();
    const int index = currentIndex(names, presets->currentName(), presets->isManaged());
    if (direction < 0 && index > 0)
        selectPreset(names[index - 1]);
    else if (direction > 0 && index >= 0 && index + 1 < names.size())
        selectPreset(names[index + 1]);
}

void KestruneEditor::saveCurrentPreset()
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto name = presets->currentName();
    if (! presets->isManaged() || ! presets->isUserPreset(name))
    {
        promptPresetName(false);
        return;
    }
    if (! presets->save(name, true))
        showWarning(this, "Could not save preset", "The preset could not be saved.");
    refreshPresetBrowser();
}

void KestruneEditor::selectPreset(const juce::String& name)
{
    confirmReplacement(3, [safe = juce::Component::SafePointer<KestruneEditor>(this), name] {
        if (safe == nullptr)
            return;
        if (auto* presets = safe->processorRef.getPresetManager(); presets == nullptr || ! presets->load(name))
            showWarning(safe.getComponent(), "Could not load preset", "The selected preset could not be read.");
        safe->refreshPresetBrowser();
    });
}

void KestruneEditor::promptPresetName(bool rename)
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto old = presets->currentName();

    auto* window = new juce::AlertWindow(rename ? "Rename preset" : "Save preset", "Preset name:",
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor("name", rename ? old : juce::String(), {}, false);
    window->addButton(rename ? "Rename" : "Save", 1);
    window->addButton("Cancel", 0);

    const auto done = [safe = juce::Component::SafePointer<KestruneEditor>(this), window, rename, old](int result) {
        if (result != 1 || safe == nullptr)
            return;
        auto* manager = safe->processorRef.getPresetManager();
        const auto entered = window->getTextEditorContents("name").trim();
        if (manager == nullptr || entered.isEmpty())
            return;
        const bool ok = rename ? manager->rename(old, entered) : manager->save(entered, false);
        if (! ok)
            showWarning(safe.getComponent(), "Could not save preset",
                        "Choose a valid, unique name and make sure the preset folder is writable.");
        safe->refreshPresetBrowser();
    };
    window->enterModalState(true, juce::ModalCallbackFunction::create(done), true);
}
