/*
 * Keeps the header's preset display in step with the preset manager and turns menu picks, steps
 * and file choices into manager calls. The manager may be absent, so getPresetManager is checked
 * for null before each use. Menu and dialog callbacks that reach the editor hold a SafePointer and
 * do nothing once it is gone. Loads run inside a confirmReplacement callback. Most changes end in
 * refreshPresetBrowser, which rebuilds the display text and the step buttons' state.
 */
#include "editor/KestruneEditor.h"

#include "editor/Dialogs.h"
#include "library/PresetManager.h"
#include "library/StateDocument.h"
#include "library/WholeFile.h"

// The header's preset row: the display and its menu, stepping, INIT and SAVE, the actions menu
// with the name prompt and the delete confirmation, and preset files opened and exported.

namespace
{
using kestrune::dialogs::showWarning;

// The first factory entry. It counts as steppable even when the manager does not flag it as
// managed, and Initialize loads it.
const juce::String defaultName { "Default" };

// Position of the current preset in the list; -1 for an imported preset, which does not step.
int currentIndex(const juce::StringArray& names, const juce::String& current, bool managed)
{
    // For example, an imported file named "Pad" gives -1, which disables both step buttons, while
    // "Default" is looked up even when unmanaged. A name missing from the list also gives -1
    // through indexOf.
    if (current != defaultName && ! managed)
        return -1;
    return names.indexOf(current);
}

void showUnreadableFile(juce::Component* owner)
{
    showWarning(owner, "Could not load preset", "This file is not a readable Kestrune preset.");
}

// A preset file or exported state: a regular file of a size a state can have, holding the
// wrapped document with the product's root. Files that are too large are refused before any byte
// is read.
bool isReadablePreset(const juce::File& file)
{
    juce::MemoryBlock data;
    if (! kestrune::readWholeFile(file, data))
        return false;
    // Unreadable files, documents that fail to unwrap and documents with another root tag all
    // count as unreadable.
    const auto document = kestrune::state::unwrap(data.getData(), data.getSize());
    return document != nullptr && document->hasTagName(kestrune::state::rootType.toString());
}

// Item IDs start at 1, because a PopupMenu result of 0 means the menu was dismissed; the switch in
// handlePresetAction ignores 0 through its default case.
enum PresetAction
{
    saveAs = 1,
    renamePreset,
    deletePreset,
    openFile,
    exportFile,
    initialize
};
} // namespace

void KestruneEditor::refreshPresetBrowser()
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto names = presets->available();
    const auto shown = presets->snapshot();   // name, flags and sound of one moment
    // All three reads come from one snapshot, so the number, name and dirty mark agree with each
    // other.
    const int index = currentIndex(names, shown.name, shown.managed);

    // Listed presets show a two-digit position counted from one; for example, index 2 gives "03  "
    // before the name. Imported presets get no number, and a dirty preset ends with "  *".
    const auto prefix = index >= 0 ? juce::String(index + 1).paddedLeft('0', 2) + "  " : juce::String();
    const auto text = prefix + shown.name.toUpperCase() + (shown.dirty ? "  *" : "");
    if (presetDisplay.getButtonText() != text)
        presetDisplay.setButtonText(text);
    presetDisplay.setTooltip("Browse presets - " + shown.name);
    // Previous needs a preset before this one and next needs one after it. Both stay off for index
    // -1.
    previousPresetButton.setEnabled(index > 0);
    nextPresetButton.setEnabled(index >= 0 && index + 1 < names.size());
}

juce::PopupMenu KestruneEditor::presetMenu(const juce::StringArray& names)
{
    int index = -1;
    if (auto* presets = processorRef.getPresetManager())
    {
        const auto current = presets->current();
        index = currentIndex(names, current.name, current.managed);
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    menu.addSectionHeader("Factory");
    // Item IDs are the list index plus one, so handlePresetMenuResult maps result r to names[r -
    // 1]. Item 1 is labelled with defaultName and picks names[0]. The current preset's item is
    // ticked.
    menu.addItem(1, "01  " + defaultName, true, index == 0);
    // The User section appears only when the list holds more than its first entry.
    if (names.size() > 1)
    {
        menu.addSeparator();
        menu.addSectionHeader("User");
        for (int i = 1; i < names.size(); ++i)
            menu.addItem(i + 1, names[i], true, index == i);
    }
    return menu;
}

void KestruneEditor::handlePresetMenuResult(const juce::StringArray& names, int result)
{
    // Result 0 (dismissed) and IDs outside the list are ignored.
    if (result >= 1 && result <= names.size())
        selectPreset(names[result - 1]);
}

void KestruneEditor::showPresetMenu()
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto names = presets->available();
    // names is captured by value, so the result maps onto the list the menu was built from.
    presetMenu(names).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&presetDisplay).withMinimumWidth(220).withMaximumNumColumns(1),
        [safe = juce::Component::SafePointer<KestruneEditor>(this), names](int result) {
            if (safe != nullptr)
                safe->handlePresetMenuResult(names, result);
        });
}

juce::PopupMenu KestruneEditor::presetActionsMenu(const KestrunePresetManager::Current& current)
{
    auto* presets = processorRef.getPresetManager();
    // Rename and Delete are enabled only for a managed user preset. Save As, the file actions and
    // Initialize are always enabled.
    const bool modifiable = presets != nullptr && current.managed && presets->isUserPreset(current.name);

    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    menu.addItem(saveAs, "Save As...");
    menu.addItem(renamePreset, "Rename...", modifiable);
    menu.addItem(deletePreset, "Delete...", modifiable);
    menu.addSeparator();
    menu.addItem(openFile, "Open preset file...");
    menu.addItem(exportFile, "Export preset file...");
    menu.addSeparator();
    menu.addItem(initialize, "Initialize");
    return menu;
}

void KestruneEditor::handlePresetAction(const juce::String& capturedName, int result)
{
    switch (result)
    {
        case saveAs: promptPresetName(false); break;
        case renamePreset: promptPresetName(true); break;
        case deletePreset: confirmPresetDeletion(capturedName); break;
        case openFile: choosePreset(false); break;
        case exportFile: choosePreset(true); break;
        // Initialize loads Default through the same confirmation as any other selection.
        case initialize: selectPreset(defaultName); break;
        default: break;
    }
}

void KestruneEditor::showPresetActions()
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    // Delete acts on the preset that was current when the menu opened, whatever happens meanwhile.
    const auto current = presets->current();
    presetActionsMenu(current).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&presetActionsButton),
        [safe = juce::Component::SafePointer<KestruneEditor>(this), name = current.name](int result) {
            if (safe != nullptr)
                safe->handlePresetAction(name, result);
        });
}

void KestruneEditor::confirmPresetDeletion(const juce::String& name)
{
    const auto confirmed = [safe = juce::Component::SafePointer<KestruneEditor>(this), name](int result) {
        // Result 1 is the Delete button; Cancel or closing the box returns without deleting.
        if (result != 1 || safe == nullptr)
            return;
        auto* presets = safe->processorRef.getPresetManager();
        if (presets == nullptr || ! presets->remove(name))
            showWarning(safe.getComponent(), "Could not delete preset", "The preset could not be deleted.");
        // The display refreshes after a failed delete as well as after a successful one.
        safe->refreshPresetBrowser();
    };
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Delete preset?",
                                       "Delete the preset '" + name + "'? This cannot be undone.", "Delete", "Cancel",
                                       this, juce::ModalCallbackFunction::create(confirmed));
}

void KestruneEditor::stepPreset(int direction)
{
    auto* presets = processorRef.getPresetManager();
    if (presets == nullptr)
        return;
    const auto names = presets->available();
    const auto current = presets->current();
    // Reads current() at call time rather than the display. An imported preset (index -1) cannot
    // step, and a step past either end does nothing.
    const int index = currentIndex(names, current.name, current.managed);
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
    const auto [name, managed] = presets->current();
    // A preset that is unmanaged or not a user preset is not saved over; SAVE falls back to the
    // Save As prompt.
    if (! managed || ! presets->isUserPreset(name))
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
    // The load runs inside the callback given to confirmReplacement. The SafePointer makes it do
    // nothing if the editor is gone by then.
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
    // Captured before the prompt opens, so a rename targets the preset that was current when the
    // prompt appeared.
    const auto old = presets->currentName();

    // The window is created with new and passed to enterModalState with deleteWhenDismissed set.
    // JUCE deletes it after the callback, so the callback can still read its text field.
    auto* window = new juce::AlertWindow(rename ? "Rename preset" : "Save preset", "Preset name:",
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    kestrune::dialogs::addNameField(*window, "name", rename ? old : juce::String());
    window->addButton(rename ? "Rename" : "Save", 1);
    window->addButton("Cancel", 0);

    const auto done = [safe = juce::Component::SafePointer<KestruneEditor>(this), window, rename, old](int result) {
        if (result != 1 || safe == nullptr)
            return;
        auto* manager = safe->processorRef.getPresetManager();
        // Surrounding spaces are trimmed, and an empty name does nothing, with no warning.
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

void KestruneEditor::choosePreset(bool exportMode)
{
    using Browser = juce::FileBrowserComponent;
    // In export mode the chooser warns about overwriting the chosen name; exportPreset handles the
    // case where adding the extension names a different file.
    if (exportMode)
        launchFileChooser("Save Kestrune preset", "*.kestrune",
                          Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting,
                          [](KestruneEditor& editor, const juce::File& file) { editor.exportPreset(file); });
    else
        launchFileChooser("Load Kestrune preset", "*.kestrune", Browser::openMode | Browser::canSelectFiles,
                          [](KestruneEditor& editor, const juce::File& file) { editor.openPresetFile(file); });
}

void KestruneEditor::exportPreset(const juce::File& chosen)
{
    // The same bytes a host stores; the file is not one of the manager's presets, so the current
    // name, the dirty mark and the display stay as they are.
    const auto write = [safe = juce::Component::SafePointer<KestruneEditor>(this)](const juce::File& file) {
        if (safe == nullptr)
            return;
        juce::MemoryBlock state;
        safe->processorRef.getStateInformation(state);
        if (! kestrune::replaceWholeFile(file, state))
            showWarning(safe.getComponent(), "Could not save preset", file.getFullPathName());
    };

    // When the chosen name already ends in .kestrune, or the extended name does not exist yet, the
    // file is written at once. For example, choosing "Bells" when "Bells.kestrune" exists leads to
    // the Replace box.
    const auto file = chosen.withFileExtension("kestrune");
    if (file == chosen || ! file.exists())
    {
        write(file);
        return;
    }
    // The chooser asked about the name that was chosen, not about the one with the extension.
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Replace preset file?",
                                       "The file " + file.getFullPathName() + " already exists. Replace it?",
                                       "Replace", "Cancel", this,
                                       juce::ModalCallbackFunction::create([write, file](int result) {
                                           // Result 1 is Replace; Cancel leaves the existing file
                                           // untouched.
                                           if (result == 1)
                                               write(file);
                                       }));
}

void KestruneEditor::openPresetFile(const juce::File& file)
{
    // The file is checked before asking to replace the current sound, so an unreadable file warns
    // without prompting.
    if (! isReadablePreset(file))
    {
        showUnreadableFile(this);
        return;
    }
    confirmReplacement(3, [safe = juce::Component::SafePointer<KestruneEditor>(this), file] {
        if (safe == nullptr)
            return;
        // loadFile can still fail after the check, and shows the same warning.
        if (auto* presets = safe->processorRef.getPresetManager(); presets == nullptr || ! presets->loadFile(file))
            showUnreadableFile(safe.getComponent());
        safe->refreshPresetBrowser();
    });
}
