#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the editor's dialogs share: its message boxes and the choice of file chooser.
namespace kestrune::dialogs
{
// Asynchronous boxes with an OK button and no completion handler.
void showWarning(juce::Component* owner, const juce::String& title, const juce::String& message);
void showInformation(juce::Component* owner, const juce::String& title, const juce::String& message);

// A one-line name field in a dialog: control characters (a pasted tab, newline or worse) are
// dropped as they are typed or pasted; no name of ours can hold one.
void addNameField(juce::AlertWindow& window, const juce::String& name, const juce::String& initialText,
                  const juce::String& label = {});

// On Linux JUCE's native file chooser runs an outside program, zenity or kdialog. True when one
// of them is an executable file in a folder of `searchPath` (a PATH-style list of absolute
// folders separated by colons). Without one the editor opens JUCE's own chooser window, which
// needs nothing outside the plug-in.
bool hasNativeChooserHelper(const juce::String& searchPath);
} // namespace kestrune::dialogs
