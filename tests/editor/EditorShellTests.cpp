// The editor window as a musician meets it: its components, layout, artwork, layer selection,
// preset row and timer, through the real components and the pixels they draw.
#include "editor/KestruneEditor.h"
#include "library/PresetManager.h"
#include "EditorAccess.h"
#include "EditorTesting.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Access = KestruneEditorTestAccess;
using kestrune::test::ProcessorFixture;
using kestrune::test::findComponent;

// Looks up a component by its component ID anywhere under the editor. It throws with the ID in the
// message when nothing matches, so a missing control fails the test at once instead of
// dereferencing null.
juce::Component& child(KestruneEditor& editor, const juce::String& id)
{
    auto* found = findComponent(editor, id);
    if (found == nullptr)
        throw std::runtime_error(("no component " + id).toStdString());
    return *found;
}

// The reference dynamic_cast throws std::bad_cast when the component that is found is not a
// Button.
juce::Button& button(KestruneEditor& editor, const juce::String& id)
{
    return dynamic_cast<juce::Button&>(child(editor, id));
}

class EditorShell : public ProcessorFixture, public testing::Test
{
protected:
    // Makes sure the settings folder exists before the editor starts. For dark, it first writes an
    // appearance file naming the dark-green theme, so the new editor comes up in that scheme. For
    // light, nothing is written, which is why the loops below open light before dark.
    std::unique_ptr<KestruneEditor> open(bool dark = false)
    {
        appearance.getParentDirectory().createDirectory();
        if (dark)
            appearance.replaceWithText("<?xml version=\"1.0\"?>\n<KESTRUNE_APPEARANCE theme=\"dark-green\"/>\r\n");
        return std::make_unique<KestruneEditor>(*processor, appearance, false);
    }

    // Placed under the fixture's temporary folder.
    juce::File appearance = temp.file("settings/Appearance.xml");
};

// Component ID, text, accessible title, tooltip and bounds in canvas units.
struct ChildCase
{
    const char* id;
    // Null means the component is not a button, and its text goes unchecked.
    const char* text;
    const char* title;
    // Checked only on components that take a settable tooltip.
    const char* tooltip;
    // Canvas units equal editor pixels in these tests because the editor is sized to 1100 by 729,
    // where the canvas scale is 1.
    juce::Rectangle<int> bounds;
};

// Layer 2's controls sit 535 units to the right of layer 1's. For example, selectLayer1 is at x 30
// and selectLayer2 at x 565, and waveform1 and waveform2 are placed the same way.
const ChildCase childCases[] {
    { "selectLayer1", "EDITING 1", "", "Edit this layer's settings", { 30, 77, 85, 23 } },
    { "selectLayer2", "EDIT LAYER 2", "", "Edit this layer's settings", { 565, 77, 85, 23 } },
    { "previousSample1", "<", "Previous sample in folder", "Previous sample in this folder (wraps at the beginning)", { 120, 77, 29, 23 } },
    { "nextSample2", ">", "Next sample in folder", "Next sample in this folder (wraps at the end)", { 688, 77, 29, 23 } },
    { "loadSample1", "LOAD", "", "Load or replace this layer's sample", { 186, 77, 68, 23 } },
    { "reverseLayer2", "FWD", "Playback direction for layer 2", "Switch sample playback between forward and reverse", { 793, 77, 49, 23 } },
    { "loopLayer1", "LOOP OFF", "", "Enable or disable looping for this layer", { 311, 77, 78, 23 } },
    { "exitLoopLayer1", "EXIT REL", "Exit loop on release for layer 1",
      "On release, exit in the loop direction; alternate loops exit in the playback direction. The amp release sets the tail length.",
      { 393, 77, 75, 23 } },
    { "muteLayer2", "MUTE", "Mute layer 2", "Mute or unmute this layer", { 1007, 77, 61, 23 } },
    { "waveform1", nullptr, "", "Drop a sample here or click Load.", { 30, 105, 505, 65 } },
    { "waveform2", nullptr, "", "Drop a sample here or click Load.", { 565, 105, 505, 65 } },
    { "updateAvailable", "", "", "Open Kestrune downloads and release notes", { 435, 20, 158, 30 } },
    { "previousPreset", "<", "", "Previous preset", { 610, 20, 32, 30 } },
    { "presetDisplay", "01  DEFAULT", "", "Browse presets - Default", { 647, 20, 180, 30 } },
    { "nextPreset", ">", "", "Next preset", { 832, 20, 32, 30 } },
    { "savePreset", "SAVE", "", "Save preset", { 869, 20, 54, 30 } },
    { "SettingsCog", "", "Settings", "Sample library settings", { 1040, 20, 40, 30 } },
    { "keyboardMapping", nullptr, "", "Drag LOW, ROOT or HIGH to a key. Scroll the keyboard to reach other notes.", { 25, 603, 1050, 42 } },
    { "root", nullptr, "", "ROOT \xe2\x80\x94 drag to adjust, double-click to type", { 32, 209, 68, 23 } },
    { "loopmode", nullptr, "", "Click to cycle loop mode; forward and reverse are relative to playback direction", { 997, 209, 69, 23 } },
    { "pitchattack", nullptr, "", "", { 30, 314, 52, 65 } },
    { "cutoff", nullptr, "", "", { 440, 516, 52, 65 } },
    { "alforate", nullptr, "", "", { 742, 415, 52, 65 } },
    { "level", nullptr, "", "", { 742, 516, 52, 65 } },
    { "pan", nullptr, "", "", { 796, 516, 52, 65 } },
};

// Each scheme gets a fresh editor, and switching scheme must not move, rename or retitle any
// control.
TEST_F(EditorShell, EveryChildHasItsIdentityAndPlaceInBothSchemes)
{
    for (const bool dark : { false, true })
    {
        auto editor = open(dark);
        editor->setSize(1100, 729);
        for (const auto& expected : childCases)
        {
            SCOPED_TRACE(juce::String(expected.id) + (dark ? " dark" : " light"));
            auto& component = child(*editor, expected.id);
            EXPECT_EQ(component.getBounds(), expected.bounds);
            // The table holds UTF-8 bytes, so each string goes through fromUTF8 before it is
            // compared.
            EXPECT_EQ(component.getTitle(), juce::String::fromUTF8(expected.title));
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*>(&component))
            {
                EXPECT_EQ(tip->getTooltip(), juce::String::fromUTF8(expected.tooltip));
            }
            // Only entries that have a text are cast to Button; a text given for a non-button
            // would throw from the reference cast.
            if (expected.text != nullptr)
            {
                EXPECT_EQ(dynamic_cast<juce::Button&>(component).getButtonText(), juce::String(expected.text));
            }
        }
        // Apart from the table's controls, the canvas and the tooltip window must exist under
        // these IDs.
        EXPECT_NE(findComponent(*editor, "editorCanvas"), nullptr);
        EXPECT_NE(findComponent(*editor, "tooltipWindow"), nullptr);
    }
}

TEST_F(EditorShell, StartsOnLayerOneWithTheUpdateButtonHidden)
{
    auto editor = open();
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    EXPECT_FALSE(child(*editor, "updateAvailable").isVisible());
    // A fresh editor has done no housekeeping yet, but its timer is already running.
    EXPECT_EQ(Access::housekeepingTicks(*editor), 0);
    EXPECT_TRUE(Access::isTimerRunning(*editor));
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 729);
    EXPECT_TRUE(editor->isResizable());
    // No sample yet: the sample stepping buttons wait for one.
    EXPECT_FALSE(child(*editor, "previousSample1").isEnabled());
    EXPECT_FALSE(child(*editor, "nextSample2").isEnabled());
    // Loading stays available even when there is no sample.
    EXPECT_TRUE(child(*editor, "loadSample1").isEnabled());
}

// The scale is the smaller of width/1100 and height/729, and the canvas is centred in the space
// left over. For 825 by 547: 825/1100 = 0.75 and 547/729 ≈ 0.7503, so the scale is 0.75. The
// canvas is then 546.75 high, leaving 0.25, and half of that, 0.125, goes above it. For 1400 by
// 729 the 300 spare width gives x 150; for 1100 by 900 the 171 spare height gives y 85.5.
TEST_F(EditorShell, CanvasIsScaledUniformlyAndCentred)
{
    struct Case
    {
        int width, height;
        float scale, x, y;
    };
    const Case cases[] { { 825, 547, 0.75f, 0.0f, 0.125f },
                         { 1100, 729, 1.0f, 0.0f, 0.0f },
                         { 2200, 1458, 2.0f, 0.0f, 0.0f },
                         { 1400, 729, 1.0f, 150.0f, 0.0f },
                         { 1100, 900, 1.0f, 0.0f, 85.5f } };
    auto editor = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
        // setBounds bypasses the constrainer, so sizes off the aspect ratio, such as 1400 by 729,
        // reach the layout.
        editor->setBounds(0, 0, c.width, c.height);   // as a host that ignores the constrainer
        const auto transform = Access::canvas(*editor).getTransform();
        EXPECT_FLOAT_EQ(transform.mat00, c.scale);
        EXPECT_FLOAT_EQ(transform.mat11, c.scale);
        EXPECT_FLOAT_EQ(transform.mat01, 0.0f);
        EXPECT_NEAR(transform.mat02, c.x, 1e-3);
        EXPECT_NEAR(transform.mat12, c.y, 1e-3);
        // The canvas keeps its design bounds at every editor size; only its transform changes.
        EXPECT_EQ(Access::canvas(*editor).getBounds(), juce::Rectangle<int>(0, 0, 1100, 729));
    }
}

TEST_F(EditorShell, ResizingKeepsTheLimitsAndTheAspectRatio)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // The limits are 0.75 and 2 times the design size of 1100 by 729, with that size's ratio
    // fixed.
    EXPECT_EQ(constrainer->getMinimumWidth(), 825);
    EXPECT_EQ(constrainer->getMinimumHeight(), 547);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2200);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1458);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1100.0 / 729.0);
}

TEST_F(EditorShell, SelectLayerClampsAndSelectingAgainChangesNothing)
{
    auto editor = open();
    // Out-of-range indices are clamped: 5 gives index 1 here, and -3 gives index 0 below.
    editor->selectLayer(5);
    EXPECT_EQ(editor->getSelectedLayer(), 1);
    EXPECT_EQ(button(*editor, "selectLayer2").getButtonText(), "EDITING 2");
    EXPECT_EQ(button(*editor, "selectLayer1").getButtonText(), "EDIT LAYER 1");
    EXPECT_TRUE(button(*editor, "selectLayer2").getToggleState());
    EXPECT_FALSE(button(*editor, "selectLayer1").getToggleState());

    // Controls now edit layer 2.
    auto& tune = dynamic_cast<juce::Slider&>(child(*editor, "tune"));
    // The synchronous notification writes the parameter before the next line reads it. The single
    // "tune" slider now drives layer index 1 only.
    tune.setValue(5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor->param(1, "tune"), 5.0f);
    EXPECT_FLOAT_EQ(processor->param(0, "tune"), 0.0f);

    editor->selectLayer(-3);
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    // Switching back rebinds the same slider to layer index 0, whose tune was never moved.
    EXPECT_DOUBLE_EQ(tune.getValue(), 0.0);
}

TEST_F(EditorShell, ClicksOnTheCanvasSelectTheLayerUnderThem)
{
    struct Case
    {
        float x, y;
        int selectedAfter;   // starting from layer 2
    };
    // Each case starts from layer 2. A selectedAfter of 0 means the point counts as layer 1's; a 1
    // means the click leaves the selection where it was.
    const Case cases[] { { 100, 150, 0 }, { 549, 150, 1 }, { 100, 185, 1 }, { 19, 150, 1 },  { 100, 69, 1 },
                         { 544, 179, 0 }, { 1079, 100, 1 }, { 1085, 100, 1 } };
    auto editor = open();
    editor->setSize(1100, 729);
    // Clicks need the editor on a real desktop peer, so the test is skipped when there is no
    // display.
    kestrune::test::DesktopWindow window(*editor);
    if (! window.isOpen())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.x) + "," + juce::String(c.y));
        // The selection is reset before each click so that every case starts from layer 2.
        editor->selectLayer(1);
        window.click({ c.x, c.y });
        EXPECT_EQ(editor->getSelectedLayer(), c.selectedAfter);
    }

    // From layer 1: layer 2's mute toggles without selecting; its loop button selects.
    editor->selectLayer(0);
    // This point is inside muteLayer2 (x 1007 to 1068, y 77 to 100). It toggles layer 2's mute but
    // keeps layer 1 selected.
    window.click({ 1037.0f, 88.0f });
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    EXPECT_GE(processor->param(1, "mute"), 0.5f);
    // This point is inside layer 2's loop button, 535 units right of loopLayer1 at x 311. Unlike
    // mute, this button also selects its layer.
    window.click({ 885.0f, 88.0f });
    EXPECT_EQ(editor->getSelectedLayer(), 1);
    EXPECT_GE(processor->param(1, "loop"), 0.5f);
    // Button text follows the parameter only after a timer tick.
    Access::tick(*editor);
    EXPECT_EQ(button(*editor, "loopLayer2").getButtonText(), "LOOP ON");
}

// Editors in a host's window that stays on the desktop while they come and go, as JUCE's VST3
// wrapper holds them; the mouse goes through the window's peer as a user's does.
class EditorInAWindow : public EditorShell
{
protected:
    // The frame stands in for the host window and stays on the desktop for the whole test. Each
    // editor is added into it and removed again.
    void SetUp() override
    {
        frame.setBounds(0, 0, 1100, 729);
        window = std::make_unique<kestrune::test::DesktopWindow>(frame);
        if (! window->isOpen())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        reopen();
    }

    void TearDown() override
    {
        // The editor is reset before the window, so it leaves the frame while the window still
        // exists.
        editor.reset();
        window.reset();
    }

    // The editor fills the frame from its origin, so window points and editor points are the same.
    void reopen()
    {
        editor = open();
        editor->setBounds(frame.getLocalBounds());
        frame.addAndMakeVisible(*editor);
    }

    // Where a user presses a control: the middle of a knob's dial (above its value) or of a box.
    juce::Point<float> pressPoint(const juce::String& id)
    {
        auto& slider = dynamic_cast<juce::Slider&>(child(*editor, id));
        auto area = slider.getLocalBounds();
        // A vertical bar slider is all box, so its text box area is kept as part of the press
        // target.
        if (slider.getSliderStyle() != juce::Slider::LinearBarVertical)
            area.removeFromBottom(slider.getTextBoxHeight());
        return editor->getLocalPoint(&slider, area.getCentre()).toFloat();
    }

    using Gestures = decltype(kestrune::test::GestureRecorder::gestures);

    juce::Component frame;
    std::unique_ptr<kestrune::test::DesktopWindow> window;
    std::unique_ptr<KestruneEditor> editor;
    // Records the begin and end gestures of each parameter ID. It is built on the fixture's
    // processor when the test object is constructed, before SetUp runs.
    kestrune::test::GestureRecorder recorder { *processor };
};

// Whatever ends a drag on a knob or a value box ends its host gesture: the release, the layer
// switched under the held button (the rest of the drag then edits neither layer), or the window
// closed.
TEST_F(EditorInAWindow, EveryGestureBegunByADragEnds)
{
    // Every ending is tried on both a knob (cutoff, starting from 1000) and a value box (tune,
    // starting from 0).
    enum class Ending { release, layerSwitch, windowClosed };
    for (const auto& [control, middle] : { std::pair<const char*, float>("cutoff", 1000.0f), std::pair<const char*, float>("tune", 0.0f) })
    {
        for (const auto ending : { Ending::release, Ending::layerSwitch, Ending::windowClosed })
        {
            SCOPED_TRACE(juce::String(control) + " ending " + juce::String(static_cast<int>(ending)));
            // After a windowClosed case the editor is gone, so the next case opens a new one.
            if (editor == nullptr)
                reopen();
            editor->selectLayer(0);
            processor->setParam(0, control, middle);
            // Only this case's gestures are counted.
            recorder.gestures.clear();
            const auto start = pressPoint(control);
            // Kept so the test can check that a layer switch leaves layer index 1 untouched.
            const float otherLayerBefore = processor->param(1, control);

            window->press(start);
            window->drag(start.translated(0.0f, -20.0f));
            // Two upward drag steps of 20 units each; dragging upward raises the value above where
            // it started.
            window->drag(start.translated(0.0f, -40.0f));
            const float dragged = processor->param(0, control);
            EXPECT_GT(dragged, middle);
            switch (ending)
            {
                case Ending::release: break;
                case Ending::layerSwitch:
                    // The button is still held down, and the further drag must edit neither layer.
                    editor->selectLayer(1);
                    window->drag(start.translated(0.0f, -60.0f));
                    break;
                // The editor is destroyed while the button is still down.
                case Ending::windowClosed: editor.reset(); break;
            }
            // The release reaches the window even when there is no editor in it.
            window->release(start.translated(0.0f, -60.0f));

            const auto id = juce::String("1") + control;
            // Exactly one begin and one end are recorded for layer 1's parameter, whatever ended
            // the drag.
            EXPECT_EQ(recorder.gestures, (Gestures { { id, true }, { id, false } }));
            // Nothing after the ending moved layer 1's value.
            EXPECT_EQ(processor->param(0, control), dragged);
            EXPECT_EQ(processor->param(1, control), otherLayerBefore);
        }
    }
}

// A window closed during a drag leaves no button held behind it: the first click in the next
// window's layer 2 panel selects that layer.
TEST_F(EditorInAWindow, TheFirstClickAfterAWindowClosedDuringADragCounts)
{
    const auto start = pressPoint("cutoff");
    // A 30-unit drag leaves the button held when the editor is destroyed.
    window->press(start);
    window->drag(start.translated(0.0f, -30.0f));
    editor.reset();
    reopen();
    // x 1075 lies in layer 2's panel, past the right edge of waveform2 at 1070.
    window->click({ 1075.0f, 140.0f });
    EXPECT_EQ(editor->getSelectedLayer(), 1);
}

// A press or a double-click that changes nothing sends the host nothing; the value typed after
// a double-click on a box is one gesture.
TEST_F(EditorInAWindow, OnlyChangesAreGestures)
{
    // A press and release on the cutoff dial with no movement in between.
    window->click(pressPoint("cutoff"));
    EXPECT_TRUE(recorder.gestures.empty());

    auto& tune = dynamic_cast<juce::Slider&>(child(*editor, "tune"));
    const auto box = pressPoint("tune");
    window->press(box);
    window->release(box);
    // A second press and release at the same point makes a double-click on the tune box.
    window->press(box);
    window->release(box);
    EXPECT_TRUE(recorder.gestures.empty());
    auto* field = kestrune::test::findChildOfType<juce::TextEditor>(tune);
    ASSERT_NE(field, nullptr) << "a double-click opens the value editor";
    field->setText("7");
    // Passing false keeps the typed text, so 7 is committed as the value.
    tune.hideTextBox(false);
    // Typing and committing a value forms a single begin/end pair.
    EXPECT_EQ(recorder.gestures, (Gestures { { "1tune", true }, { "1tune", false } }));
    EXPECT_EQ(processor->param(0, "tune"), 7.0f);
}

TEST_F(EditorShell, LoopSwitchesMovedByTheHostLeaveTheSelectionAlone)
{
    // Set before the editor opens, so the editor sees the loop already on from the start.
    processor->setParam(1, "loop", 1.0f);   // already on when the window opens
    auto editor = open();
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    processor->setParam(1, "loop", 0.0f);
    processor->setParam(1, "loop", 1.0f);
    // Host changes to layer 2's loop never select layer 2, unlike a click on its loop button.
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    Access::tick(*editor);
    EXPECT_EQ(button(*editor, "loopLayer2").getButtonText(), "LOOP ON");
}

TEST_F(EditorShell, MutedAndOtherLayersAreDimmed)
{
    auto editor = open();
    auto& first = child(*editor, "waveform1");
    auto& second = child(*editor, "waveform2");
    EXPECT_NEAR(first.getAlpha(), 1.0f, 1.0f / 255.0f);
    // The unselected layer is drawn at 0.76; the tolerance is one 8-bit alpha step.
    EXPECT_NEAR(second.getAlpha(), 0.76f, 1.0f / 255.0f);

    processor->setParam(1, "mute", 1.0f);
    Access::tick(*editor);
    // Mute multiplies the alpha by 0.55, so the unselected muted layer is at 0.76 × 0.55 = 0.418.
    EXPECT_NEAR(second.getAlpha(), 0.76f * 0.55f, 1.0f / 255.0f);
    processor->setParam(0, "mute", 1.0f);
    Access::tick(*editor);
    // A muted layer that is selected is at 0.55 alone.
    EXPECT_NEAR(first.getAlpha(), 0.55f, 1.0f / 255.0f);
    editor->selectLayer(1);
    // A change of selection takes effect without a tick; layer 1 is now the unselected muted
    // layer.
    EXPECT_NEAR(first.getAlpha(), 0.76f * 0.55f, 1.0f / 255.0f);
    EXPECT_NEAR(second.getAlpha(), 0.55f, 1.0f / 255.0f);
}

TEST_F(EditorShell, TimerFollowsTheProcessorAndKeepsHouseTwiceASecond)
{
    auto editor = open();
    processor->setParam(0, "reverse", 1.0f);
    processor->setParam(1, "loop", 1.0f);
    Access::tick(*editor);
    EXPECT_EQ(button(*editor, "reverseLayer1").getButtonText(), "REV");
    EXPECT_EQ(button(*editor, "loopLayer2").getButtonText(), "LOOP ON");
    // The first tick both copies the parameters to the buttons and counts one housekeeping tick.
    EXPECT_EQ(Access::housekeepingTicks(*editor), 1);

    for (int i = 0; i < 13; ++i)
        Access::tick(*editor);
    // After fourteen ticks the counter stands at 14. The fifteenth tick, below, wraps it to 0 and
    // runs housekeeping.
    EXPECT_EQ(Access::housekeepingTicks(*editor), 14);

    // A preset saved behind the editor's back shows at the next housekeeping tick, not before.
    ASSERT_TRUE(processor->getPresetManager()->save("Warm Pad", false));
    EXPECT_EQ(button(*editor, "presetDisplay").getButtonText(), "01  DEFAULT");
    Access::tick(*editor);
    EXPECT_EQ(Access::housekeepingTicks(*editor), 0);
    // The display shows the preset's number in the list, two spaces, and its name in capitals.
    EXPECT_EQ(button(*editor, "presetDisplay").getButtonText(), "02  WARM PAD");
}

TEST_F(EditorShell, PresetSteppingStopsAtBothEndsAndNeverStepsAnImportedPreset)
{
    auto& presets = *processor->getPresetManager();
    auto editor = open();
    kestrune::test::DesktopWindow window(*editor);
    if (! window.isOpen())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    auto& previous = button(*editor, "previousPreset");
    auto& next = button(*editor, "nextPreset");

    // Only "Default": nothing to step to.
    EXPECT_FALSE(previous.isEnabled());
    EXPECT_FALSE(next.isEnabled());
    // A disabled button ignores the click, so the current preset stays the same.
    window.click(next.getBounds().getCentre().toFloat());
    EXPECT_EQ(presets.currentName(), "Default");

    ASSERT_TRUE(presets.save("A", false));
    // Each save becomes the current preset, so after B there is nothing next.
    ASSERT_TRUE(presets.save("B", false));   // current: B, the last
    editor->refreshPresetBrowser();
    EXPECT_TRUE(previous.isEnabled());
    EXPECT_FALSE(next.isEnabled());

    struct Step
    {
        juce::Button* button;
        const char* expected;
    };
    // Starting from B: next stays at B because it is the end; previous goes to A and then Default;
    // previous at the start stays on Default; next returns to A.
    for (const auto& step : { Step { &next, "B" }, Step { &previous, "A" }, Step { &previous, "Default" },
                              Step { &previous, "Default" }, Step { &next, "A" } })
    {
        // Buttons are clicked as a user would, so a disabled one does nothing.
        window.click(step.button->getBounds().getCentre().toFloat());
        EXPECT_EQ(presets.currentName(), step.expected);
    }

    // B is loaded from the library first. Then the same file is copied outside the preset folder
    // and loaded from there.
    ASSERT_TRUE(presets.loadFile(presets.fileFor("B")));
    const auto exported = temp.file("elsewhere/B.kestrune");
    ASSERT_TRUE(exported.getParentDirectory().createDirectory());
    ASSERT_TRUE(presets.fileFor("B").copyFileTo(exported));
    ASSERT_TRUE(presets.loadFile(exported));
    editor->refreshPresetBrowser();
    // A preset loaded from outside the library shows IMPORTED and cannot be stepped from.
    EXPECT_EQ(button(*editor, "presetDisplay").getButtonText(), "IMPORTED");
    EXPECT_FALSE(previous.isEnabled());
    EXPECT_FALSE(next.isEnabled());
}

TEST_F(EditorShell, SaveFromDefaultAsksForANameAndSaveOfAUserPresetWritesInPlace)
{
    auto& presets = *processor->getPresetManager();
    if (! kestrune::test::haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    auto editor = open();
    auto* modal = juce::ModalComponentManager::getInstance();

    button(*editor, "savePreset").triggerClick();
    // The prompt opens asynchronously, so a short dispatch loop lets it appear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_EQ(modal->getNumModalComponents(), 1);
    auto* prompt = dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(0));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getName(), "Save preset");
    // The name is padded with spaces; the preset is expected to be saved as the trimmed "Bells".
    prompt->getTextEditor("name")->setText("  Bells  ");
    // Ends the prompt with result 1, as its confirming button would.
    prompt->exitModalState(1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(presets.isUserPreset("Bells"));
    EXPECT_EQ(presets.currentName(), "Bells");
    // Bells becomes the second entry in the list, after Default.
    EXPECT_EQ(button(*editor, "presetDisplay").getButtonText(), "02  BELLS");

    // Changing a parameter makes the user preset dirty.
    processor->setParam(0, "tune", 3.0f);
    button(*editor, "savePreset").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // A user preset already has a name, so saving opens no prompt and clears the dirty flag.
    EXPECT_EQ(modal->getNumModalComponents(), 0);
    EXPECT_FALSE(presets.isDirty());
}

TEST_F(EditorShell, AFailedSchemeSaveLeavesTheSchemeAsItWas)
{
    auto editor = open();
    // A successful switch writes the theme name into the appearance file.
    ASSERT_TRUE(editor->setDarkAppearance(true));
    EXPECT_TRUE(editor->getTheme().dark);
    EXPECT_TRUE(appearance.loadFileAsString().contains("dark-green"));

    // The folder becomes a file: nothing can be written there any more.
    ASSERT_TRUE(appearance.getParentDirectory().deleteRecursively());
    ASSERT_TRUE(appearance.getParentDirectory().replaceWithText("not a folder"));
    // A failed write returns false, and the theme stays dark.
    EXPECT_FALSE(editor->setDarkAppearance(false));
    EXPECT_TRUE(editor->getTheme().dark);
}

// What a musician sees: the canvas artwork at known points, in both schemes.
TEST_F(EditorShell, CanvasArtworkInBothSchemes)
{
    for (const bool dark : { false, true })
    {
        auto editor = open(dark);
        editor->setSize(1100, 729);
        const auto image = kestrune::test::snapshot(*editor, dark ? "editor-dark" : "editor-light");
        const KestruneTheme theme { dark };

        // The selected layer's panel border in the accent: 0.8 wide at 0.58 (dark), 2 wide at 0.9
        // (light), on the panel's top colour; the other panel's in the outline colour.
        const auto panelTop = dark ? juce::Colour(0xff2a3434) : theme.panel().brighter(0.05f);
        // The point 282,71 sits on the selected panel's top border. The point 817,71 is the same
        // spot 535 units to the right, on layer 2's panel.
        kestrune::test::expectBlend(image.getPixelAt(282, 71), panelTop, theme.accent(), dark ? 0.4f * 0.58f : 0.9f, 8,
                                    "selected panel border");
        const auto otherTop = dark ? juce::Colour(0xff273130) : theme.panel().darker(0.07f).brighter(0.02f);
        kestrune::test::expectBlend(image.getPixelAt(817, 71), otherTop, theme.outline(), dark ? 0.4f * 0.85f : 0.4f * 0.85f, 8,
                                    "other panel border");

        // The tab's edge below the selected layer: a one-unit accent line over the tab's gradient.
        const auto tabTop = dark ? juce::Colour(0xff182121) : theme.panel().darker(0.04f);
        const auto tabBottom = dark ? juce::Colour(0xff2a3434) : theme.panel().brighter(0.05f);
        // Row 185 lies on the tab edge below layer 1.
        kestrune::test::expectBlend(image.getPixelAt(269, 185), tabTop.interpolatedWith(tabBottom, 7.5f / 14.0f),
                                    theme.accent(), dark ? 0.58f : 0.9f, 8, "tab edge");

        // Section titles in their colours.
        EXPECT_TRUE(kestrune::test::containsColour(image, { 32, 262, 60, 16 }, dark ? theme.accent() : theme.blue()));
        EXPECT_TRUE(kestrune::test::containsColour(image, { 388, 262, 60, 16 }, dark ? theme.accent() : theme.orange()));
        EXPECT_TRUE(kestrune::test::containsColour(image, { 744, 262, 40, 16 }, theme.accent()));

        // The top and bottom of the background gradient.
        const auto top = dark ? juce::Colour(0xff303638) : theme.background().brighter(0.08f);
        const auto bottom = dark ? juce::Colour(0xff0f1415) : theme.background().darker(0.05f);
        kestrune::test::expectClose(image.getPixelAt(5, 2), top, 6, "gradient top");
        // Points near the top and bottom rows sample the two ends of the background gradient.
        kestrune::test::expectClose(image.getPixelAt(5, 726), bottom, 6, "gradient bottom");

        // Selecting layer 2 moves the tab to x 817.5.
        editor->selectLayer(1);
        const auto second = kestrune::test::snapshot(*editor, dark ? "editor-dark-layer2" : "editor-light-layer2");
        // 804 is 269 + 535: the tab edge has moved with the selection to layer 2.
        kestrune::test::expectBlend(second.getPixelAt(804, 185), tabTop.interpolatedWith(tabBottom, 7.5f / 14.0f),
                                    theme.accent(), dark ? 0.58f : 0.9f, 8, "tab edge, layer 2");
        // The old tab spot under layer 1 no longer matches the first picture.
        EXPECT_NE(second.getPixelAt(282 - 13, 185), image.getPixelAt(282 - 13, 185));
    }
}

// All 55 captions show their whole text at the smallest, the designed and the largest size, in
// both schemes. A caption cut short ends in dots on its baseline: the last glyph's ink (the
// columns of ink right of the last gap) would be a dot's height instead of a letter's.
TEST_F(EditorShell, EveryCaptionShowsItsWholeTextAtEverySize)
{
    for (const bool dark : { false, true })
    {
        auto editor = open(dark);
        // Only labels that are direct children of the canvas are collected.
        std::vector<juce::Label*> captions;
        for (auto* component : Access::canvas(*editor).getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(component))
                captions.push_back(label);
        // A change in the number of captions fails here, before any pixels are checked.
        ASSERT_EQ(captions.size(), 55u);

        for (const auto size : { juce::Point<int>(825, 547), juce::Point<int>(1100, 729), juce::Point<int>(2200, 1458) })
        {
            // The minimum, design and maximum widths: 825, 1100 and 2200.
            editor->setSize(size.x, size.y);
            const auto name = juce::String("captions-") + (dark ? "dark-" : "light-") + juce::String(size.x);
            const auto image = kestrune::test::snapshot(*editor, name);
            for (auto* caption : captions)
            {
                SCOPED_TRACE(caption->getText() + " in " + name);
                // The caption's area in editor pixels, scaled along with the canvas.
                const auto area = editor->getLocalArea(caption, caption->getLocalBounds());
                const auto ink = caption->findColour(juce::Label::textColourId);
                // The ground colour is taken from the caption's top-left pixel.
                const auto ground = image.getPixelAt(area.getX(), area.getY());
                const auto text = kestrune::test::inkBox(image, area, ink, ground);
                // Each caption must leave some ink in its area.
                ASSERT_FALSE(text.isEmpty());

                juce::Rectangle<int> lastGlyph;
                // Walks columns leftward from the text's right edge and stops at the first column
                // with no ink. The union of the columns passed is the last glyph.
                for (int x = text.getRight() - 1; x >= text.getX(); --x)
                {
                    const auto column = kestrune::test::inkBox(image, { x, text.getY(), 1, text.getHeight() }, ink, ground);
                    if (column.isEmpty())
                        break;
                    lastGlyph = lastGlyph.isEmpty() ? column : lastGlyph.getUnion(column);
                }
                // For example, in text 10 pixels high, a last glyph less than 6 pixels high, such
                // as a row of dots, fails.
                EXPECT_GE(lastGlyph.getHeight(), text.getHeight() * 0.6f) << "ends in " << lastGlyph.toString();
            }
        }
    }
}

TEST_F(EditorShell, LetterboxIsTheBackgroundColour)
{
    for (const bool dark : { false, true })
    {
        auto editor = open(dark);
        // At 1400 by 729 the canvas is 1100 wide at scale 1, which leaves a 150-pixel band on each
        // side.
        editor->setBounds(0, 0, 1400, 729);
        const auto image = kestrune::test::snapshot(*editor, dark ? "letterbox-dark" : "letterbox-light");
        const KestruneTheme theme { dark };
        // x 10 and x 1390 fall in the left and right bands, and both must be exactly the
        // background colour.
        EXPECT_EQ(image.getPixelAt(10, 300).getARGB(), theme.background().getARGB());
        EXPECT_EQ(image.getPixelAt(1390, 300).getARGB(), theme.background().getARGB());
    }
}

TEST_F(EditorShell, OpenedAndClosedManyTimesWhileAudioRuns)
{
    processor->prepareToPlay(48000.0, 256);
    std::atomic<bool> running { true };
    // The audio thread feeds blocks to the processor while editors are created and destroyed on
    // this thread.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        int block = 0;
        while (running)
        {
            midi.clear();
            // A note starts every 8 blocks and is released 4 blocks later.
            if (block % 8 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
            if (block % 8 == 4)
                midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
            processor->processBlock(buffer, midi);
            ++block;
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        // Alternates light and dark; each editor is destroyed at the end of its iteration.
        auto editor = open(i % 2 == 1);
        for (int tick = 0; tick < 3; ++tick)
            Access::tick(*editor);
        // Lets pending messages run before the editor goes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    // The thread uses the processor, so it is stopped and joined before the test returns.
    running = false;
    audio.join();
}
} // namespace
