/*
 * Loads samples into layers, runs the settings menu, and adds, relinks or removes sample-library
 * folders, all through asynchronous dialogs. Choosing a file or stepping to a neighbouring one
 * ends in requestSample, which goes through confirmReplacement before the processor loads it.
 * Every callback captures a SafePointer to the editor and does nothing once the editor is gone.
 * The settings menu and its result handler get the same snapshot of the library list, so an item
 * ID maps back to the entry it was built from even if the registry changes while the menu is open.
 */
#include "editor/KestruneEditor.h"

#include "editor/Dialogs.h"

// Putting a sample into a layer (chooser, previous / next in its folder, the confirmation before
// edited bounds are lost), the settings menu with the sample-library dialogs, and the file
// chooser that every flow of the editor shares.

namespace
{
using kestrune::dialogs::showWarning;

// Menu item IDs start at 1 because a dismissed popup menu reports 0, which then matches no branch
// of handleSettingsResult.
enum SettingsItem
{
    addLibrary = 1,
    fastQuality = 2,
    highQuality = 3,
    lightScheme = 4,
    darkScheme = 5,
    // Library items use ranges: relink item i has ID 100 + i and remove item i has ID 1000 + i, so
    // three libraries give IDs 100 to 102 and 1000 to 1002.
    relinkFirst = 100,
    removeFirst = 1000
};

// Relink IDs must stay below the first remove ID: a registry longer than this lists only its first
// libraries rather than letting a relink item read as a removal.
constexpr int maxListedLibraries = removeFirst - relinkFirst;
} // namespace

// The chooser is kept in the fileChooser member so it lives through the asynchronous launch, and
// starting another chooser replaces it. The callback runs chosen only when a file was picked and
// the editor still exists, so a cancel, which yields an empty File, does nothing.
void KestruneEditor::launchFileChooser(const juce::String& title, const juce::String& patterns, int browserFlags,
                                       ChooserResult chosen)
{
    fileChooser = std::make_unique<juce::FileChooser>(title, juce::File(), patterns, usesNativeChooser());
    fileChooser->launchAsync(browserFlags, [safe = juce::Component::SafePointer<KestruneEditor>(this),
                                     chosen = std::move(chosen)](const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        if (safe != nullptr && file != juce::File())
            chosen(*safe, file);
    });
}

// When this is false, FileChooser shows JUCE's own browser instead of the platform dialog.
bool KestruneEditor::usesNativeChooser() const
{
    return kestrune::dialogs::hasNativeChooserHelper(chooserSearchPath);
}

// Only the listed extensions are offered; loadSample finds out whether a file can really be read.
void KestruneEditor::chooseSample(int layer)
{
    using Browser = juce::FileBrowserComponent;
    launchFileChooser("Choose a sample", "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3",
                      Browser::openMode | Browser::canSelectFiles,
                      [layer](KestruneEditor& editor, const juce::File& file) { editor.requestSample(layer, file); });
}

// The layer is selected first so the view follows even when there is nothing to step to.
// adjacentSample returns an empty File when the folder holds no other readable sample, and that
// case is reported instead of attempted.
void KestruneEditor::navigateSample(int layer, int direction)
{
    selectLayer(layer);
    const auto file = processorRef.adjacentSample(layer, direction);
    if (file == juce::File())
        kestrune::dialogs::showInformation(this, "No other samples",
                                           "There are no other readable audio samples in this folder.");
    else
        requestSample(layer, file);
}

void KestruneEditor::requestSample(int layer, const juce::File& file)
{
    // An empty file is ignored without a message.
    if (file == juce::File())
        return;
    // The mask holds only this layer's bit, e.g. layer 2 gives 4, so only that layer's edits can
    // ask for confirmation.
    confirmReplacement(1 << layer, [safe = juce::Component::SafePointer<KestruneEditor>(this), layer, file] {
        if (safe == nullptr)
            return;
        if (! safe->processorRef.loadSample(layer, file, true))
            showWarning(safe.getComponent(), "Could not load sample", "Choose a supported audio file that can be read.");
    });
}

// Runs action at once when no layer in layerMask has edited sample bounds; otherwise it asks first
// and runs action only after Replace. Each masked layer's sample pointer and path are snapshotted,
// so the callback can drop the action if any of those layers changed while the box was open. A
// confirmation is never applied to a sample the user did not see.
void KestruneEditor::confirmReplacement(int layerMask, std::function<void()> action)
{
    struct Remembered
    {
        std::shared_ptr<const KestruneProcessor::Sample> sample;
        juce::String path;
    };
    std::array<Remembered, kestrune::numLayers> remembered;
    bool edited = false;
    // Bits at or above numLayers are never looked at.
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
        // Result 1 is the Replace button; Cancel or closing the box gives another value and
        // nothing happens.
        if (result != 1 || safe == nullptr)
            return;
        // Samples are compared by pointer, so reloading the same path into a new object also
        // counts as a change and cancels the action without a message.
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

// Builds the menu from the given snapshot. Only the first maxListedLibraries entries get items,
// and the relink and remove submenus are disabled when there are none. The last argument of each
// scheme and quality item ticks the current choice.
juce::PopupMenu KestruneEditor::settingsMenu(const std::vector<SampleLibraries::Entry>& libraries)
{
    juce::PopupMenu relinkItems, removeItems;
    const int listed = std::min(static_cast<int>(libraries.size()), maxListedLibraries);
    for (int i = 0; i < listed; ++i)
    {
        const auto& library = libraries[static_cast<size_t>(i)];
        // Both submenus show the same label for entry i: the name followed by the folder's full
        // path.
        const auto text = library.name + "  (" + library.folder.getFullPathName() + ")";
        relinkItems.addItem(relinkFirst + i, text);
        removeItems.addItem(removeFirst + i, text);
    }

    juce::PopupMenu scheme;
    scheme.addItem(lightScheme, "Light paper", true, ! theme.dark);
    scheme.addItem(darkScheme, "Dark green", true, theme.dark);

    const bool high = processorRef.isHighQuality();
    juce::PopupMenu quality;
    quality.addItem(fastQuality, "Fast (linear)", true, ! high);
    quality.addItem(highQuality, "High quality", true, high);

    juce::PopupMenu menu;
    // The menu is drawn with the editor's look-and-feel rather than the default one.
    menu.setLookAndFeel(&lookAndFeel);
    menu.addItem(addLibrary, "Add sample library folder...");
    menu.addSubMenu("Relink library folder", relinkItems, listed > 0);
    menu.addSubMenu("Remove library folder", removeItems, listed > 0);
    menu.addSeparator();
    menu.addSubMenu("Colour scheme", scheme);
    menu.addSubMenu("Playback quality", quality);
    return menu;
}

// Must receive the same list settingsMenu was built from, because the ID is turned back into an
// index into it. Example: with three listed libraries, 1001 removes libraries[1], while 1003 lies
// outside both ranges and is ignored.
void KestruneEditor::handleSettingsResult(const std::vector<SampleLibraries::Entry>& libraries, int result)
{
    const int listed = std::min(static_cast<int>(libraries.size()), maxListedLibraries);
    if (result == addLibrary)
    {
        // An empty name means a new library, whose name is asked for after the folder is chosen.
        chooseLibrary({});
    }
    else if (result == fastQuality || result == highQuality)
    {
        processorRef.setHighQuality(result == highQuality);
    }
    else if (result == lightScheme || result == darkScheme)
    {
        // setDarkAppearance reports whether the choice could be saved.
        if (! setDarkAppearance(result == darkScheme))
            showWarning(this, "Could not save colour scheme", "The colour scheme could not be saved.");
    }
    else if (result >= relinkFirst && result < relinkFirst + listed)
    {
        chooseLibrary(libraries[static_cast<size_t>(result - relinkFirst)].name);
    }
    else if (result >= removeFirst && result < removeFirst + listed)
    {
        // Removal goes by name, against the registry as it is now.
        if (! processorRef.libraries.remove(libraries[static_cast<size_t>(result - removeFirst)].name))
            showWarning(this, "Could not remove library", "The library settings could not be saved.");
    }
}

void KestruneEditor::showSettings()
{
    // This copy is captured by value, so the handler reads the same entries the menu showed.
    const auto libraries = processorRef.libraries.entries();
    settingsMenu(libraries).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&settingsButton),
                                          [safe = juce::Component::SafePointer<KestruneEditor>(this),
                                           libraries](int result) {
                                              if (safe != nullptr)
                                                  safe->handleSettingsResult(libraries, result);
                                          });
}

// An empty libraryName adds a new library. A non-empty one relinks that library to the chosen
// folder and, on success, retries the samples that could not be found.
void KestruneEditor::chooseLibrary(const juce::String& libraryName)
{
    using Browser = juce::FileBrowserComponent;
    const auto title = libraryName.isNotEmpty() ? "Relink library: " + libraryName
                                                : juce::String("Choose a sample library folder");
    launchFileChooser(title, "*", Browser::openMode | Browser::canSelectDirectories,
                      [libraryName](KestruneEditor& editor, const juce::File& folder) {
                          if (libraryName.isEmpty())
                          {
                              editor.nameLibrary(folder);
                              return;
                          }
                          if (editor.processorRef.libraries.relink(libraryName, folder))
                              editor.processorRef.reloadMissingSamples();
                          else
                              showWarning(&editor, "Could not save library",
                                          "Choose an existing folder and make sure Kestrune can save its settings.");
                      });
}

void KestruneEditor::nameLibrary(const juce::File& folder)
{
    // The window has no parent. Because of the last argument of enterModalState, the modal manager
    // deletes it when it is dismissed.
    auto* window = new juce::AlertWindow("Name sample library",
                                         "Use the same name on other computers to find samples in this library.",
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    // The folder's own name is offered as the default library name.
    kestrune::dialogs::addNameField(*window, "name", folder.getFileName(), "Library name");
    window->addButton("Add", 1);
    window->addButton("Cancel", 0);

    const auto done = [safe = juce::Component::SafePointer<KestruneEditor>(this), window, folder](int result) {
        if (result != 1 || safe == nullptr)
            return;
        // When add fails, the message points at a duplicate name, a missing folder or settings
        // that could not be saved.
        if (safe->processorRef.libraries.add(window->getTextEditorContents("name"), folder))
            safe->processorRef.reloadMissingSamples();
        else
            showWarning(safe.getComponent(), "Could not save library",
                        "Choose a unique name and an existing folder, and make sure Kestrune can save its settings.");
    };
    window->enterModalState(true, juce::ModalCallbackFunction::create(done), true);
}
