// The preset menu, the preset actions, the name prompt, the delete confirmation and preset files
// opened and exported: menus checked as built and their results handled as their callbacks would,
// every message box found among the modal windows, read and closed.
#include "editor/KestruneEditor.h"
#include "library/PresetManager.h"
#include "EditorAccess.h"
#include "EditorTesting.h"
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Access = KestruneEditorTestAccess;
using kestrune::test::MenuRow;
using kestrune::test::expectBox;
using kestrune::test::pump;

// The exact message a failed file load must show.
constexpr const char* unreadable = "This file is not a readable Kestrune preset.";
// The exact message shown when a Save As or Rename name is refused.
constexpr const char* badName = "Choose a valid, unique name and make sure the preset folder is writable.";

// Full paths of every file under root, recursively and without following symbolic links. Comparing
// two such sets shows whether anything was written.
std::set<juce::String> filesUnder(const juce::File& root)
{
    std::set<juce::String> paths;
    for (const auto& file : root.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        paths.insert(file.getFullPathName());
    return paths;
}

// Every test gets a fresh editor on the fixture's processor, with its appearance file under the
// temporary folder.
class PresetBrowser : public kestrune::test::ProcessorFixture, public testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<KestruneEditor>(*processor, temp.file("settings/Appearance.xml"), false);
        // No helper program: every chooser is JUCE's own window, which the tests can drive.
        Access::setChooserSearchPath(*editor, {});
    }

    void TearDown() override
    {
        // Modal windows are closed before the editor goes, so no dialog from one test stays open
        // into the next.
        kestrune::test::closeAllModals();
        editor.reset();
    }

    // The processor's preset manager, which the editor acts on.
    KestrunePresetManager& presets() { return *processor->getPresetManager(); }
    // The text of the preset display button. A dynamic_cast to a reference throws if the component
    // found is not a Button.
    juce::String display() { return dynamic_cast<juce::Button&>(*kestrune::test::findComponent(*editor, "presetDisplay")).getButtonText(); }

    // A preset file made outside the preset folder, with the first layer's tune at `tune`.
    juce::File exportedPreset(float tune)
    {
        // A second processor over its own folder, so making this file leaves the tested preset
        // folder untouched.
        auto other = makeProcessor(elsewhere);
        other->setParam(0, "tune", tune);
        // The file holds exactly the bytes of that processor's saved state.
        const auto state = kestrune::test::saveState(*other);
        const auto file = temp.file("elsewhere/exported.kestrune");
        file.getParentDirectory().createDirectory();
        file.replaceWithData(state.getData(), state.getSize());
        return file;
    }

    kestrune::test::TempFolder elsewhere;
    std::unique_ptr<KestruneEditor> editor;
};

// Factory items come first. The User header and its items appear only once a user preset exists.
// The last flag of a row marks the current preset: Default when nothing else is loaded, the last
// saved name after saving, and none after an imported sound.
TEST_F(PresetBrowser, PresetMenuHasAFactorySectionAndAUserSectionOnlyWithUserPresets)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> userPresets;   // saved in this order; the last is current
        bool imported;
        std::vector<MenuRow> rows;
    };
    const Case cases[] {
        { "only the default", {}, false, { { MenuRow::header, "Factory" }, { MenuRow::item, "01  Default", 1, true, true } } },
        { "a user preset current",
          { "b", "A" },
          false,
          { { MenuRow::header, "Factory" },
            { MenuRow::item, "01  Default", 1, true, false },
            { MenuRow::separator, "" },
            { MenuRow::header, "User" },
            { MenuRow::item, "A", 2, true, true },
            { MenuRow::item, "b", 3, true, false } } },
        { "an imported sound",
          { "A" },
          true,
          { { MenuRow::header, "Factory" },
            { MenuRow::item, "01  Default", 1, true, false },
            { MenuRow::separator, "" },
            { MenuRow::header, "User" },
            { MenuRow::item, "A", 2, true, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from only Default, loaded.
        for (const auto& name : presets().available())
        {
            if (name != "Default")
            {
                ASSERT_TRUE(presets().remove(name));
            }
        }
        ASSERT_TRUE(presets().load("Default"));
        for (const auto* name : c.userPresets)
            ASSERT_TRUE(presets().save(name, false));
        if (c.imported)
        {
            // Loading a file from outside the folder makes the sound imported, so no row is
            // current.
            ASSERT_TRUE(presets().loadFile(exportedPreset(2.0f)));
        }
        EXPECT_EQ(kestrune::test::rowsOf(Access::presetMenu(*editor, presets().available())), c.rows);
    }
}

TEST_F(PresetBrowser, PresetMenuResultLoadsTheNameCapturedWithTheMenu)
{
    ASSERT_TRUE(presets().save("A", false));
    processor->setParam(0, "tune", 7.0f);
    ASSERT_TRUE(presets().save("B", false));
    // The menu is built from these names. Its item IDs are 1 for Default, 2 for A and 3 for B.
    const auto names = presets().available();   // Default, A, B

    struct Case
    {
        int result;
        const char* current;   // afterwards
        float tune;
    };
    // The cases run in order and their effects carry over. 0 leaves B (tune 7), 2 loads A (tune
    // 0), 3 loads B again, 4 (past the end) and -1 do nothing, and 1 loads Default.
    for (const auto& c : { Case { 0, "B", 7.0f }, Case { 2, "A", 0.0f }, Case { 3, "B", 7.0f }, Case { 4, "B", 7.0f },
                           Case { -1, "B", 7.0f }, Case { 1, "Default", 0.0f } })
    {
        SCOPED_TRACE(c.result);
        Access::choosePresetMenuItem(*editor, names, c.result);
        // Lets the queued callbacks run before the result is checked.
        pump();
        EXPECT_TRUE(kestrune::test::openBoxes().empty());
        EXPECT_EQ(presets().currentName(), c.current);
        EXPECT_FLOAT_EQ(processor->param(0, "tune"), c.tune);
    }
    // The display shows the current preset's menu text in upper case.
    EXPECT_EQ(display(), "01  DEFAULT");

    // A preset deleted after the menu was built is looked up by its name, and is gone.
    ASSERT_TRUE(presets().fileFor("A").deleteFile());
    // Result 2 still means A in the names captured earlier, although A's file is gone.
    Access::choosePresetMenuItem(*editor, names, 2);
    expectBox("Could not load preset", "The selected preset could not be read.");
    // The failed load leaves Default current.
    EXPECT_EQ(presets().currentName(), "Default");
}

// Rename and Delete are enabled only for a current user preset whose file still exists. The other
// rows never change.
TEST_F(PresetBrowser, ActionsMenuOffersRenameAndDeleteOnlyForAUserPresetThatIsCurrent)
{
    ASSERT_TRUE(presets().save("Pad", false));
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool modifiable;
    };
    // The arrangements run in order and build on each other. The first runs right after Pad is
    // saved, so Pad is current.
    const Case cases[] {
        { "a user preset", [] {}, true },
        { "the default", [this] { ASSERT_TRUE(presets().load("Default")); }, false },
        { "an imported sound", [this] { ASSERT_TRUE(presets().loadFile(exportedPreset(1.0f))); }, false },
        { "a preset whose file has gone",
          [this] {
              ASSERT_TRUE(presets().load("Pad"));
              ASSERT_TRUE(presets().fileFor("Pad").deleteFile());
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        const std::vector<MenuRow> rows {
            { MenuRow::item, "Save As...", 1 },
            { MenuRow::item, "Rename...", 2, c.modifiable },
            { MenuRow::item, "Delete...", 3, c.modifiable },
            { MenuRow::separator, "" },
            { MenuRow::item, "Open preset file...", 4 },
            { MenuRow::item, "Export preset file...", 5 },
            { MenuRow::separator, "" },
            { MenuRow::item, "Initialize", 6 },
        };
        EXPECT_EQ(kestrune::test::rowsOf(Access::presetActionsMenu(*editor, presets().current())), rows);
    }
}

TEST_F(PresetBrowser, EachActionOpensItsDialog)
{
    ASSERT_TRUE(presets().save("Pad", false));
    // Changes the sound after saving. The cancelled dialogs below must still leave Pad current.
    processor->setParam(0, "tune", 3.0f);
    struct Case
    {
        int result;
        const char* window;   // the modal window that opens; nullptr for none
        juce::StringArray buttons;
    };
    // Results 1 to 3 open an alert window with its two buttons. Results 4 and 5 open a file
    // chooser with the given title. Results 0 and 7 open nothing.
    const Case cases[] {
        { 1, "Save preset", { "Save", "Cancel" } },
        { 2, "Rename preset", { "Rename", "Cancel" } },
        { 3, "Delete preset?", { "Delete", "Cancel" } },
        { 4, "Load Kestrune preset", {} },
        { 5, "Save Kestrune preset", {} },
        { 0, nullptr, {} },
        { 7, nullptr, {} },
    };
    auto* modal = juce::ModalComponentManager::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        Access::choosePresetAction(*editor, "Pad", c.result);
        pump();
        if (c.window == nullptr)
        {
            EXPECT_EQ(modal->getNumModalComponents(), 0);
            continue;
        }
        ASSERT_EQ(modal->getNumModalComponents(), 1);
        auto* window = modal->getModalComponent(0);
        EXPECT_EQ(window->getName(), c.window);
        if (auto* box = dynamic_cast<juce::AlertWindow*>(window))
            EXPECT_EQ(kestrune::test::buttonsOf(*box), c.buttons);
        else
            EXPECT_NE(dynamic_cast<juce::FileChooserDialogBox*>(window), nullptr);
        // Result 0 cancels the window.
        kestrune::test::close(*window, 0);
        EXPECT_EQ(presets().currentName(), "Pad");   // cancelled: nothing changed
    }

    // The prompt for a rename starts from the current name; for Save As it is empty.
    Access::choosePresetAction(*editor, "Pad", 2);
    pump();
    ASSERT_EQ(kestrune::test::openBoxes().size(), 1u);
    // The prompt's text field is named "name".
    EXPECT_EQ(kestrune::test::openBoxes()[0]->getTextEditorContents("name"), "Pad");
    EXPECT_EQ(kestrune::test::messageOf(*kestrune::test::openBoxes()[0]), "Preset name:");
    kestrune::test::closeAllModals();

    // Result 6, Initialize, loads Default and its tune of 0.
    Access::choosePresetAction(*editor, "Pad", 6);
    pump();
    EXPECT_EQ(presets().currentName(), "Default");
    EXPECT_FLOAT_EQ(processor->param(0, "tune"), 0.0f);
}

TEST_F(PresetBrowser, DeleteAsksFirstAndDeletesTheNameCapturedWithTheMenu)
{
    ASSERT_TRUE(presets().save("Other", false));
    ASSERT_TRUE(presets().save("Pad", false));
    editor->refreshPresetBrowser();

    // Cancel keeps the file.
    Access::choosePresetAction(*editor, "Pad", 3);
    // The box is answered with 0, Cancel.
    expectBox("Delete preset?", "Delete the preset 'Pad'? This cannot be undone.", 0);
    EXPECT_TRUE(presets().isUserPreset("Pad"));

    // The name captured when the menu opened is the one deleted, even after a change of preset.
    Access::choosePresetAction(*editor, "Pad", 3);
    // The current preset changes while the box is open. The answer (1, Delete) must still remove
    // Pad, and Other stays current.
    ASSERT_TRUE(presets().load("Other"));
    expectBox("Delete preset?", "Delete the preset 'Pad'? This cannot be undone.", 1);
    EXPECT_FALSE(presets().isUserPreset("Pad"));
    EXPECT_EQ(presets().currentName(), "Other");

    // Deleting the current preset leaves the sound as it was, imported and dirty.
    Access::choosePresetAction(*editor, "Other", 3);
    expectBox("Delete preset?", "Delete the preset 'Other'? This cannot be undone.", 1);
    // The sound is kept but no longer belongs to a preset, so the display shows it as imported
    // with the dirty mark.
    EXPECT_EQ(display(), "IMPORTED  *");

    // A preset that went away while the box was open cannot be deleted.
    ASSERT_TRUE(presets().save("Gone", false));
    Access::choosePresetAction(*editor, "Gone", 3);
    // The file disappears between the question and the answer, so confirming brings a second box.
    ASSERT_TRUE(presets().fileFor("Gone").deleteFile());
    expectBox("Delete preset?", "Delete the preset 'Gone'? This cannot be undone.", 1);
    expectBox("Could not delete preset", "The preset could not be deleted.");
}

// Save As and Rename through the prompt: the preset manager's rules decide which names are taken,
// and nothing is ever written outside the preset folder.
TEST_F(PresetBrowser, NamesTypedIntoThePromptFollowThePresetManagersRules)
{
    ASSERT_TRUE(presets().save("Bells", false));
    const auto presetFolder = presets().fileFor("Bells").getParentDirectory();

    struct Case
    {
        bool rename;
        juce::String typed;
    };
    // Names with padding, case variants of an existing name, path separators, dot names, control
    // characters, very long names, the factory name and a question mark. Outcomes are not listed
    // per case: each is derived below from the manager's own rules.
    const Case cases[] {
        { false, "Choir" },           { false, "  Strings  " },          { false, "bells" },
        { false, "Bells" },           { false, "a/b" },                  { false, "../escape" },
        { false, ".." },              { false, juce::String::repeatedString("x", 255) },
        { false, "tab\there" },       { false, "bell\x01" },            { false, "default" },
        { false, "what?" },           { false, juce::String::repeatedString("y", 128) },
        { true, "Carillon" },         { true, "Choir" },                 { true, "sub/dir" },
        { true, "..\\up" },           { true, juce::String::repeatedString("z", 300) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.rename ? "rename to " : "save as ") + c.typed.quoted());
        if (c.rename)
        {
            // Once the rename to Carillon has succeeded, Bells no longer exists, so later renames
            // start from Carillon.
            ASSERT_TRUE(presets().load(presets().isUserPreset("Carillon") ? "Carillon" : "Bells"));
        }
        const auto old = presets().currentName();
        // Taken before the prompt, to prove a refused name writes nothing.
        const auto before = filesUnder(temp.folder());

        Access::choosePresetAction(*editor, old, c.rename ? 2 : 1);
        pump();
        ASSERT_EQ(kestrune::test::openBoxes().size(), 1u);
        auto* prompt = kestrune::test::openBoxes()[0];
        auto* field = prompt->getTextEditor("name");
        field->setText({}, false);
        // Cleared first, then inserted at the caret, so the field's input filtering applies
        // exactly as when typing.
        field->insertTextAtCaret(c.typed);   // as typed or pasted

        // Compared trimmed, so "  Strings  " is expected to be saved as "Strings".
        const auto entered = prompt->getTextEditorContents("name").trim();
        EXPECT_FALSE(entered.containsChar('\x01') || entered.containsChar('\t'));   // dropped as typed
        // Success is expected exactly when the manager accepts the name and no preset file of that
        // name exists yet.
        const bool expected = presets().validName(entered) && ! presets().fileFor(entered).exists();
        // Result 1 confirms the prompt.
        kestrune::test::close(*prompt, 1);

        if (expected)
        {
            EXPECT_TRUE(kestrune::test::openBoxes().empty());
            EXPECT_TRUE(presets().isUserPreset(entered));
            EXPECT_EQ(presets().currentName(), entered);
            // Save As keeps the old preset; Rename removes it.
            EXPECT_EQ(presets().isUserPreset(old), ! c.rename);
        }
        else
        {
            expectBox("Could not save preset", badName);
            EXPECT_EQ(presets().currentName(), old);
            EXPECT_EQ(filesUnder(temp.folder()), before);
        }
        // Any new file, after success or failure, must sit directly in the preset folder, never in
        // a subfolder or above it.
        for (const auto& path : filesUnder(temp.folder()))
        {
            if (before.count(path) == 0)
            {
                EXPECT_EQ(juce::File(path).getParentDirectory(), presetFolder) << path;
            }
        }
    }
}

TEST_F(PresetBrowser, APromptLeftBlankOrCancelledDoesNothing)
{
    // Empty, spaces only and a tab (set directly rather than typed), each both confirmed and
    // cancelled. None may save anything or show a box.
    for (const auto& typed : { juce::String(), juce::String("   "), juce::String("\t") })
        for (const int result : { 1, 0 })
        {
            Access::choosePresetAction(*editor, "Default", 1);
            pump();
            ASSERT_EQ(kestrune::test::openBoxes().size(), 1u);
            kestrune::test::openBoxes()[0]->getTextEditor("name")->setText(typed, false);
            kestrune::test::close(*kestrune::test::openBoxes()[0], result);
            EXPECT_TRUE(kestrune::test::openBoxes().empty());
            // Only the factory preset is left.
            EXPECT_EQ(presets().available(), juce::StringArray("Default"));
        }

    // Cancel with a good name typed.
    Access::choosePresetAction(*editor, "Default", 1);
    pump();
    kestrune::test::openBoxes()[0]->getTextEditor("name")->setText("Good", false);
    kestrune::test::close(*kestrune::test::openBoxes()[0], 0);
    EXPECT_FALSE(presets().isUserPreset("Good"));
}

TEST_F(PresetBrowser, OpeningAFileLoadsOnlyAReadableKestrunePreset)
{
    const auto good = exportedPreset(5.0f);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE(good.loadFileAsData(goodBytes));

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
    };
    // Writes the given bytes under files/ and returns the file.
    const auto fileWith = [this](const char* name, const void* data, size_t size) {
        const auto file = temp.file(juce::String("files/") + name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(data, size);
        return file;
    };
    const Case cases[] {
        { "text", [&] { return fileWith("notes.kestrune", "just some words", 15); } },
        { "empty", [&] { return fileWith("empty.kestrune", "", 0); } },
        { "another product's state",
          [&] {
              // A state blob whose XML root is another product's, though its parameter looks
              // similar.
              const auto blob = kestrune::test::wrapXmlText("<OTHERSYNTH><PARAM id=\"1tune\" value=\"5\"/></OTHERSYNTH>");
              return fileWith("other.kestrune", blob.getData(), blob.getSize());
          } },
        { "truncated", [&] { return fileWith("half.kestrune", goodBytes.getData(), goodBytes.getSize() / 2); } },
        { "a folder",
          [&] {
              const auto folder = temp.file("files/folder.kestrune");
              folder.createDirectory();
              return folder;
          } },
        { "missing", [&] { return temp.file("files/missing.kestrune"); } },
        { "100 MB",
          [&] {
              // A good preset followed by zeros: it would load if it were read, so refusing it shows
              // that the size is checked before anything is read. The file is sparse.
              const auto file = fileWith("huge.kestrune", goodBytes.getData(), goodBytes.getSize());
              EXPECT_EQ(truncate(file.getFullPathName().toRawUTF8(), 100 * 1024 * 1024), 0);
              return file;
          } },
        { "not readable",
          [&] {
              const auto file = fileWith("locked.kestrune", goodBytes.getData(), goodBytes.getSize());
              // Mode 0 removes every permission, so the file cannot be read.
              chmod(file.getFullPathName().toRawUTF8(), 0);
              return file;
          } },
    };
    for (const auto& c : cases)
    {
        // Permissions do not hold the superuser back.
        if (juce::String(c.name) == "not readable" && geteuid() == 0)
            continue;
        SCOPED_TRACE(c.name);
        const auto file = c.make();
        // Loads the file directly, bypassing the chooser.
        Access::openPresetFile(*editor, file);
        // Every bad file gives the same box. No good file has loaded by this point, so Default and
        // a tune of 0 must still be in place.
        expectBox("Could not load preset", unreadable);
        EXPECT_EQ(presets().currentName(), "Default");
        EXPECT_FLOAT_EQ(processor->param(0, "tune"), 0.0f);
    }

    // A good file loads under the name "Imported", with the tune it was made with.
    Access::openPresetFile(*editor, good);
    pump();
    EXPECT_TRUE(kestrune::test::openBoxes().empty());
    EXPECT_EQ(presets().currentName(), "Imported");
    EXPECT_FLOAT_EQ(processor->param(0, "tune"), 5.0f);
    EXPECT_EQ(display(), "IMPORTED");
}

TEST_F(PresetBrowser, OpeningThroughTheChooserWindowLoadsTheChosenFile)
{
    const auto good = exportedPreset(4.0f);
    // false opens the chooser for loading.
    editor->choosePreset(false);
    // Picks the file in JUCE's own chooser window.
    ASSERT_TRUE(kestrune::test::chooseInWindow(good));
    EXPECT_EQ(presets().currentName(), "Imported");
    EXPECT_FLOAT_EQ(processor->param(0, "tune"), 4.0f);

    // Cancelled: nothing.
    processor->setParam(0, "tune", 1.0f);
    editor->choosePreset(false);
    pump();
    auto* modal = juce::ModalComponentManager::getInstance();
    ASSERT_EQ(modal->getNumModalComponents(), 1);
    // Result 0 cancels the chooser.
    kestrune::test::close(*modal->getModalComponent(0), 0);
    EXPECT_FLOAT_EQ(processor->param(0, "tune"), 1.0f);
}

TEST_F(PresetBrowser, ExportWritesTheHostStateWithThePresetExtension)
{
    ASSERT_TRUE(presets().save("Pad", false));
    processor->setParam(0, "tune", 6.0f);   // dirty
    // The expected bytes are the processor's state as it is now, unsaved tune included.
    const auto state = kestrune::test::saveState(*processor);
    const auto folder = temp.file("exports");
    ASSERT_TRUE(folder.createDirectory());

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // Whatever extension is chosen is replaced by, or gets added as, the lower-case preset
    // extension.
    for (const auto& c : { Case { "a.kestrune", "a.kestrune" }, Case { "b.txt", "b.kestrune" }, Case { "c", "c.kestrune" },
                           Case { "d.KESTRUNE", "d.kestrune" } })
    {
        SCOPED_TRACE(c.chosen);
        Access::exportPreset(*editor, folder.getChildFile(c.chosen));
        pump();
        EXPECT_TRUE(kestrune::test::openBoxes().empty());
        juce::MemoryBlock written;
        ASSERT_TRUE(folder.getChildFile(c.written).loadFileAsData(written));
        EXPECT_EQ(written, state);
        if (juce::String(c.chosen) != c.written)
        {
            // Only the renamed file is written, never the chosen name as well.
            EXPECT_FALSE(folder.getChildFile(c.chosen).exists());
        }
    }
    // An exported file is not one of the presets: the current preset and its dirty mark stay.
    EXPECT_EQ(presets().currentName(), "Pad");
    EXPECT_TRUE(presets().isDirty());

    // The chooser asked about b.txt; b.kestrune, which it did not ask about, is replaced only if
    // the user says so.
    const auto existing = folder.getChildFile("b.kestrune");
    ASSERT_TRUE(existing.replaceWithText("keep me"));
    Access::exportPreset(*editor, folder.getChildFile("b.txt"));
    // Answered 0: the existing file keeps its text.
    expectBox("Replace preset file?", "The file " + existing.getFullPathName() + " already exists. Replace it?", 0);
    EXPECT_EQ(existing.loadFileAsString(), "keep me");
    Access::exportPreset(*editor, folder.getChildFile("b.txt"));
    // Answered 1: the file is replaced by the exported state, which has the same size.
    expectBox("Replace preset file?", "The file " + existing.getFullPathName() + " already exists. Replace it?", 1);
    EXPECT_EQ(existing.getSize(), static_cast<juce::int64>(state.getSize()));

    // Nowhere to write: the box names the file.
    for (const auto& target : { temp.file("missing/folder/x.kestrune"), folder.getChildFile("sub.kestrune") })
    {
        SCOPED_TRACE(target.getFullPathName());
        if (target.getFileName() == "sub.kestrune")
        {
            ASSERT_TRUE(target.createDirectory());
        }
        Access::exportPreset(*editor, target);
        // The box is checked against the target's full path.
        expectBox("Could not save preset", target.getFullPathName());
    }
}

TEST_F(PresetBrowser, ChooserWindowsAreJuceOwnWithoutAHelperProgram)
{
    struct Case
    {
        const char* name;
        // Only the file name and its executable bit matter; the script's content is never run
        // here.
        std::vector<std::pair<const char*, int>> files;   // name in the search folder, permissions
        bool native;
    };
    // Only an executable called exactly zenity or kdialog counts as a helper.
    const Case cases[] {
        { "zenity", { { "zenity", 0755 } }, true },
        { "kdialog", { { "kdialog", 0755 } }, true },
        { "not executable", { { "zenity", 0644 } }, false },
        { "other programs", { { "xdg-open", 0755 }, { "zenity-helper", 0755 } }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const kestrune::test::TempFolder bin;
        for (const auto& [name, mode] : c.files)
        {
            // Written with "\n" line endings.
            ASSERT_TRUE(bin.file(name).replaceWithText("#!/bin/sh\nexit 1\n", false, false, "\n"));
            chmod(bin.file(name).getFullPathName().toRawUTF8(), static_cast<mode_t>(mode));
        }
        // A nonexistent entry comes first, so the search has to carry on past it.
        Access::setChooserSearchPath(*editor, "/nonexistent/bin:" + bin.folder().getFullPathName());
        EXPECT_EQ(Access::usesNativeChooser(*editor), c.native);
    }

    // Folders named like the helpers, empty entries and relative entries do not count.
    const kestrune::test::TempFolder bin;
    ASSERT_TRUE(bin.file("zenity").createDirectory());
    // In turn: a folder holding a directory named zenity, empty entries only, relative entries,
    // and an empty path.
    for (const auto& path : { bin.folder().getFullPathName(), juce::String(":"), juce::String("bin:.:"), juce::String() })
    {
        Access::setChooserSearchPath(*editor, path);
        EXPECT_FALSE(Access::usesNativeChooser(*editor)) << path;
    }

    // Without one, the chooser opens as JUCE's own window, titled as the native one would be.
    Access::setChooserSearchPath(*editor, bin.folder().getFullPathName());
    // true opens the chooser for saving.
    editor->choosePreset(true);
    pump();
    auto* modal = juce::ModalComponentManager::getInstance();
    ASSERT_EQ(modal->getNumModalComponents(), 1);
    EXPECT_NE(dynamic_cast<juce::FileChooserDialogBox*>(modal->getModalComponent(0)), nullptr);
    EXPECT_EQ(modal->getModalComponent(0)->getName(), "Save Kestrune preset");
    // The editor holds the chooser while its window is open.
    EXPECT_NE(Access::fileChooser(*editor), nullptr);
}

TEST_F(PresetBrowser, HeaderButtonsOpenTheirMenus)
{
    // Opens the editor in a real window and clicks the centre of each header button, converted
    // into the editor's coordinates.
    editor->setSize(1100, 729);
    kestrune::test::DesktopWindow window(*editor);
    ASSERT_TRUE(window.isOpen()) << "needs an X display (xvfb-run)";
    for (auto* button : { dynamic_cast<juce::Button*>(kestrune::test::findComponent(*editor, "presetDisplay")),
                          static_cast<juce::Button*>(&Access::presetActionsButton(*editor)) })
    {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->getButtonText());
        window.click(editor->getLocalPoint(button, button->getLocalBounds().getCentre()).toFloat());
        pump();
        // Each click must have opened a menu, which this call then dismisses. Dismissing it must
        // load nothing.
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        pump();
        EXPECT_EQ(presets().currentName(), "Default");
    }
}

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrast(juce::Colour a, juce::Colour b)
{
    // Relative luminance: each channel is converted from sRGB to linear light, then weighted.
    const auto luminance = [](juce::Colour c) {
        const auto linear = [](juce::uint8 value) {
            const double s = value / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
    };
    const double first = luminance(a), second = luminance(b);
    // Luminances 1 and 0 (white on black) give 1.05 / 0.05 = 21; equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The menu's section headers, as the open menu draws them: in the scheme's text colour on the
// menu's background (a contrast of at least 7:1 in both schemes), never the white that the light
// scheme's cream menu swallows.
TEST_F(PresetBrowser, SectionHeadersAreDrawnInTheTextColourInBothSchemes)
{
    ASSERT_TRUE(presets().save("Pad", false));
    editor->setSize(1100, 729);
    kestrune::test::DesktopWindow window(*editor);
    ASSERT_TRUE(window.isOpen()) << "needs an X display (xvfb-run)";
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Switches the editor to the scheme under test before the menu opens.
        editor->applyTheme(dark);
        const auto& theme = editor->getTheme();
        // Read at once: JUCE makes the menu window when it is shown, and under a bare X server
        // its own timer may close it as soon as it finds no window of ours focused.
        editor->showPresetMenu();
        // The open menu is taken as the first modal component.
        auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        ASSERT_NE(menu, nullptr);
        const auto image = menu->createComponentSnapshot(menu->getLocalBounds());
        kestrune::test::savePicture(image, dark ? "preset-menu-dark" : "preset-menu-light");

        // Rows top to bottom: "Factory", "01  Default", the separator, "User", "Pad".
        std::vector<juce::Rectangle<int>> rows;
        // Visible children with some height, sorted top to bottom, are taken as the menu's rows.
        for (auto* row : menu->getChildren())
            if (row->isVisible() && row->getHeight() > 0)
                rows.push_back(row->getBounds());
        std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.getY() < b.getY(); });
        ASSERT_EQ(rows.size(), 5u);
        // The scheme's text must contrast with the menu background by at least 7:1.
        EXPECT_GE(contrast(theme.text(), theme.menuBackground()), 7.0);
        for (const auto& header : { rows[0], rows[3] })
        {
            EXPECT_TRUE(kestrune::test::containsColour(image, header, theme.text(), 12)) << header.toString();
            EXPECT_FALSE(kestrune::test::containsColour(image, header, juce::Colours::white, 12)) << header.toString();
            // The header's text-coloured ink must span more than 20 pixels, so the header is
            // really written.
            EXPECT_GT(kestrune::test::inkBox(image, header, theme.text(), theme.menuBackground()).getWidth(), 20);
        }
        // Closed before the next scheme opens a new menu.
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
    }
}

// Closing the window while any of its dialogs is open: the dialogs' results are dropped.
TEST_F(PresetBrowser, ResultsArrivingAfterTheEditorClosedDoNothing)
{
    ASSERT_TRUE(presets().save("Pad", false));
    processor->setParam(0, "tune", 2.0f);
    // Opens Save As, Rename, Delete and Open preset file in turn, then destroys the editor while
    // each one is open.
    for (const int action : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE(action);
        Access::choosePresetAction(*editor, "Pad", action);
        pump();
        auto* modal = juce::ModalComponentManager::getInstance();
        ASSERT_EQ(modal->getNumModalComponents(), 1);
        // Becomes null if the dialog is deleted together with the editor.
        juce::Component::SafePointer<juce::Component> dialog(modal->getModalComponent(0));
        // Only the two prompts have a name field; "Late" must never be saved or taken as a new
        // name.
        if (auto* box = dynamic_cast<juce::AlertWindow*>(dialog.getComponent()); box != nullptr && box->getTextEditor("name"))
            box->getTextEditor("name")->setText("Late", false);

        editor.reset();
        // Answered with 1 only if the dialog outlived the editor.
        if (dialog != nullptr)
            kestrune::test::close(*dialog, 1);
        kestrune::test::closeAllModals();
        // Nothing was saved, renamed, deleted or loaded: Pad is still a user preset and still
        // current.
        EXPECT_TRUE(presets().isUserPreset("Pad"));
        EXPECT_FALSE(presets().isUserPreset("Late"));
        EXPECT_EQ(presets().currentName(), "Pad");
        // A fresh editor for the next action, set up as in SetUp.
        editor = std::make_unique<KestruneEditor>(*processor, temp.file("settings/Appearance.xml"), false);
        Access::setChooserSearchPath(*editor, {});
    }

    // A menu result after the close, as the menu's own callback delivers it.
    editor->showPresetMenu();
    editor.reset();
    // The menu is dismissed after its editor is gone, and the pump delivers the result the menu's
    // callback would. Pad must still be current.
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    EXPECT_EQ(presets().currentName(), "Pad");
}
} // namespace
