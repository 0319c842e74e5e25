/*
 * Builds the editor window and keeps it in step with the processor. The constructor creates every
 * child on a canvas that resized scales, wires buttons to layer selection, sample and preset
 * actions, attaches the four toggles of each layer to parameters, and ends by selecting layer 0,
 * applying the saved light or dark scheme and starting a 30 Hz timer. selectLayer is the hub: it
 * rebinds every knob and value box to the chosen layer, so the controls edit only the selected
 * layer. The timer polls for state changed elsewhere and does slower housekeeping on every
 * fifteenth tick. The destructor and visibilityChanged release any mouse press still held on the
 * editor.
 */
#include "editor/KestruneEditor.h"

#include <cstring>
#include <optional>

namespace
{
constexpr int timerHz = 30;
constexpr int housekeepingEvery = 15;   // ticks: twice a second
// The two factors multiply: an unselected muted layer's waveform is drawn at 0.76 * 0.55 = 0.418.
constexpr float otherLayerAlpha = 0.76f;
constexpr float mutedAlpha = 0.55f;

const char* const missingSampleHelp =
    "Drag the blue start and purple end handles to trim the sample; drag the orange handles to set loop points.";

bool isOn(const juce::Button& button) { return button.getToggleState(); }

bool isNamed(const KestruneControl& control, const char* name)
{
    // A control with no parameter name never matches; names are compared exactly, case included.
    return control.paramName != nullptr && std::strcmp(control.paramName, name) == 0;
}

// The key and position boxes keep their own colour in both schemes, caption and value text too.
std::optional<juce::Colour> ownColour(const KestruneControl& control, const KestruneTheme& theme)
{
    // Only these five names get a fixed colour; every other control gets nullopt and is styled
    // with its section colour.
    if (isNamed(control, "keylo")) return theme.lowKey();
    if (isNamed(control, "root")) return theme.rootKey();
    if (isNamed(control, "keyhi")) return theme.highKey();
    if (isNamed(control, "playstart")) return theme.sampleStart();
    if (isNamed(control, "playend")) return theme.sampleEnd();
    return std::nullopt;
}

// A press still held on the editor when it goes would never hear its release: JUCE (this
// plug-in's copy, shared by all its windows in the process) would go on believing the button is
// down and take the next press, in a new window too, as more of that old drag. The press is
// released here through the editor's window, as the user's release would be, so the pressed
// control ends its drag and its host gesture the usual way. It is released just outside the
// window, where the window no longer is: a button held down is not clicked by it.
void releaseHeldPress(juce::Component& editor)
{
    // Without a peer the editor has no native window to send the release through, so nothing is
    // done.
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return;
    // Every input source is checked, so a held touch is released as well as a held mouse button.
    const auto sources = juce::Desktop::getInstance().getMouseSources();
    for (const auto& source : sources)
    {
        const auto* pressed = source.getComponentUnderMouse();
        // Only sources that are dragging and whose pressed component is the editor or one of its
        // descendants are released; a press held in another window is left alone.
        if (! source.isDragging() || pressed == nullptr || ! (pressed == &editor || editor.isParentOf(pressed)))
            continue;
        // The button bits are cleared from the shared modifier state first, so the event sent
        // below arrives with no button down and is handled as a release.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        peer->handleMouseEvent(source.getType(), { -1.0f, -1.0f },
                               juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis(), {},
                               source.getIndex());
    }
}

// bar picks out the value-box style: only those boxes get a filled text background, and only value
// boxes with a colour of their own show their text in it. The caption is always set to the muted
// colour here, so applyTheme must recolour own-coloured captions after this call, not before.
void styleControl(KestruneControl& control, const KestruneTheme& theme, juce::Colour colour)
{
    auto& slider = control.slider;
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    const auto own = ownColour(control, theme);
    slider.setColour(juce::Slider::rotarySliderFillColourId, colour);
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, theme.knobTrack());
    slider.setColour(juce::Slider::backgroundColourId, theme.sliderBackground());
    slider.setColour(juce::Slider::thumbColourId, theme.text());
    slider.setColour(juce::Slider::textBoxTextColourId, bar && own.has_value() ? colour : theme.text());
    slider.setColour(juce::Slider::textBoxBackgroundColourId, bar ? theme.valueBackground() : juce::Colours::transparentBlack);
    control.label.setColour(juce::Label::textColourId, theme.mutedText());
}
} // namespace

// The select button's text is replaced by selectLayer ("EDITING 1" or "EDIT LAYER 1") as soon as
// the editor selects its first layer.
KestruneEditor::Layer::Layer(KestruneProcessor& processor, int index, const KestruneTheme& theme)
    : waveform(processor, index, theme),
      selectButton("LAYER " + juce::String(index + 1))
{
}

// Members are built in declaration order, and lookAndFeel, the layers and the keyboards all take
// the theme, so the theme has to come before them. PATH is read once here into chooserSearchPath.
KestruneEditor::KestruneEditor(KestruneProcessor& owner, juce::File appearance, bool checkForUpdates,
                               juce::String latestVersionUrl)
    : juce::AudioProcessorEditor(owner),
      processorRef(owner),
      appearanceFile(std::move(appearance)),
      lookAndFeel(theme),
      canvas(*this),
      tooltipWindow(this, 700),
      layers { Layer(owner, 0, theme), Layer(owner, 1, theme) },
      keyboard(owner, theme),
      keyboardMapping(owner, keyboard, theme),
      updateChecker(std::move(latestVersionUrl)),
      chooserSearchPath(juce::SystemStats::getEnvironmentVariable("PATH", {}))
{
    canvas.setComponentID("editorCanvas");
    tooltipWindow.setComponentID("tooltipWindow");

    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    addAndMakeVisible(canvas);
    // The artwork changes only with the scheme, the selected layer and the scale: keep it as an
    // image so that a repaint of the window does not draw its gradients and panels again.
    canvas.setBufferedToImage(true);
    // Presses on the canvas itself reach mouseDown, so clicking empty space inside a layer panel
    // selects that layer.
    canvas.addMouseListener(this, false);

    // Tab in a mapping value box moves to the next or previous value box, not to the
    // look-and-feel's default focus order.
    lookAndFeel.onTabKey = [this](juce::Slider& slider, bool backwards) { navigateMappingValues(slider, backwards); };

    setResizable(true, true);
    // With the aspect ratio fixed to the canvas's own, the scale set in resized fills the window,
    // leaving margins only from rounding.
    setResizeLimits(825, 547, 2200, 1458);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio(static_cast<double>(canvasWidth) / canvasHeight);
    setSize(canvasWidth, canvasHeight);

    for (int i = 0; i < kestrune::numLayers; ++i)
    {
        auto& layer = layers[static_cast<size_t>(i)];
        const juce::String n(i + 1);

        for (auto* component : std::initializer_list<juce::Component*> {
                 &layer.waveform, &layer.selectButton, &layer.previousSampleButton, &layer.nextSampleButton,
                 &layer.loadButton, &layer.loopButton, &layer.muteButton, &layer.reverseButton, &layer.exitLoopButton })
            canvas.addAndMakeVisible(component);
        // Presses on these six children also reach mouseDown and select their layer. The mute,
        // reverse and exit-loop buttons are not listened to, so toggling them leaves the selection
        // where it is.
        for (auto* component : std::initializer_list<juce::Component*> {
                 &layer.waveform, &layer.selectButton, &layer.previousSampleButton, &layer.nextSampleButton,
                 &layer.loadButton, &layer.loopButton })
            component->addMouseListener(this, true);

        layer.waveform.setComponentID("waveform" + n);
        layer.waveform.onSelect = [this](int index) { selectLayer(index); };
        layer.waveform.onFileDropped = [this](int index, const juce::File& file) { requestSample(index, file); };

        layer.selectButton.setComponentID("selectLayer" + n);
        layer.selectButton.setTooltip("Edit this layer's settings");
        layer.selectButton.onClick = [this, i] { selectLayer(i); };

        layer.previousSampleButton.setComponentID("previousSample" + n);
        layer.previousSampleButton.setTitle("Previous sample in folder");
        layer.previousSampleButton.setTooltip("Previous sample in this folder (wraps at the beginning)");
        layer.previousSampleButton.onClick = [this, i] { navigateSample(i, -1); };

        layer.nextSampleButton.setComponentID("nextSample" + n);
        layer.nextSampleButton.setTitle("Next sample in folder");
        layer.nextSampleButton.setTooltip("Next sample in this folder (wraps at the end)");
        layer.nextSampleButton.onClick = [this, i] { navigateSample(i, +1); };

        layer.loadButton.setComponentID("loadSample" + n);
        layer.loadButton.setTooltip("Load or replace this layer's sample");
        // The layer is selected first so the controls show the layer whose sample is being chosen.
        layer.loadButton.onClick = [this, i] {
            selectLayer(i);
            chooseSample(i);
        };

        // A press on the loop button selects its layer through the editor's mouse listening; a
        // click handler would also run when the host automates the switch (the attachment sets the
        // toggle with a notification) and would move the selection, even during construction.
        layer.loopButton.setComponentID("loopLayer" + n);
        layer.loopButton.setTooltip("Enable or disable looping for this layer");

        layer.muteButton.setComponentID("muteLayer" + n);
        layer.muteButton.setTitle("Mute layer " + n);
        layer.muteButton.setTooltip("Mute or unmute this layer");
        // The dimming is refreshed on the click itself, so it does not wait for the next timer
        // tick.
        layer.muteButton.onClick = [this, i] { applyLayerDimming(i); };

        layer.reverseButton.setComponentID("reverseLayer" + n);
        layer.reverseButton.setTitle("Playback direction for layer " + n);
        layer.reverseButton.setTooltip("Switch sample playback between forward and reverse");
        layer.reverseButton.onClick = [this, i] { refreshToggleTexts(i); };

        layer.exitLoopButton.setComponentID("exitLoopLayer" + n);
        layer.exitLoopButton.setTitle("Exit loop on release for layer " + n);
        layer.exitLoopButton.setTooltip("On release, exit in the loop direction; alternate loops exit in the playback "
                                        "direction. The amp release sets the tail length.");

        // Clicking flips the state, and the attachments below pass that state on to the
        // parameters.
        for (auto* toggle : { &layer.loopButton, &layer.muteButton, &layer.reverseButton, &layer.exitLoopButton })
            toggle->setClickingTogglesState(true);
        auto& tree = processorRef.parameters;
        using Attachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
        // Each parameter ID is the layer number followed by the name, for example "1loop" for
        // layer 1.
        layer.loopAttachment = std::make_unique<Attachment>(tree, processorRef.treeId(n + "loop"), layer.loopButton);
        layer.muteAttachment = std::make_unique<Attachment>(tree, processorRef.treeId(n + "mute"), layer.muteButton);
        layer.reverseAttachment = std::make_unique<Attachment>(tree, processorRef.treeId(n + "reverse"), layer.reverseButton);
        layer.exitLoopAttachment = std::make_unique<Attachment>(tree, processorRef.treeId(n + "exitloop"), layer.exitLoopButton);
        // Sets the texts from the state the attachments have just loaded from the parameters.
        refreshToggleTexts(i);
        // The previous and next buttons stay disabled until the layer has a sample.
        refreshSampleStepping(i);
    }

    using namespace kestrune::controls;
    // The specs are flat lists: envelope knob j of group g is spec g * 6 + j, so group 1's knob 2
    // reads spec 8, and LFO knobs use g * 5 + j in the same way.
    for (size_t k = 0; k < mappingControls.size(); ++k)
        initialiseControl(mappingControls[k], mappingSpecs[k].label, mappingSpecs[k].name, true);
    for (size_t g = 0; g < 3; ++g)
    {
        for (size_t j = 0; j < 6; ++j)
            initialiseControl(envelopeControls[g][j], envelopeSpecs[g * 6 + j].label, envelopeSpecs[g * 6 + j].name, false);
        for (size_t j = 0; j < 5; ++j)
            initialiseControl(lfoControls[g][j], lfoSpecs[g * 5 + j].label, lfoSpecs[g * 5 + j].name, false);
    }
    initialiseControl(outputControls[0], "LEVEL", "level", false);
    initialiseControl(outputControls[1], "PAN", "pan", false);
    for (size_t j = 0; j < filterControls.size(); ++j)
        initialiseControl(filterControls[j], filterSpecs[j].label, filterSpecs[j].name, false);

    for (auto* button : { &previousPresetButton, &presetDisplay, &nextPresetButton, &savePresetButton,
                          &initPresetButton, &presetActionsButton, &settingsButton })
        canvas.addAndMakeVisible(button);
    // Added hidden; only the update check's callback shows it, with the new version in its text.
    canvas.addChildComponent(updateButton);

    updateButton.setComponentID("updateAvailable");
    updateButton.setTooltip("Open Kestrune downloads and release notes");
    updateButton.onClick = [] { juce::URL(UpdateChecker::releasesPageAddress()).launchInDefaultBrowser(); };
    previousPresetButton.setComponentID("previousPreset");
    previousPresetButton.setTooltip("Previous preset");
    previousPresetButton.onClick = [this] { stepPreset(-1); };
    presetDisplay.setComponentID("presetDisplay");
    presetDisplay.setTooltip("Browse presets");
    presetDisplay.onClick = [this] { showPresetMenu(); };
    nextPresetButton.setComponentID("nextPreset");
    nextPresetButton.setTooltip("Next preset");
    nextPresetButton.onClick = [this] { stepPreset(+1); };
    savePresetButton.setComponentID("savePreset");
    savePresetButton.setTooltip("Save preset");
    savePresetButton.onClick = [this] { saveCurrentPreset(); };
    initPresetButton.setTooltip("Initialize preset");
    // Initialising is a load of the preset named "Default".
    initPresetButton.onClick = [this] { selectPreset("Default"); };
    presetActionsButton.setTooltip("Preset actions");
    presetActionsButton.onClick = [this] { showPresetActions(); };
    settingsButton.setComponentID("SettingsCog");
    settingsButton.setTitle("Settings");
    settingsButton.setTooltip("Sample library settings");
    settingsButton.onClick = [this] { showSettings(); };

    // The check runs asynchronously; the SafePointer turns a callback that arrives after the
    // editor is gone into a no-op.
    if (checkForUpdates)
        updateChecker.checkForUpdate([safe = juce::Component::SafePointer<KestruneEditor>(this)](
                                         bool available, juce::String version) {
            if (! available || safe == nullptr)
                return;
            safe->updateButton.setButtonText("UPDATE TO v" + version);
            safe->updateButton.setVisible(true);
        });

    refreshPresetBrowser();

    canvas.addAndMakeVisible(keyboard);
    canvas.addAndMakeVisible(keyboardMapping);
    // All 128 MIDI notes can be played, and the view starts at note 36.
    keyboard.setAvailableRange(0, 127);
    keyboard.setKeyWidth(35.5f);
    keyboard.setLowestVisibleKey(36);

    // This call does the first binding of every control; selectLayer skips the commit of old
    // values while selectedLayer is negative.
    selectLayer(0);
    applyTheme(kestrune::readDarkAppearance(appearanceFile));
    refreshLayerNames();
    // The timer is started last, after every child it touches exists and is bound.
    startTimerHz(timerHz);
}

KestruneEditor::~KestruneEditor()
{
    // The press is released first, while the editor still has its window to send the release
    // through.
    releaseHeldPress(*this);
    stopTimer();
    // An open menu draws with this editor's look-and-feel: it is closed (its result then finds no
    // editor) before the look-and-feel goes. JUCE closes only all open menus at once; a menu of
    // another Kestrune window closes too, as at its next click elsewhere.
    juce::PopupMenu::dismissAllActiveMenus();
    // The look-and-feel is detached only once no menu can still draw with it.
    setLookAndFeel(nullptr);
    fileChooser.reset();
}

void KestruneEditor::visibilityChanged()
{
    // A hidden editor can miss a release in the same way as a destroyed one.
    if (! isVisible())
        releaseHeldPress(*this);
}

void KestruneEditor::selectLayer(int layer)
{
    // Out-of-range values are clamped, so 5 selects layer 2 and -3 selects layer 1.
    layer = juce::jlimit(0, kestrune::numLayers - 1, layer);
    if (layer == selectedLayer)
        return;

    // A value typed into the old layer's box belongs to the old layer: commit it before rebinding.
    if (selectedLayer >= 0)
        for (auto& control : mappingControls)
            control.slider.hideTextBox(false);

    selectedLayer = layer;
    // The keyboard and its mapping strip follow the selection, so they show the same layer as the
    // knobs.
    keyboard.layer = layer;
    keyboard.repaint();
    keyboardMapping.setLayer(layer);

    for (int i = 0; i < kestrune::numLayers; ++i)
    {
        auto& button = layers[static_cast<size_t>(i)].selectButton;
        // Set without notification, so no click handler runs and selectLayer is not entered again.
        button.setToggleState(i == layer, juce::dontSendNotification);
        button.setButtonText((i == layer ? "EDITING " : "EDIT LAYER ") + juce::String(i + 1));
        // The dimming depends on selectedLayer, so both strips are refreshed, not only the new
        // one.
        applyLayerDimming(i);
    }

    for (auto& control : mappingControls)
        bind(control);
    for (auto& group : envelopeControls)
        for (auto& control : group)
            bind(control);
    for (auto& group : lfoControls)
        for (auto& control : group)
            bind(control);
    for (auto& control : outputControls)
        bind(control);
    for (auto& control : filterControls)
        bind(control);

    // Forced, so the position values of the newly selected layer are shown right away.
    refreshSamplePositionValues(true);
    // The canvas is buffered to an image, so it must be repainted to move the panel highlight and
    // the tab.
    canvas.repaint();
}

void KestruneEditor::applyLayerDimming(int layer)
{
    auto& strip = layers[static_cast<size_t>(layer)];
    float alpha = layer == selectedLayer ? 1.0f : otherLayerAlpha;
    if (isOn(strip.muteButton))
        alpha *= mutedAlpha;
    strip.waveform.setAlpha(alpha);
}

void KestruneEditor::refreshSampleStepping(int layer)
{
    auto& strip = layers[static_cast<size_t>(layer)];
    const bool hasSample = processorRef.getSample(layer) != nullptr;
    strip.previousSampleButton.setEnabled(hasSample);
    strip.nextSampleButton.setEnabled(hasSample);
}

void KestruneEditor::refreshToggleTexts(int layer)
{
    auto& strip = layers[static_cast<size_t>(layer)];
    strip.loopButton.setButtonText(isOn(strip.loopButton) ? "LOOP ON" : "LOOP OFF");
    strip.reverseButton.setButtonText(isOn(strip.reverseButton) ? "REV" : "FWD");
}

// The event is converted to canvas units, so the zones match the panel rectangles in paintCanvas
// at any scale. A press at (600, 100) selects layer 2, while one at (550, 100) falls in the gap
// between the panels and changes nothing; presses above 70 or below 180 are ignored.
void KestruneEditor::mouseDown(const juce::MouseEvent& event)
{
    const auto point = event.getEventRelativeTo(&canvas).position;
    if (point.x <= 19.0f || point.y <= 69.0f || point.y > 179.0f)
        return;
    if (point.x <= 544.0f)
        selectLayer(0);
    else if (point.x >= 555.0f && point.x <= 1079.0f)
        selectLayer(1);
}

void KestruneEditor::refreshLayerNames()
{
    for (int i = 0; i < kestrune::numLayers; ++i)
    {
        const auto path = processorRef.getPath(i);
        // A layer with a path gets the path plus trimming help; an empty path gets the load hint.
        layers[static_cast<size_t>(i)].waveform.setTooltip(
            path.isNotEmpty() ? path + "\n" + missingSampleHelp : juce::String("Drop a sample here or click Load."));
    }
}

// Parameter and sample state that changed outside the editor is picked up here by polling, not by
// listeners.
void KestruneEditor::timerCallback()
{
    for (int i = 0; i < kestrune::numLayers; ++i)
    {
        auto& strip = layers[static_cast<size_t>(i)];
        refreshToggleTexts(i);
        applyLayerDimming(i);
        refreshSampleStepping(i);
        strip.waveform.repaint();
    }
    keyboardMapping.repaint();
    keyboard.repaint();
    refreshSamplePositionValues(false);

    // The counter runs from 0 to 14; the fifteenth tick resets it and runs the slow work, which at
    // 30 Hz is twice a second.
    if (housekeepingTicks + 1 >= housekeepingEvery)
    {
        housekeepingTicks = 0;
        processorRef.collectRetiredSamples();
        refreshPresetBrowser();
        refreshLayerNames();
    }
    else
    {
        ++housekeepingTicks;
    }
}

void KestruneEditor::applyTheme(bool dark)
{
    // Every colour getter reads theme.dark, so it is set before anything is restyled.
    theme.dark = dark;
    lookAndFeel.applyMenuColours();

    const auto styleButton = [this](juce::TextButton& button) {
        button.setColour(juce::TextButton::buttonColourId, theme.buttonBackground());
        button.setColour(juce::TextButton::textColourOffId, theme.text());
        button.setColour(juce::TextButton::buttonOnColourId, theme.dark ? KestruneTheme::darkToggleOn : theme.accent());
        button.setColour(juce::TextButton::textColourOnId,
                         theme.dark ? KestruneTheme::darkToggleOnText : juce::Colour(0xfffff8ea));
    };
    for (auto* button : { &previousPresetButton, &presetDisplay, &nextPresetButton, &savePresetButton,
                          &initPresetButton, &presetActionsButton, &settingsButton, &updateButton })
        styleButton(*button);
    for (auto& strip : layers)
        for (auto* button : { &strip.selectButton, &strip.previousSampleButton, &strip.nextSampleButton,
                              &strip.loadButton, &strip.loopButton, &strip.muteButton, &strip.reverseButton,
                              &strip.exitLoopButton })
            styleButton(*button);
    for (auto& strip : layers)
    {
        // Applied after styleButton, so a muted layer's button keeps the same on-colours in both
        // schemes.
        strip.muteButton.setColour(juce::TextButton::buttonOnColourId, KestruneTheme::muteOn);
        strip.muteButton.setColour(juce::TextButton::textColourOnId, KestruneTheme::muteOnText);
    }

    for (auto& control : mappingControls)
    {
        const auto own = ownColour(control, theme);
        styleControl(control, theme, own.value_or(theme.accent()));
        // Coloured after styleControl, which has just set every caption to the muted colour.
        if (own.has_value())
            control.label.setColour(juce::Label::textColourId, *own);
    }

    // Indexed in group order (amp, pitch, filter), matching the title colours that paintCanvas
    // draws in column order.
    const juce::Colour sectionColours[3] { theme.accent(), theme.dark ? theme.accent() : theme.blue(),
                                           theme.dark ? theme.accent() : theme.orange() };
    for (size_t g = 0; g < 3; ++g)
    {
        for (auto& control : envelopeControls[g])
            styleControl(control, theme, sectionColours[g]);
        for (auto& control : lfoControls[g])
            styleControl(control, theme, sectionColours[g]);
    }
    for (auto& control : outputControls)
        styleControl(control, theme, theme.accent());
    for (auto& control : filterControls)
        styleControl(control, theme, theme.dark ? theme.accent() : theme.orange());

    using Keys = juce::MidiKeyboardComponent;
    keyboard.setColour(Keys::whiteNoteColourId, juce::Colour(dark ? 0xffe5e3cf : 0xfffff9e9));
    keyboard.setColour(Keys::blackNoteColourId, juce::Colour(dark ? 0xff555b5a : 0xff3b3832));
    keyboard.setColour(Keys::textLabelColourId, juce::Colour(dark ? 0xff18231d : 0xff302d29));
    keyboard.setColour(Keys::keyDownOverlayColourId, (dark ? theme.accent() : theme.orange()).withAlpha(0.65f));

    keyboardMapping.repaint();
    keyboard.repaint();
    refreshLayerNames();
    // Both are repainted: the editor for its margin fill and the buffered canvas for its artwork.
    repaint();
    canvas.repaint();
}

bool KestruneEditor::setDarkAppearance(bool dark)
{
    // The file is written first; if that fails the scheme shown stays as it was and false is
    // returned.
    if (! kestrune::writeAppearance(appearanceFile, dark))
        return false;
    applyTheme(dark);
    return true;
}

void KestruneEditor::initialiseControl(Control& control, const char* label, const char* name, bool compact)
{
    kestrune::controls::setUp(control, label, name, compact, theme, canvas);
}

void KestruneEditor::bind(Control& control)
{
    kestrune::controls::bind(control, processorRef, selectedLayer);
}

void KestruneEditor::navigateMappingValues(juce::Slider& from, bool backwards)
{
    // The layer is passed as a function, so it is read at the moment navigation needs it rather
    // than when this call is made.
    kestrune::controls::navigate(*this, mappingControls, from, backwards, [this] { return selectedLayer; });
}

void KestruneEditor::refreshSamplePositionValues(bool force)
{
    // The value returned replaces shownSampleStamp and is passed back on the next call;
    // selectLayer passes true for force, the timer false.
    shownSampleStamp = kestrune::controls::refreshPositions(mappingControls, processorRef, selectedLayer, force,
                                                            shownSampleStamp);
}
