#pragma once

#include "editor/Controls.h"
#include "editor/Keyboard.h"
#include "editor/KestruneLookAndFeel.h"
#include "editor/KestruneTheme.h"
#include "editor/Waveform.h"
#include "processor/KestruneProcessor.h"
#include "update/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The plug-in window. Everything is laid out on a fixed 1100 x 729 design canvas that is scaled
// uniformly and centred in whatever size the host gives the window. The shared controls edit the
// selected layer; a 30 Hz timer keeps the display in step with the processor, which the editor
// reads only through its thread-safe calls. Message thread only.
class KestruneEditor : public juce::AudioProcessorEditor,
                       private juce::Timer
{
public:
    using Waveform = KestruneWaveform;
    using Control = KestruneControl;
    using ValueSlider = KestruneValueSlider;

    // Paints the canvas artwork through the editor; the parent of every visible control.
    class Canvas : public juce::Component
    {
    public:
        explicit Canvas(KestruneEditor& owner) : editor(owner) {}
        ~Canvas() override = default;
        void paint(juce::Graphics& g) override { editor.paintCanvas(g); }

    private:
        KestruneEditor& editor;
    };

    // One layer's strip: its waveform and buttons.
    struct Layer
    {
        Layer(KestruneProcessor& processor, int index, const KestruneTheme& theme);

        Waveform waveform;
        juce::TextButton selectButton;
        juce::TextButton previousSampleButton { "<" };
        juce::TextButton nextSampleButton { ">" };
        juce::TextButton loadButton { "LOAD" };
        juce::TextButton loopButton { "LOOP OFF" };
        juce::TextButton muteButton { "MUTE" };
        juce::TextButton reverseButton { "FWD" };
        juce::TextButton exitLoopButton { "EXIT REL" };
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> loopAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> reverseAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> exitLoopAttachment;
    };

    static constexpr int canvasWidth = 1100;
    static constexpr int canvasHeight = 729;

    // latestVersionUrl is where the update check asks; only tests pass another address.
    KestruneEditor(KestruneProcessor& processor, juce::File appearanceFile, bool checkForUpdates,
                   juce::String latestVersionUrl = UpdateChecker::latestVersionAddress());
    ~KestruneEditor() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    // Hidden by the host (the CLAP window's hide): a press held on it is released, as when it closes.
    void visibilityChanged() override;

    void selectLayer(int layer);
    void refreshLayerNames();
    void paintCanvas(juce::Graphics& g);

    // Colour scheme
    void applyTheme(bool dark);
    bool setDarkAppearance(bool dark);

    // Controls
    void initialiseControl(Control& control, const char* label, const char* name, bool compact);
    void bind(Control& control);
    void navigateMappingValues(juce::Slider& from, bool backwards);
    void refreshSamplePositionValues(bool force);

    // Presets
    void refreshPresetBrowser();
    void showPresetMenu();
    void showPresetActions();
    void selectPreset(const juce::String& name);
    void promptPresetName(bool rename);
    void choosePreset(bool exportMode);

    // Samples, libraries and settings
    void chooseSample(int layer);
    void navigateSample(int layer, int direction);
    void requestSample(int layer, const juce::File& file);
    void confirmReplacement(int layerMask, std::function<void()> action);
    void chooseLibrary(const juce::String& libraryName);
    void showSettings();

    int getSelectedLayer() const noexcept { return selectedLayer; }
    const KestruneTheme& getTheme() const noexcept { return theme; }

private:
    void timerCallback() override;
    void stepPreset(int direction);
    void saveCurrentPreset();

    // Menus are built apart from the handling of their results, which the asynchronous callbacks
    // call with the lists captured when the menu was built.
    juce::PopupMenu presetMenu(const juce::StringArray& names);
    void handlePresetMenuResult(const juce::StringArray& names, int result);
    juce::PopupMenu presetActionsMenu(const KestrunePresetManager::Current& current);
    void handlePresetAction(const juce::String& capturedName, int result);
    void confirmPresetDeletion(const juce::String& name);
    void exportPreset(const juce::File& chosen);
    void openPresetFile(const juce::File& file);
    juce::PopupMenu settingsMenu(const std::vector<SampleLibraries::Entry>& libraries);
    void handleSettingsResult(const std::vector<SampleLibraries::Entry>& libraries, int result);
    void nameLibrary(const juce::File& folder);

    // Replaces fileChooser with a new chooser and opens it; `chosen` runs only when a file or
    // folder was chosen and the editor still exists.
    using ChooserResult = std::function<void(KestruneEditor&, const juce::File&)>;
    void launchFileChooser(const juce::String& title, const juce::String& patterns, int browserFlags,
                           ChooserResult chosen);
    bool usesNativeChooser() const;

    void applyLayerDimming(int layer);
    void refreshToggleTexts(int layer);
    void refreshSampleStepping(int layer);   // the sample stepping buttons wait for a sample

    KestruneProcessor& processorRef;
    KestruneTheme theme;
    juce::File appearanceFile;
    KestruneLookAndFeel lookAndFeel;
    Canvas canvas;
    juce::TooltipWindow tooltipWindow;
    std::array<Layer, 2> layers;
    std::array<Control, 14> mappingControls;
    std::array<std::array<Control, 6>, 3> envelopeControls;   // amp, pitch, filter
    std::array<std::array<Control, 5>, 3> lfoControls;        // amp, pitch, filter
    std::array<Control, 2> outputControls;                    // level, pan
    std::array<Control, 6> filterControls;
    int selectedLayer = -1;
    KestruneKeyboard keyboard;
    KestruneKeyboardMapping keyboardMapping;
    juce::TextButton previousPresetButton { "<" };
    juce::TextButton presetDisplay { "DEFAULT" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton savePresetButton { "SAVE" };
    juce::TextButton initPresetButton { "INIT" };
    juce::TextButton presetActionsButton { "..." };
    juce::TextButton settingsButton;
    UpdateChecker updateChecker;
    juce::TextButton updateButton;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String chooserSearchPath;   // where the native choosers' helper programs are looked for
    int housekeepingTicks = 0;
    juce::uint32 shownSampleStamp = 0;

    friend struct KestruneEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneEditor)
};
