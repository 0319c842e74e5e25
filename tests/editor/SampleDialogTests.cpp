// Samples chosen and stepped through, the confirmation before edited bounds are lost, and the
// settings menu with the library dialogs, the colour scheme and the playback quality: through
// JUCE's own chooser window, the menus as built and their results as their callbacks hand them on.
#include "editor/KestruneEditor.h"
#include "EditorAccess.h"
#include "EditorTesting.h"
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

namespace
{
using Access = KestruneEditorTestAccess;
using kestrune::test::MenuRow;
using kestrune::test::expectBox;
using kestrune::test::pump;

// The full text the editor's box shows when a chosen file cannot be read as audio. expectBox
// compares it whole, so any change to the editor's wording must be made here as well.
constexpr const char* unsupported = "Choose a supported audio file that can be read.";
// The text shown when a relink is refused, for example onto a folder that another library already
// uses.
constexpr const char* relinkFailed = "Choose an existing folder and make sure Kestrune can save its settings.";
// The text shown when Add is refused: a name that clashes ignoring case, a name that is blank once
// trimmed, or a folder that is already registered.
constexpr const char* addFailed =
    "Choose a unique name and an existing folder, and make sure Kestrune can save its settings.";

// temp and processor come from ProcessorFixture. Because SetUp builds a new editor for every test,
// no dialog or menu state carries from one test into the next.
class SampleDialogs : public kestrune::test::ProcessorFixture, public testing::Test
{
protected:
    void SetUp() override { open(); }

    // Open modals are closed before the editor is destroyed, so a chooser or box left open by a
    // failed assertion does not survive into the next test.
    void TearDown() override
    {
        kestrune::test::closeAllModals();
        editor.reset();
    }

    void open()
    {
        // The appearance file receives the saved colour scheme. Later tests look in it for
        // "dark-green" and make it unwritable to force a save failure.
        editor = std::make_unique<KestruneEditor>(*processor, appearance, false);
        Access::setChooserSearchPath(*editor, {});   // JUCE's own chooser window, which tests can answer
    }

    juce::File sample(const juce::String& relativePath)
    {
        // The parent folder is created first, so nested paths such as "kit/a.wav" can be written
        // without setting the folder up.
        const auto file = temp.file(relativePath);
        file.getParentDirectory().createDirectory();
        // Writes one channel of 2000 frames at 44100 Hz, about 45 ms, as a 0.25-amplitude sine.
        // EXPECT rather than ASSERT lets the test go on and fail later at the point that actually
        // needs the file.
        EXPECT_TRUE(kestrune::test::writeAudioFile(file, 1, 2000, 44100.0, [](int, int frame) {
            return 0.25f * std::sin(0.05f * static_cast<float>(frame));
        }));
        return file;
    }

    juce::Button& button(const juce::String& id)
    {
        // The cast is to a reference, so an id that names something other than a Button throws
        // std::bad_cast instead of returning null.
        return dynamic_cast<juce::Button&>(*kestrune::test::findComponent(*editor, id));
    }

    juce::Component* modalWindow()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        // Returns null unless exactly one modal is open. A stray second dialog therefore fails the
        // caller's ASSERT_NE as surely as a missing one.
        return modal->getNumModalComponents() == 1 ? modal->getModalComponent(0) : nullptr;
    }

    // Returns by value. A list captured earlier keeps its old entries after the registry changes,
    // which lets tests hand a stale list to a menu callback.
    std::vector<SampleLibraries::Entry> libraries() { return processor->libraries.entries(); }

    // temp lives in a base class, and bases are initialised before members, so it is ready when
    // this initialiser runs.
    juce::File appearance = temp.file("settings/Appearance.xml");
    std::unique_ptr<KestruneEditor> editor;
};

TEST_F(SampleDialogs, LoadSelectsTheLayerAndLoadsTheChosenFile)
{
    const auto tone = sample("samples/tone.wav");
    // The button ids count layers from 1 and the editor counts them from 0, so loadSample2 selects
    // layer 1.
    button("loadSample2").triggerClick();
    pump();
    EXPECT_EQ(editor->getSelectedLayer(), 1);
    auto* window = modalWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Choose a sample");

    // The chooser offers the formats by their extensions.
    auto* browser = kestrune::test::findChildOfType<juce::FileBrowserComponent>(*window);
    ASSERT_NE(browser, nullptr);
    // Only the extensions matter here: the files do not exist, so this checks the chooser's filter
    // and not the audio readers.
    for (const auto* name : { "a.wav", "a.aif", "a.aiff", "a.flac", "a.ogg", "a.mp3" })
        EXPECT_TRUE(browser->isFileSuitable(temp.file(name))) << name;
    EXPECT_FALSE(browser->isFileSuitable(temp.file("a.txt")));

    // Answers the open chooser with the file, which runs the editor's result callback
    // synchronously.
    ASSERT_TRUE(kestrune::test::chooseInWindow(tone));
    EXPECT_TRUE(kestrune::test::openBoxes().empty());
    EXPECT_EQ(processor->getPath(1), tone.getFullPathName());
    // Loading into layer 1 leaves layer 0 empty.
    EXPECT_EQ(processor->getSample(0), nullptr);
}

TEST_F(SampleDialogs, AFileThatCannotBeReadLeavesTheLayerAsItWas)
{
    const auto tone = sample("samples/tone.wav");
    ASSERT_TRUE(processor->loadSample(0, tone, true));
    // Keeps the pointer, so later checks show the very same sample object remained and was not
    // reloaded.
    const auto loaded = processor->getSample(0);

    struct Case
    {
        const char* name;
        const char* content;
    };
    // Each name has a supported extension and passes the chooser's filter, but the contents are
    // not decodable audio: a fake MP3 header, a WAV header with no data, and an empty file.
    for (const auto& c : { Case { "song.mp3", "ID3 not really an mp3" }, Case { "fake.wav", "RIFF....WAVE" },
                           Case { "empty.flac", "" } })
    {
        SCOPED_TRACE(c.name);
        const auto file = temp.file(juce::String("samples/") + c.name);
        ASSERT_TRUE(file.replaceWithText(c.content));
        editor->chooseSample(0);
        ASSERT_TRUE(kestrune::test::chooseInWindow(file));
        expectBox("Could not load sample", unsupported);
        // The failed read leaves the earlier sample in place rather than clearing the layer.
        EXPECT_EQ(processor->getSample(0), loaded);
    }

    // Cancelled: nothing at all.
    editor->chooseSample(0);
    pump();
    ASSERT_NE(modalWindow(), nullptr);
    // Closing with result 0 is a cancel, which must show no box and load nothing.
    kestrune::test::close(*modalWindow(), 0);
    EXPECT_TRUE(kestrune::test::openBoxes().empty());
    EXPECT_EQ(processor->getSample(0), loaded);
}

TEST_F(SampleDialogs, PreviousAndNextStepThroughTheFolderOrSayThereIsNothingElse)
{
    const auto a = sample("kit/a.wav");
    const auto b = sample("kit/b.wav");
    ASSERT_TRUE(temp.file("kit/notes.txt").replaceWithText("not audio"));
    ASSERT_TRUE(processor->loadSample(0, a, true));
    editor->selectLayer(1);
    // Without this tick the stepping buttons would not yet reflect the sample just loaded into
    // layer 0.
    KestruneEditorTestAccess::tick(*editor);   // the stepping buttons follow the samples

    // nextSample1 acts on layer 0 and selects it, even though layer 1 was selected.
    button("nextSample1").triggerClick();
    pump();
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    // The folder holds a.wav, b.wav and notes.txt. Stepping forward from a.wav lands on b.wav, and
    // notes.txt is never offered.
    EXPECT_EQ(processor->getPath(0), b.getFullPathName());
    button("previousSample1").triggerClick();
    pump();
    EXPECT_EQ(processor->getPath(0), a.getFullPathName());

    // A layer without a sample, and a layer alone in its folder (with files of other kinds).
    editor->navigateSample(1, +1);
    // Stepping a layer with no sample still selects that layer before the box appears.
    EXPECT_EQ(editor->getSelectedLayer(), 1);
    expectBox("No other samples", "There are no other readable audio samples in this folder.");
    const auto only = sample("alone/only.wav");
    // broken.wav has an audio extension but cannot be read, so only.wav counts as alone in either
    // direction.
    ASSERT_TRUE(temp.file("alone/broken.wav").replaceWithText("not audio"));
    ASSERT_TRUE(processor->loadSample(1, only, true));
    for (const int direction : { -1, +1 })
    {
        editor->navigateSample(1, direction);
        expectBox("No other samples", "There are no other readable audio samples in this folder.");
        EXPECT_EQ(processor->getPath(1), only.getFullPathName());
    }
}

TEST_F(SampleDialogs, EditedBoundsAreReplacedOnlyAfterTheUserAgrees)
{
    const auto a = sample("kit/a.wav");
    const auto b = sample("kit/b.wav");
    ASSERT_TRUE(processor->loadSample(0, a, true));
    // Moving playstart away from its default marks the bounds as edited, which triggers the
    // confirmation on the next replacement.
    processor->setParam(0, "playstart", 0.25f);

    struct Case
    {
        int answer;
        bool hostRestoresMeanwhile;
        const char* pathAfter;
    };
    // Answer 0 is Cancel and keeps a.wav. Answer 1 after a host restore also keeps a.wav, because
    // the confirmation was for the sample record that the restore replaced. Answer 1 with nothing
    // in between loads b.wav.
    const Case cases[] { { 0, false, "a.wav" }, { 1, true, "a.wav" }, { 1, false, "b.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.answer) + (c.hostRestoresMeanwhile ? " after a restore" : ""));
        // Saved on every pass, but restored only in the case that simulates the host loading a
        // project while the box is open.
        const auto state = kestrune::test::saveState(*processor);
        editor->navigateSample(0, +1);
        pump();
        const auto boxes = kestrune::test::openBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->getName(), "Replace edited sample?");
        EXPECT_EQ(kestrune::test::messageOf(*boxes[0]),
                  "This will replace a sample with edited loop points or sample boundaries. Those edits will be "
                  "lost. Continue?");
        EXPECT_EQ(kestrune::test::buttonsOf(*boxes[0]), juce::StringArray({ "Replace", "Cancel" }));
        if (c.hostRestoresMeanwhile)
            kestrune::test::restoreHostState(*processor, state);   // another sample record, the same file
        kestrune::test::close(*boxes[0], c.answer);
        EXPECT_EQ(juce::File(processor->getPath(0)).getFileName(), c.pathAfter);
    }
    // Loaded with the new file's own bounds.
    EXPECT_FALSE(processor->hasEditedSampleBounds(0));
}

// Menu ids as built: 1 adds a library, 2 and 3 set quality, 4 and 5 set the scheme. Relink uses
// 100 plus the library's index and remove uses 1000 plus the index.
TEST_F(SampleDialogs, SettingsMenuListsLibrariesSchemesAndQualities)
{
    const auto drums = temp.file("libraries/drums");
    const auto keys = temp.file("libraries/keys");
    ASSERT_TRUE(drums.createDirectory());
    ASSERT_TRUE(keys.createDirectory());

    struct Case
    {
        bool withLibraries, dark, highQuality;
    };
    for (const auto& c : { Case { false, false, false }, Case { true, true, true }, Case { true, false, true } })
    {
        SCOPED_TRACE(juce::String(c.withLibraries ? "libraries" : "none") + (c.dark ? " dark" : " light")
                     + (c.highQuality ? " high" : " fast"));
        // The registry persists across passes. The libraries are added on the second pass and
        // reused on the third, so no duplicate is attempted.
        if (c.withLibraries && libraries().empty())
        {
            ASSERT_TRUE(processor->libraries.add("Drums", drums));
            ASSERT_TRUE(processor->libraries.add("Keys", keys));
        }
        editor->applyTheme(c.dark);
        processor->setHighQuality(c.highQuality);

        const auto menu = Access::settingsMenu(*editor, libraries());
        // The flag after the id on the two library submenus follows whether any library exists.
        // The rows show the relink and remove entries are still listed when there are none.
        const std::vector<MenuRow> rows {
            { MenuRow::item, "Add sample library folder...", 1 },
            { MenuRow::subMenu, "Relink library folder", 0, c.withLibraries },
            { MenuRow::subMenu, "Remove library folder", 0, c.withLibraries },
            { MenuRow::separator, "" },
            { MenuRow::subMenu, "Colour scheme" },
            { MenuRow::subMenu, "Playback quality" },
        };
        EXPECT_EQ(kestrune::test::rowsOf(menu), rows);

        std::vector<MenuRow> relink, remove;
        if (c.withLibraries)
        {
            // Each entry shows the name, two spaces, then the folder in brackets. Drums at index 0
            // gets 100 and 1000, and Keys at index 1 gets 101 and 1001.
            relink = { { MenuRow::item, "Drums  (" + drums.getFullPathName() + ")", 100 },
                       { MenuRow::item, "Keys  (" + keys.getFullPathName() + ")", 101 } };
            remove = { { MenuRow::item, "Drums  (" + drums.getFullPathName() + ")", 1000 },
                       { MenuRow::item, "Keys  (" + keys.getFullPathName() + ")", 1001 } };
        }
        EXPECT_EQ(kestrune::test::rowsOf(kestrune::test::subMenuOf(menu, "Relink library folder")), relink);
        EXPECT_EQ(kestrune::test::rowsOf(kestrune::test::subMenuOf(menu, "Remove library folder")), remove);
        // In the scheme and quality submenus, the last flag marks the current choice, so exactly
        // one item of each carries it.
        EXPECT_EQ(kestrune::test::rowsOf(kestrune::test::subMenuOf(menu, "Colour scheme")),
                  (std::vector<MenuRow> { { MenuRow::item, "Light paper", 4, true, ! c.dark },
                                          { MenuRow::item, "Dark green", 5, true, c.dark } }));
        EXPECT_EQ(kestrune::test::rowsOf(kestrune::test::subMenuOf(menu, "Playback quality")),
                  (std::vector<MenuRow> { { MenuRow::item, "Fast (linear)", 2, true, ! c.highQuality },
                                          { MenuRow::item, "High quality", 3, true, c.highQuality } }));
    }
}

TEST_F(SampleDialogs, SettingsResultsSetQualityAndSchemeAndRemoveLibraries)
{
    const auto drums = temp.file("libraries/drums");
    ASSERT_TRUE(drums.createDirectory());
    ASSERT_TRUE(processor->libraries.add("Drums", drums));
    const auto captured = libraries();

    struct Case
    {
        int result;
        bool highQuality, dark;
        size_t librariesAfter;
    };
    // The rows run in order and each expectation is the state left by all the rows before it. 3
    // then 2 sets and clears high quality, 5 then 4 sets and clears the dark scheme. Ids 0, 6, 99,
    // 101, 999, 1001 and -1 match nothing in a one-library list and change nothing. Only the final
    // 1000 removes Drums.
    const Case cases[] {
        { 3, true, false, 1 },  { 2, false, false, 1 }, { 5, false, true, 1 },  { 4, false, false, 1 },
        { 0, false, false, 1 }, { 6, false, false, 1 }, { 99, false, false, 1 }, { 101, false, false, 1 },
        { 999, false, false, 1 }, { 1001, false, false, 1 }, { -1, false, false, 1 }, { 1000, false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        Access::chooseSettingsItem(*editor, captured, c.result);
        pump();
        // Every result here is handled without leaving a box or window open.
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ(processor->isHighQuality(), c.highQuality);
        EXPECT_EQ(editor->getTheme().dark, c.dark);
        EXPECT_EQ(appearance.loadFileAsString().contains("dark-green"), c.dark);
        EXPECT_EQ(libraries().size(), c.librariesAfter);
    }

    // Removing a library that is already gone, from a menu built before.
    Access::chooseSettingsItem(*editor, captured, 1000);
    expectBox("Could not remove library", "The library settings could not be saved.");

    // The scheme cannot be saved: the box, and the scheme stays.
    ASSERT_TRUE(appearance.getParentDirectory().deleteRecursively());
    // With a file where the settings folder should be, the appearance file cannot be written. The
    // scheme must then stay light, as left by the earlier choice of 4.
    ASSERT_TRUE(appearance.getParentDirectory().replaceWithText("a file where the folder should be"));
    Access::chooseSettingsItem(*editor, captured, 5);
    expectBox("Could not save colour scheme", "The colour scheme could not be saved.");
    EXPECT_FALSE(editor->getTheme().dark);
}

TEST_F(SampleDialogs, AddingALibraryAsksForItsNameStartingFromTheFolders)
{
    const auto drums = temp.file("libraries/Drum Kits");
    const auto other = temp.file("libraries/other");
    ASSERT_TRUE(drums.createDirectory());
    ASSERT_TRUE(other.createDirectory());

    struct Case
    {
        juce::File folder;
        juce::String typed;   // "<keep>" keeps the suggested name
        int answer;
        bool added;
        size_t count;
    };
    // The rows run in order with a running count. "drum kits" clashes with "Drum Kits" ignoring
    // case, a blank name is refused, the Drums folder cannot be registered twice, and surrounding
    // spaces are trimmed before saving.
    const Case cases[] {
        { drums, "<keep>", 0, false, 0 },     // cancelled
        { drums, "<keep>", 1, true, 1 },      // the folder's name
        { other, "drum kits", 1, false, 1 },  // the same name in other letters
        { other, "   ", 1, false, 1 },        // no name
        { drums, "Again", 1, false, 1 },      // a folder already registered
        { other, "  Other  ", 1, true, 2 },   // trimmed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed + " for " + c.folder.getFileName());
        // Result 1 is the add item. A fresh list is passed each time, since adding depends only on
        // the current registry.
        Access::chooseSettingsItem(*editor, libraries(), 1);
        pump();
        ASSERT_NE(modalWindow(), nullptr);
        EXPECT_EQ(modalWindow()->getName(), "Choose a sample library folder");
        ASSERT_TRUE(kestrune::test::chooseInWindow(c.folder));

        const auto boxes = kestrune::test::openBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->getName(), "Name sample library");
        EXPECT_EQ(kestrune::test::messageOf(*boxes[0]), "Use the same name on other computers to find samples in this library.");
        EXPECT_EQ(kestrune::test::buttonsOf(*boxes[0]), juce::StringArray({ "Add", "Cancel" }));
        // The name box is filled in with the chosen folder's own name, which is what the "<keep>"
        // rows submit.
        EXPECT_EQ(boxes[0]->getTextEditorContents("name"), c.folder.getFileName());
        if (c.typed != "<keep>")
            boxes[0]->getTextEditor("name")->setText(c.typed, false);
        kestrune::test::close(*boxes[0], c.answer);

        // The failure box appears only when Add is pressed and refused. A cancel shows nothing.
        if (c.answer == 1 && ! c.added)
            expectBox("Could not save library", addFailed);
        EXPECT_TRUE(kestrune::test::openBoxes().empty());
        EXPECT_EQ(libraries().size(), c.count);
    }
    EXPECT_EQ(libraries()[0].name, "Drum Kits");
    EXPECT_EQ(libraries()[1].name, "Other");
    EXPECT_EQ(libraries()[1].folder, other);
}

TEST_F(SampleDialogs, RelinkingFindsTheMissingSampleAtOnce)
{
    // A project saved with a sample of library Drums, opened where that folder is elsewhere.
    const auto old = temp.file("old/drums");
    const auto kick = sample("old/drums/kick.wav");
    ASSERT_TRUE(processor->libraries.add("Drums", old));
    ASSERT_TRUE(processor->loadSample(0, kick, true));
    const auto state = kestrune::test::saveState(*processor);
    const auto moved = temp.file("new/drums");
    ASSERT_TRUE(moved.getParentDirectory().createDirectory());
    ASSERT_TRUE(old.moveFileTo(moved));
    // The restored project names the sample under the library, and the library's folder has moved,
    // so the layer comes back empty.
    kestrune::test::restoreHostState(*processor, state);
    ASSERT_EQ(processor->getSample(0), nullptr);

    // Onto the folder of another library: refused.
    const auto keys = temp.file("keys");
    ASSERT_TRUE(keys.createDirectory());
    ASSERT_TRUE(processor->libraries.add("Keys", keys));
    const auto captured = libraries();
    // 100 relinks the library at index 0 of the captured list, which is Drums. The chooser title
    // carries the library's name.
    Access::chooseSettingsItem(*editor, captured, 100);
    pump();
    ASSERT_NE(modalWindow(), nullptr);
    EXPECT_EQ(modalWindow()->getName(), "Relink library: Drums");
    ASSERT_TRUE(kestrune::test::chooseInWindow(keys));
    expectBox("Could not save library", relinkFailed);
    // The refused relink leaves Drums pointing at its old folder.
    EXPECT_EQ(libraries()[0].folder, old);

    Access::chooseSettingsItem(*editor, captured, 100);
    ASSERT_TRUE(kestrune::test::chooseInWindow(moved));
    EXPECT_TRUE(kestrune::test::openBoxes().empty());
    EXPECT_EQ(libraries()[0].folder, moved);
    // Relinking reloads the missing sample from the new folder straight away, with no further
    // loading step.
    ASSERT_NE(processor->getSample(0), nullptr);
    EXPECT_EQ(processor->getPath(0), moved.getChildFile("kick.wav").getFullPathName());
}

TEST_F(SampleDialogs, ButtonsOpenTheSettingsMenuAndStepSamples)
{
    const auto a = sample("kit/a.wav");
    const auto b = sample("kit/b.wav");
    ASSERT_TRUE(processor->loadSample(1, a, true));
    // A real window is opened so the clicks go through JUCE's mouse handling rather than
    // triggerClick.
    editor->setSize(1100, 729);
    KestruneEditorTestAccess::tick(*editor);
    kestrune::test::DesktopWindow window(*editor);
    ASSERT_TRUE(window.isOpen()) << "needs an X display (xvfb-run)";
    // Converts a component's centre into the editor's coordinates, which window.click expects.
    const auto centre = [this](const juce::String& id) {
        auto& component = *kestrune::test::findComponent(*editor, id);
        return editor->getLocalPoint(&component, component.getLocalBounds().getCentre()).toFloat();
    };

    window.click(centre("SettingsCog"));
    pump();
    // dismissAllActiveMenus returns true only if a menu was open, which proves the cog click
    // opened the settings menu.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pump();

    // nextSample2 acts on layer 1, stepping a.wav to b.wav in the same folder.
    window.click(centre("nextSample2"));
    pump();
    EXPECT_EQ(editor->getSelectedLayer(), 1);
    EXPECT_EQ(processor->getPath(1), b.getFullPathName());

    window.click(centre("loadSample1"));
    pump();
    EXPECT_EQ(editor->getSelectedLayer(), 0);
    ASSERT_NE(modalWindow(), nullptr);
    EXPECT_EQ(modalWindow()->getName(), "Choose a sample");
}

// Closing the window while a dialog is open: its result finds no editor and does nothing.
TEST_F(SampleDialogs, ResultsArrivingAfterTheEditorClosedDoNothing)
{
    const auto folder = temp.file("libraries/strings");
    ASSERT_TRUE(folder.createDirectory());

    // The naming box outlives the editor.
    Access::chooseSettingsItem(*editor, libraries(), 1);
    ASSERT_TRUE(kestrune::test::chooseInWindow(folder));
    ASSERT_EQ(kestrune::test::openBoxes().size(), 1u);
    // The SafePointer becomes null if the box is deleted, so the next check shows the box survives
    // the editor's destruction.
    juce::Component::SafePointer<juce::AlertWindow> naming(kestrune::test::openBoxes()[0]);
    editor.reset();
    ASSERT_NE(naming, nullptr);
    // Pressing Add once the editor is gone must not register the folder.
    kestrune::test::close(*naming, 1);
    EXPECT_TRUE(libraries().empty());

    // Choosers close with the editor; menus too.
    for (const int step : { 0, 1 })
    {
        open();
        if (step == 0)
            editor->chooseSample(0);
        else
            editor->showSettings();
        pump();
        editor.reset();
        kestrune::test::closeAllModals();
        // Nothing was loaded and no error box appeared, so no result reached a destroyed editor.
        EXPECT_EQ(processor->getSample(0), nullptr);
        EXPECT_TRUE(kestrune::test::openBoxes().empty());
    }
}
} // namespace
