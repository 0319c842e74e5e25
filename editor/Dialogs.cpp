#include "editor/Dialogs.h"

#include <unistd.h>

namespace kestrune::dialogs
{
namespace
{
// JUCE 8 runs a box without a callback in a modal loop of its own when modal loops are allowed,
// which would stop the host's message thread until the box closes: always give one.
juce::ModalComponentManager::Callback* nothingOnClose()
{
    return juce::ModalCallbackFunction::create([](int) {});
}
} // namespace

namespace
{
struct NoControlCharacters : juce::TextEditor::InputFilter
{
    juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override
    {
        juce::String kept;
        for (auto p = newInput.getCharPointer(); ! p.isEmpty(); ++p)
            if (const auto c = *p; c >= 0x20 && c != 0x7f)
                kept << juce::String::charToString(c);
        return kept;
    }
};
} // namespace

void addNameField(juce::AlertWindow& window, const juce::String& name, const juce::String& initialText,
                  const juce::String& label)
{
    window.addTextEditor(name, initialText, label, false);
    window.getTextEditor(name)->setInputFilter(new NoControlCharacters, true);
}

void showWarning(juce::Component* owner, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK", owner,
                                           nothingOnClose());
}

void showInformation(juce::Component* owner, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message, "OK", owner,
                                           nothingOnClose());
}

bool hasNativeChooserHelper(const juce::String& searchPath)
{
    juce::StringArray folders;
    folders.addTokens(searchPath, ":", "");
    for (const auto& folder : folders)
    {
        // Empty and relative entries name the working directory of the moment: not counted.
        if (! folder.startsWithChar('/'))
            continue;
        for (const auto* helper : { "zenity", "kdialog" })
        {
            const auto file = juce::File(folder).getChildFile(helper);
            if (file.existsAsFile() && access(file.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
    }
    return false;
}
} // namespace kestrune::dialogs
