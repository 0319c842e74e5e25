/*
 * Static forwarders that hand the test suites the editor's timer, canvas, menu builders, result
 * handlers and file chooser. Each call passes straight through to one member of the editor. Menu
 * building and result handling are split apart, so a test can inspect the menu a builder returns
 * and then feed an item ID to the matching handler without any popup being shown.
 */
#pragma once

#include "editor/KestruneEditor.h"

// The editor's private parts that the suites reach: the timer, the canvas, the menus built apart
// from their display, the handling of their results and the file chooser.
struct KestruneEditorTestAccess
{
    static int housekeepingTicks(const KestruneEditor& e) { return e.housekeepingTicks; }
    // Runs one timer callback at once, so a test can step the editor's polling and housekeeping
    // without waiting on a real timer or a message loop.
    static void tick(KestruneEditor& e) { e.timerCallback(); }
    static juce::Component& canvas(KestruneEditor& e) { return e.canvas; }
    static bool isTimerRunning(const KestruneEditor& e) { return e.isTimerRunning(); }

    static juce::PopupMenu presetMenu(KestruneEditor& e, const juce::StringArray& names) { return e.presetMenu(names); }
    // Sends an item ID to the handler as if it were picked from the menu built with the same
    // names.
    static void choosePresetMenuItem(KestruneEditor& e, const juce::StringArray& names, int result)
    {
        e.handlePresetMenuResult(names, result);
    }
    static juce::PopupMenu presetActionsMenu(KestruneEditor& e, const KestrunePresetManager::Current& current)
    {
        return e.presetActionsMenu(current);
    }
    static void choosePresetAction(KestruneEditor& e, const juce::String& captured, int result)
    {
        e.handlePresetAction(captured, result);
    }
    static void exportPreset(KestruneEditor& e, const juce::File& chosen) { e.exportPreset(chosen); }
    static void openPresetFile(KestruneEditor& e, const juce::File& file) { e.openPresetFile(file); }

    static juce::PopupMenu settingsMenu(KestruneEditor& e, const std::vector<SampleLibraries::Entry>& libraries)
    {
        return e.settingsMenu(libraries);
    }
    static void chooseSettingsItem(KestruneEditor& e, const std::vector<SampleLibraries::Entry>& libraries, int result)
    {
        e.handleSettingsResult(libraries, result);
    }

    static juce::TextButton& presetActionsButton(KestruneEditor& e) { return e.presetActionsButton; }
    // The editor keeps ownership, and this is null whenever no chooser has been created.
    static juce::FileChooser* fileChooser(KestruneEditor& e) { return e.fileChooser.get(); }
    static void setChooserSearchPath(KestruneEditor& e, const juce::String& path) { e.chooserSearchPath = path; }
    static bool usesNativeChooser(const KestruneEditor& e) { return e.usesNativeChooser(); }
};
