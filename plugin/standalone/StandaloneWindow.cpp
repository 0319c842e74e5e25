/*
 * Builds the window around the processor's editor, with the Options button placed in the title
 * bar, and builds the settings dialog with its status line. Colours are read again from the
 * appearance file at construction and each time the dialog opens. Constrainer makes window
 * resizing follow the editor's own constrainer by applying it to the area inside the frame.
 * SettingsPanel listens to the device manager and rewrites its status on every change. The
 * destructor removes the dialog first and tells the processor about the editor before deleting it.
 */
#include "plugin/standalone/StandaloneWindow.h"

namespace kestrune::standalone
{
namespace
{
juce::File appearanceFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kestrune")
        .getChildFile("Appearance.xml");
}

// getDeviceNames(false) asks for output device names, so this is true when any device type lists
// at least one output.
bool anyAudioDevice(juce::AudioDeviceManager& devices)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (!type->getDeviceNames(false).isEmpty())
            return true;
    return false;
}

juce::String describe(juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return anyAudioDevice(devices)
                   ? "No audio device is open. Choose one above."
                   : "No audio device was found. Start a JACK server or connect a sound card, then choose it above.";
    // roundToInt keeps a rate of 44100.0 from printing decimals, which gives for example "44100
    // Hz, 256 samples".
    const auto rate = juce::String(juce::roundToInt(device->getCurrentSampleRate())) + " Hz, "
                      + juce::String(device->getCurrentBufferSizeSamples()) + " samples";
    // The JACK device is recognised by its type name; any other type gets its own device name and
    // a hint to enable the keyboard among the MIDI inputs.
    if (device->getTypeName() == "JACK")
        return "JACK client \"Kestrune\" (" + rate
               + "): audio from out_1 and out_2, MIDI into midi_in. Connect a keyboard to Kestrune:midi_in.";
    return device->getTypeName() + " " + device->getName() + " (" + rate
           + "). Tick your keyboard among the MIDI inputs.";
}
} // namespace

StandaloneWindow::StandaloneWindow(juce::AudioProcessor& processorToShow, juce::AudioDeviceManager& devices)
    : juce::DocumentWindow("Kestrune", juce::Colours::black,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      processor(processorToShow), deviceManager(devices)
{
    // The window's look-and-feel is unset in the destructor, before the lookAndFeel member is
    // destroyed.
    setLookAndFeel(&lookAndFeel);
    // A drawn title bar takes the theme colours and has room for the Options button, which resized
    // places inside it.
    setUsingNativeTitleBar(false);
    setTitleBarHeight(30);
    applyColours();

    optionsButton.setTooltip("Audio and MIDI settings: JACK or ALSA, the output device and the MIDI inputs.");
    optionsButton.onClick = [this] { showSettings(); };
    // The button is a child of the window itself, not of the editor, so it stays in the title bar.
    juce::Component::addAndMakeVisible(optionsButton);

    // The window owns the editor through this pointer because the content is set as non-owned. If
    // no editor is created, the content stays empty.
    editor.reset(processor.createEditorIfNeeded());
    setConstrainer(&constrainer);
    setResizable(true, false);
    // The window takes the editor's size, and the line below centres it at that size.
    setContentNonOwned(editor.get(), true);
    centreWithSize(getWidth(), getHeight());
}

StandaloneWindow::~StandaloneWindow()
{
    // The SafePointer is null once the dialog is gone. Otherwise the dialog is deleted first,
    // since it uses this window's look-and-feel and holds a panel listening to the device manager.
    if (settingsWindow != nullptr)
        delete settingsWindow.getComponent();
    clearContentComponent();
    // The content is detached before this point, and the processor is told about the editor before
    // it is deleted.
    if (editor != nullptr)
        processor.editorBeingDeleted(editor.get());
    editor.reset();
    setLookAndFeel(nullptr);
}

void StandaloneWindow::closeButtonPressed()
{
    // The close button does not close the window itself; it goes through the application's quit
    // handling, as a desktop quit does.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void StandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    const int bar = getTitleBarHeight();
    // Puts the button 6 px in from the left border and 4 px below the top. With the 30 px bar it
    // is 22 px high.
    optionsButton.setBounds(getBorderThickness().getLeft() + 6, getBorderThickness().getTop() + 4, 72, bar - 8);
}

void StandaloneWindow::applyColours()
{
    // The colour scheme may have been switched in the editor since the last time.
    theme.dark = kestrune::readDarkAppearance(appearanceFile());
    lookAndFeel.applyMenuColours();
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, theme.background() },
        { juce::DocumentWindow::textColourId, theme.text() },
        { juce::Label::textColourId, theme.text() },
        { juce::ComboBox::backgroundColourId, theme.valueBackground() },
        { juce::ComboBox::textColourId, theme.text() },
        { juce::ComboBox::outlineColourId, theme.outline() },
        { juce::ComboBox::arrowColourId, theme.accent() },
        { juce::ListBox::backgroundColourId, theme.panel() },
        { juce::ListBox::outlineColourId, theme.outline() },
        { juce::ListBox::textColourId, theme.text() },
        { juce::TextButton::buttonColourId, theme.buttonBackground() },
        { juce::TextButton::buttonOnColourId, theme.accent() },
        { juce::TextButton::textColourOffId, theme.text() },
        { juce::TextButton::textColourOnId, theme.accentText() },
        { juce::ToggleButton::textColourId, theme.text() },
        { juce::ToggleButton::tickColourId, theme.accent() },
        { juce::ToggleButton::tickDisabledColourId, theme.mutedText() },
        { juce::ScrollBar::thumbColourId, theme.mutedText() },
        { juce::AlertWindow::backgroundColourId, theme.panel() },
        { juce::AlertWindow::textColourId, theme.text() },
        { juce::AlertWindow::outlineColourId, theme.outline() },
        { juce::TooltipWindow::backgroundColourId, theme.menuBackground() },
        { juce::TooltipWindow::textColourId, theme.text() },
        { juce::TooltipWindow::outlineColourId, theme.outline() },
    };
    // Colours set on the look-and-feel reach every component drawn with it, which includes the
    // settings dialog.
    for (const auto& [id, colour] : colours)
        lookAndFeel.setColour(id, colour);
    optionsButton.setColour(juce::TextButton::buttonColourId, theme.buttonBackground());
    optionsButton.setColour(juce::TextButton::textColourOffId, theme.text());
    setBackgroundColour(theme.background());
    repaint();
}

void StandaloneWindow::showSettings()
{
    // Reading the colours again before showing lets a scheme switched in the editor carry over
    // into the dialog.
    applyColours();
    if (settingsWindow != nullptr)
    {
        // Closing the dialog only hides it.
        settingsWindow->setVisible(true);
        settingsWindow->toFront(true);
        return;
    }
    auto panel = std::make_unique<SettingsPanel>(deviceManager);
    panel->setSize(520, 420);

    juce::DialogWindow::LaunchOptions options;
    // The dialog owns the panel from here on.
    options.content.setOwned(panel.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = theme.background();
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    // create returns a dialog the caller must delete. Here it is held through the SafePointer and
    // deleted in the destructor.
    settingsWindow = options.create();
    settingsWindow->setLookAndFeel(&lookAndFeel);
    settingsWindow->setVisible(true);
    settingsWindow->toFront(true);
}

void StandaloneWindow::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                bool isStretchingLeft, bool isStretchingBottom,
                                                bool isStretchingRight)
{
    // When there is no editor, or the editor has no constrainer, the window uses the base
    // behaviour with its own limits.
    auto* editorLimits = window.editor != nullptr ? window.editor->getConstrainer() : nullptr;
    if (editorLimits == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop,
                                                      isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }
    // The editor's limits and proportions apply to the area inside the title bar and frame.
    const auto frame = window.getContentComponentBorder();
    // Worked example with a 30 px title bar: a requested 800x630 window gives the editor 800x600.
    // If the editor clamps that to 800x500, the window becomes 800x530.
    const auto requested = bounds;
    frame.subtractFrom(bounds);
    editorLimits->checkBounds(bounds, frame.subtractedFrom(previousBounds), limits, isStretchingTop,
                              isStretchingLeft, isStretchingBottom, isStretchingRight);
    frame.addTo(bounds);
    // The editor's check may move the area it is given, so the requested position is restored.
    bounds.setPosition(requested.getPosition());
    // When only the top or the left edge is dragged, the opposite edge stays where it was.
    if (isStretchingTop && !isStretchingBottom)
        bounds.setY(previousBounds.getBottom() - bounds.getHeight());
    if (isStretchingLeft && !isStretchingRight)
        bounds.setX(previousBounds.getRight() - bounds.getWidth());
}

SettingsPanel::SettingsPanel(juce::AudioDeviceManager& devices)
    : deviceManager(devices), selector(devices, 0, 0, 2, 2, true, false, true, false)
{
    setComponentID("audioSettings");
    status.setComponentID("deviceStatus");
    status.setJustificationType(juce::Justification::topLeft);
    status.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(selector);
    addAndMakeVisible(status);
    deviceManager.addChangeListener(this);
    // One call up front fills the status line before the first change arrives.
    changeListenerCallback(nullptr);
}

SettingsPanel::~SettingsPanel()
{
    // Removing the listener keeps the device manager from calling a deleted panel.
    deviceManager.removeChangeListener(this);
}

void SettingsPanel::resized()
{
    auto area = getLocalBounds().reduced(8);
    // The bottom 48 px hold the status line; the selector takes the rest.
    status.setBounds(area.removeFromBottom(48));
    selector.setBounds(area);
}

void SettingsPanel::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}

void SettingsPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    status.setText(describe(deviceManager), juce::dontSendNotification);
}
} // namespace kestrune::standalone
