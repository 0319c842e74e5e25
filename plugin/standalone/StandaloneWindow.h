#pragma once

#include "editor/KestruneLookAndFeel.h"
#include "editor/KestruneTheme.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The application's window: the processor's editor under a title bar that carries the "Options"
// button, which opens the audio and MIDI settings (JUCE's device selector) in a dialog. Title bar
// and dialog are drawn with the editor's look-and-feel in the saved colour scheme. The window
// keeps the editor's size limits and proportions; closing it asks the application to quit.
namespace kestrune::standalone
{
class StandaloneWindow : public juce::DocumentWindow
{
public:
    StandaloneWindow(juce::AudioProcessor& processor, juce::AudioDeviceManager& devices);
    ~StandaloneWindow() override;

    void closeButtonPressed() override;
    void resized() override;

    // Opens the audio and MIDI settings, or brings them to the front when already open.
    void showSettings();

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

private:
    struct Constrainer : juce::ComponentBoundsConstrainer
    {
        explicit Constrainer(StandaloneWindow& owner) : window(owner) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;
        StandaloneWindow& window;
    };

    void applyColours();

    juce::AudioProcessor& processor;
    juce::AudioDeviceManager& deviceManager;
    KestruneTheme theme;
    KestruneLookAndFeel lookAndFeel { theme };
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Constrainer constrainer { *this };
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;
};

// The settings dialog's content: the device selector and a line that says what is playing, or
// that no audio device was found.
class SettingsPanel : public juce::Component, private juce::ChangeListener
{
public:
    explicit SettingsPanel(juce::AudioDeviceManager& devices);
    ~SettingsPanel() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::String statusText() const { return status.getText(); }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& deviceManager;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label status;
};
} // namespace kestrune::standalone
