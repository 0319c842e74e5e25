/*
 * Tests the preset manager through a processor fixture whose presets live in a temporary folder:
 * name validation, listing, saving with and without overwrite, rename, remove, loading the
 * built-in Default or any file, and dirty tracking, including restores by a host. Each failing
 * operation is checked to leave the files, the sound, the current name and the dirty flag as they
 * were. Dirty is checked as a comparison of the current sound with the state it was loaded or
 * saved from, so returning a value clears it. Presets are read back as binary-wrapped XML, so
 * attribute names and parameter ids can be checked directly.
 */
#include "library/PresetManager.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace kestrune::test;

// Gives each test a processor in a temporary folder, a reference to its preset manager and helpers
// to make samples and read back preset files.
struct Presets : ProcessorFixture
{
    // A reference into the fixture's processor, valid only as long as that processor lives.
    KestrunePresetManager& manager = *processor->getPresetManager();
    // The tests expect the fixture's processor to keep its presets here; the folder does not exist
    // until the first save.
    juce::File folder = temp.file("settings/Presets");

    // Writes a short generated audio file into the temporary folder and returns it, so layers can
    // be loaded without any external file.
    juce::File sample(const juce::String& name)
    {
        const auto file = temp.file(name);
        writeAudioFile(file, 1, 500, 44100.0, [](int c, int n) { return ramp(c, n, 500); });
        return file;
    }

    // Raw text of a preset file, used to show that failed saves leave its bytes unchanged.
    juce::String presetText(const juce::String& name) const { return manager.fileFor(name).loadFileAsString(); }

    // Preset files hold JUCE's binary-wrapped XML; a missing or unwrapped file gives an empty
    // block and so a null result.
    std::unique_ptr<juce::XmlElement> presetXml(const juce::String& name) const
    {
        juce::MemoryBlock data;
        manager.fileFor(name).loadFileAsData(data);
        return juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    }

    // Every entry of the preset folder, hidden ones included.
    int folderEntries() const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"); }
};

// The cases show the rules: no leading or trailing whitespace, not "." or "..", "Default" in any
// case refused, none of the listed punctuation, at most 128 characters, and non-ASCII letters
// allowed.
TEST(PresetManager, ValidNames)
{
    Presets p;
    // 8 letters repeated 16 times make exactly 128 characters, accepted; one more letter makes
    // 129, refused.
    const juce::String letters128 = juce::String::repeatedString("abcdefgh", 16);
    struct Case
    {
        juce::String name;
        bool valid;
    };
    const Case cases[] = {
        { "", false },         { " Pad", false },           { "Pad ", false },      { "Pad\t", false },
        { ".", false },        { "..", false },             { "Default", false },   { "DEFAULT", false },
        { "default", false },  { "a/b", false },            { "a\\b", false },      { "a:b", false },
        { "why?", false },     { "\"q\"", false },          { "#1", false },        { "a@b", false },
        { "a,b", false },      { "a;b", false },            { "<a>", false },       { "a*", false },
        { "a^b", false },      { "a|b", false },            { letters128 + "x", false },
        { letters128, true },  { "Warm Pad", true },        { "Default 2", true },  { "...", true },
        { juce::CharPointer_UTF8("K\xc3\xa4se \xe2\x80\x93 \xce\xa9"), true },  { "a.b", true },             { "Pad (old)", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.manager.validName(c.name), c.valid) << "'" << c.name << "'";
}

TEST(PresetManager, AvailableListsValidPresetFilesAfterDefault)
{
    Presets p;
    // A folder with the preset extension is not listed.
    ASSERT_TRUE(p.folder.getChildFile("sub.kestrune").createDirectory());
    // Of these, only "b" and "A" become presets: the Default names are reserved, notes.txt and
    // c.KESTRUNE lack the exact lower-case extension, and " lead" and "a;b" are invalid names.
    for (const char* name : { "b.kestrune", "A.kestrune", "Default.kestrune", "dEfAuLt.kestrune", "notes.txt",
                              "c.KESTRUNE", " lead.kestrune", "a;b.kestrune" })
        p.folder.getChildFile(name).replaceWithText("x");
    // Default always comes first, then the folder's presets, here A before b.
    EXPECT_EQ(p.manager.available().joinIntoString("|"), "Default|A|b");

    // A preset folder that does not exist still lists the built-in Default.
    KestruneProcessor elsewhere(p.temp.file("settings/SampleLibraries.xml"), p.temp.file("no/such/folder"));
    EXPECT_EQ(elsewhere.getPresetManager()->available(), juce::StringArray({ "Default" }));
}

TEST(PresetManager, NamesDifferingOnlyInCaseAreSeparatePresetsHere)
{
    // Preset names follow the file system: on this case-sensitive one, "Piano" and "piano" are
    // two files and two presets, listed in a fixed order.
    Presets p;
    ASSERT_TRUE(p.manager.save("Piano", false));
    p.processor->setParam(0, "tune", 2.0f);
    ASSERT_TRUE(p.manager.save("piano", false));
    EXPECT_EQ(p.manager.available(), juce::StringArray({ "Default", "Piano", "piano" }));
    // Loading matches the name exactly; there is no file PIANO.kestrune here.
    EXPECT_FALSE(p.manager.load("PIANO"));
    EXPECT_TRUE(p.manager.load("Piano"));
    // tune is 0 again, so the file for "Piano" was loaded and not the one saved with tune 2.
    EXPECT_EQ(p.processor->param(0, "tune"), 0.0f);
    EXPECT_EQ(p.manager.currentName(), "Piano");
    EXPECT_FALSE(p.manager.rename("piano", "Piano"));   // exists
}

TEST(PresetManager, SaveWritesTheStateWithThePresetAttributes)
{
    Presets p;
    const auto file = p.sample("lead.wav");
    ASSERT_TRUE(p.processor->loadSample(0, file, true));
    p.processor->setParam(1, "cutoff", 880.0f);
    // Loading a sample or changing a parameter makes the sound differ from Default.
    EXPECT_TRUE(p.manager.isDirty());

    ASSERT_FALSE(p.folder.exists());
    ASSERT_TRUE(p.manager.save("Lead", false));
    EXPECT_TRUE(p.folder.isDirectory());
    EXPECT_EQ(p.manager.currentName(), "Lead");
    EXPECT_TRUE(p.manager.isManaged());
    EXPECT_FALSE(p.manager.isDirty());
    EXPECT_EQ(p.folderEntries(), 1);   // no temporary file left behind

    const auto xml = p.presetXml("Lead");
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "KESTRUNE");
    EXPECT_EQ(xml->getStringAttribute("presetName"), "Lead");
    EXPECT_EQ(xml->getStringAttribute("presetDirty"), "0");
    EXPECT_EQ(xml->getStringAttribute("presetManaged"), "1");
    EXPECT_EQ(xml->getStringAttribute("sample1"), file.getFullPathName());
    // Layer 0's sample path is stored as sample1, and parameter ids carry a 1-based layer prefix,
    // so layer 1's cutoff appears as "2cutoff".
    EXPECT_EQ(xml->getChildByAttribute("id", "2cutoff")->getDoubleAttribute("value"), 880.0);
}

TEST(PresetManager, SaveRefusesToOverwriteUnlessAsked)
{
    Presets p;
    ASSERT_TRUE(p.manager.save("Pad", false));
    const auto original = p.presetText("Pad");
    p.processor->setParam(0, "level", 0.1f);

    // Without the overwrite flag an existing preset is kept byte for byte and the sound stays
    // dirty.
    EXPECT_FALSE(p.manager.save("Pad", false));
    EXPECT_EQ(p.presetText("Pad"), original);
    EXPECT_TRUE(p.manager.isDirty());

    EXPECT_TRUE(p.manager.save("Pad", true));
    EXPECT_NE(p.presetText("Pad"), original);
    EXPECT_FALSE(p.manager.isDirty());
    EXPECT_EQ(p.folderEntries(), 1);
}

TEST(PresetManager, FailedSavesChangeNothing)
{
    Presets p;
    ASSERT_TRUE(p.manager.save("Pad", false));
    const auto original = p.presetText("Pad");
    p.processor->setParam(0, "level", 0.1f);

    // Reserved and invalid names are refused even when overwriting is allowed.
    EXPECT_FALSE(p.manager.save("Default", true));
    EXPECT_FALSE(p.manager.save("a/b", true));
    {
        const FileSizeLimit full(100);   // the disk fills up during the write
        EXPECT_FALSE(p.manager.save("Pad", true));
        EXPECT_FALSE(p.manager.save("Other", false));
    }
    ASSERT_TRUE(p.folder.getChildFile("Folder.kestrune").createDirectory());
    // A folder in place of the preset file makes the save fail rather than replace the folder.
    EXPECT_FALSE(p.manager.save("Folder", true));

    EXPECT_EQ(p.presetText("Pad"), original);
    EXPECT_FALSE(p.manager.isUserPreset("Other"));
    // Only Pad and the folder are present, so no failed save left a temporary file or a partial
    // Other preset.
    EXPECT_EQ(p.folderEntries(), 2);   // Pad and the folder: no temporary files
    EXPECT_EQ(p.manager.currentName(), "Pad");
    EXPECT_TRUE(p.manager.isDirty());

    // The preset folder cannot be created.
    TempFolder blocked;
    // A plain file named Presets stops the preset folder Presets/Deeper from being created.
    blocked.file("Presets").replaceWithText("x");
    KestruneProcessor processor(blocked.file("SampleLibraries.xml"), blocked.file("Presets/Deeper"));
    EXPECT_FALSE(processor.getPresetManager()->save("Pad", false));
    // A failed save does not change the current name away from Default.
    EXPECT_EQ(processor.getPresetManager()->currentName(), "Default");
}

TEST(PresetManager, SaveCreatesMissingAncestorFolders)
{
    TempFolder temp;
    // None of a, b, c or Presets exist yet; the save creates every missing ancestor.
    KestruneProcessor processor(temp.file("SampleLibraries.xml"), temp.file("a/b/c/Presets"));
    EXPECT_TRUE(processor.getPresetManager()->save("Deep", false));
    EXPECT_TRUE(temp.file("a/b/c/Presets/Deep.kestrune").existsAsFile());
}

TEST(PresetManager, RenameMovesTheFileAndFollowsTheCurrentPreset)
{
    Presets p;
    ASSERT_TRUE(p.manager.save("Other", false));
    ASSERT_TRUE(p.manager.save("Current", false));
    ASSERT_TRUE(p.folder.getChildFile("AFolder.kestrune").createDirectory());

    // Each refused rename below leaves the current preset as it was.
    EXPECT_FALSE(p.manager.rename("Current", "Other"));      // a file exists there
    EXPECT_FALSE(p.manager.rename("Current", "AFolder"));    // a folder exists there
    EXPECT_FALSE(p.manager.rename("Missing", "New"));
    EXPECT_FALSE(p.manager.rename("Current", "Default"));
    EXPECT_FALSE(p.manager.rename("Current", "a:b"));
    EXPECT_EQ(p.manager.currentName(), "Current");

    // Renaming another preset leaves the current name alone.
    EXPECT_TRUE(p.manager.rename("Other", "Second"));
    EXPECT_EQ(p.manager.currentName(), "Current");
    // Renaming the current preset moves the current name with it and keeps it managed and clean.
    EXPECT_TRUE(p.manager.rename("Current", "Renamed"));
    EXPECT_EQ(p.manager.currentName(), "Renamed");
    EXPECT_TRUE(p.manager.isManaged());
    EXPECT_FALSE(p.manager.isDirty());
    EXPECT_EQ(p.manager.available(), juce::StringArray({ "Default", "Renamed", "Second" }));
}

TEST(PresetManager, RemovingTheCurrentPresetLeavesAnImportedDirtySound)
{
    Presets p;
    ASSERT_TRUE(p.manager.save("Other", false));
    ASSERT_TRUE(p.manager.save("Current", false));

    EXPECT_TRUE(p.manager.remove("Other"));
    EXPECT_EQ(p.manager.currentName(), "Current");
    EXPECT_FALSE(p.manager.isDirty());

    EXPECT_FALSE(p.manager.remove("Other"));
    EXPECT_FALSE(p.manager.remove("Default"));
    // Without its file the sound is no longer a saved preset: the name becomes Imported, unmanaged
    // and dirty.
    EXPECT_TRUE(p.manager.remove("Current"));
    EXPECT_EQ(p.manager.currentName(), "Imported");
    EXPECT_FALSE(p.manager.isManaged());
    EXPECT_TRUE(p.manager.isDirty());
    EXPECT_EQ(p.folderEntries(), 0);
}

TEST(PresetManager, LoadingDefaultEmptiesTheLayersAndResetsEveryParameter)
{
    Presets p;
    // Default values are recorded before anything is changed, for the comparison after loading
    // Default.
    const auto defaults = parameterValues(*p.processor);
    ASSERT_TRUE(p.processor->loadSample(0, p.sample("a.wav"), true));
    ASSERT_TRUE(p.processor->loadSample(1, p.sample("b.wav"), true));
    setEveryParameterOffDefault(*p.processor);
    ASSERT_TRUE(p.manager.save("Busy", false));

    // Loading Default empties both layers, clears their paths and restores every parameter;
    // Default has no file, so it is not managed.
    EXPECT_TRUE(p.manager.load("Default"));
    EXPECT_EQ(p.processor->getSample(0), nullptr);
    EXPECT_EQ(p.processor->getSample(1), nullptr);
    EXPECT_EQ(p.processor->getPath(0), "");
    EXPECT_EQ(parameterValues(*p.processor), defaults);
    EXPECT_EQ(p.manager.currentName(), "Default");
    EXPECT_FALSE(p.manager.isManaged());
    EXPECT_FALSE(p.manager.isDirty());

    EXPECT_TRUE(p.manager.load("Busy"));
    EXPECT_NE(p.processor->getSample(1), nullptr);
    EXPECT_EQ(p.manager.currentName(), "Busy");
    EXPECT_TRUE(p.manager.isManaged());
    EXPECT_FALSE(p.manager.isDirty());
    EXPECT_FALSE(p.manager.load("Missing"));
    // Lower-case "default" is not the built-in name and is refused as a file name, so the load
    // fails and Busy stays current.
    EXPECT_FALSE(p.manager.load("default"));   // not the built-in name, and no valid file name
    EXPECT_EQ(p.manager.currentName(), "Busy");
}

TEST(PresetManager, LoadFileFromOutsideTheFolderIsImported)
{
    Presets p;
    p.processor->setParam(0, "tune", 7.0f);
    ASSERT_TRUE(p.manager.save("Shared", false));
    const auto outside = p.temp.file("exported/Shared.kestrune");
    ASSERT_TRUE(outside.getParentDirectory().createDirectory());
    ASSERT_TRUE(p.manager.fileFor("Shared").copyFileTo(outside));
    // A file in the folder without the preset extension is not one of the folder's presets.
    ASSERT_TRUE(p.manager.fileFor("Shared").copyFileTo(p.folder.getChildFile("Shared.xml")));
    ASSERT_TRUE(p.manager.load("Default"));

    for (const auto& file : { outside, p.folder.getChildFile("Shared.xml") })
    {
        // A file outside the folder, or without the preset extension, loads as Imported, unmanaged
        // and clean.
        ASSERT_TRUE(p.manager.loadFile(file));
        EXPECT_EQ(p.processor->param(0, "tune"), 7.0f);
        EXPECT_EQ(p.manager.currentName(), "Imported");
        EXPECT_FALSE(p.manager.isManaged());
        EXPECT_FALSE(p.manager.isDirty());
        ASSERT_TRUE(p.manager.load("Default"));
    }

    // The folder's own preset file, loaded by path, is recognised as the preset Shared.
    ASSERT_TRUE(p.manager.loadFile(p.manager.fileFor("Shared")));
    EXPECT_EQ(p.manager.currentName(), "Shared");
    EXPECT_TRUE(p.manager.isManaged());
}

TEST(PresetManager, UnusablePresetFilesChangeNothing)
{
    Presets p;
    p.processor->setParam(0, "tune", 3.0f);
    ASSERT_TRUE(p.manager.save("Good", false));
    p.processor->setParam(0, "tune", 4.0f);
    // tune is changed after the save, so the sound is dirty against Good; each refused file below
    // must keep this exact state.
    const auto before = p.processor->createPresetState();

    const auto bad = [&](const juce::String& name, const void* data, size_t size) {
        const auto file = p.temp.file(name);
        file.replaceWithData(data, size);
        return file;
    };
    const auto other = wrapXmlText("<OTHER/>");
    const auto fifo = p.temp.file("pipe.kestrune");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File files[] = {
        bad("empty.kestrune", "", 0),
        bad("text.kestrune", "<KESTRUNE/>", 11),
        bad("other.kestrune", other.getData(), other.getSize()),
        fifo,
        p.temp.file("missing.kestrune"),
        p.temp.folder(),
        juce::File("/dev/zero"),
    };
    for (const auto& file : files)
    {
        EXPECT_FALSE(p.manager.loadFile(file)) << file.getFullPathName();
        EXPECT_TRUE(p.processor->createPresetState().isEquivalentTo(before));
        EXPECT_EQ(p.manager.currentName(), "Good");
        EXPECT_TRUE(p.manager.isDirty());
    }

    // A damaged managed preset fails to load and the sound is kept, tune still 4.
    p.manager.fileFor("Good").replaceWithText("garbage");
    EXPECT_FALSE(p.manager.load("Good"));
    EXPECT_EQ(p.processor->param(0, "tune"), 4.0f);
}

TEST(PresetManager, HostRestoredAdoptsThePresetInformation)
{
    Presets p;
    p.processor->setParam(0, "tune", 3.0f);
    ASSERT_TRUE(p.manager.save("Stored", false));

    // With an empty name and both flags false the manager falls back to Imported and clean.
    p.manager.hostRestored("", false, false);
    EXPECT_EQ(p.manager.currentName(), "Imported");
    EXPECT_FALSE(p.manager.isDirty());

    // Dirty, on a managed preset whose file exists: dirty until the sound is the file's again.
    p.processor->setParam(0, "tune", 5.0f);
    // Marked dirty on a readable managed preset, the sound is compared with the file: tune 3, the
    // saved value, clears dirty, and tune 4 sets it again.
    p.manager.hostRestored("Stored", true, true);
    EXPECT_EQ(p.manager.currentName(), "Stored");
    EXPECT_TRUE(p.manager.isManaged());
    EXPECT_TRUE(p.manager.isDirty());
    p.processor->setParam(0, "tune", 3.0f);
    EXPECT_FALSE(p.manager.isDirty());
    p.processor->setParam(0, "tune", 4.0f);
    EXPECT_TRUE(p.manager.isDirty());

    // Dirty on "Default": compared with the default state.
    ASSERT_TRUE(p.manager.load("Default"));
    p.processor->setParam(1, "pan", 0.5f);
    // Restored as dirty on Default, the sound is compared with the default state, so pan back at 0
    // clears it.
    p.manager.hostRestored("Default", true, false);
    EXPECT_TRUE(p.manager.isDirty());
    p.processor->setParam(1, "pan", 0.0f);
    EXPECT_FALSE(p.manager.isDirty());

    // Dirty, but the preset file is gone (or unreadable): dirty until the next load or save.
    for (const auto& damage : { "delete", "garbage" })
    {
        SCOPED_TRACE(damage);
        // Overwrite is allowed because the loop saves Gone afresh before each kind of damage.
        ASSERT_TRUE(p.manager.save("Gone", true));
        if (juce::String(damage) == "delete")
            p.manager.fileFor("Gone").deleteFile();
        else
            p.manager.fileFor("Gone").replaceWithText("garbage");
        // With no readable file to compare with, the sound stays dirty whatever its values, until
        // capture takes the current sound as the reference.
        p.manager.hostRestored("Gone", true, true);
        EXPECT_TRUE(p.manager.isDirty());
        p.manager.capture();
        EXPECT_FALSE(p.manager.isDirty());
    }
    p.manager.hostRestored("Gone", true, true);
    // Loading a preset replaces the dirty state left by the restore.
    ASSERT_TRUE(p.manager.load("Stored"));
    EXPECT_FALSE(p.manager.isDirty());
}

TEST(PresetManager, HostRestoreOfADirtyPresetComparesWithTheFile)
{
    // The path a host takes: save a project on a modified preset, reopen it in a new instance.
    Presets p;
    const auto file = p.sample("one.wav");
    ASSERT_TRUE(p.processor->loadSample(0, file, true));
    p.processor->setParam(0, "cutoff", 900.0f);
    ASSERT_TRUE(p.manager.save("Stored", false));
    p.processor->setParam(0, "cutoff", 1900.0f);
    // The host's project state is taken while the preset is modified, cutoff 1900 against the
    // file's 900.
    const auto project = saveState(*p.processor);

    // A second processor on the same preset folder stands for the reopened project.
    KestruneProcessor reopened(p.temp.file("settings/SampleLibraries.xml"), p.folder);
    // The restore brings back the preset name and its dirty, managed state, and dirty is then
    // measured against the file's cutoff of 900.
    restoreHostState(reopened, project);
    auto& manager = *reopened.getPresetManager();
    EXPECT_EQ(manager.currentName(), "Stored");
    EXPECT_TRUE(manager.isManaged());
    EXPECT_TRUE(manager.isDirty());
    reopened.setParam(0, "cutoff", 900.0f);
    EXPECT_FALSE(manager.isDirty());
}

TEST(PresetManager, DirtyTracking)
{
    Presets p;
    // A new manager starts on Default and clean.
    EXPECT_EQ(p.manager.currentName(), "Default");
    EXPECT_FALSE(p.manager.isDirty());

    // Dirty follows the values: setting tune back to its default 0 clears it again.
    p.processor->setParam(0, "tune", 1.0f);
    EXPECT_TRUE(p.manager.isDirty());
    p.processor->setParam(0, "tune", 0.0f);
    EXPECT_FALSE(p.manager.isDirty());

    ASSERT_TRUE(p.processor->loadSample(0, p.sample("a.wav"), true));
    EXPECT_TRUE(p.manager.isDirty());
    ASSERT_TRUE(p.manager.save("A", false));
    EXPECT_FALSE(p.manager.isDirty());

    // Replacing the sample alone makes it dirty, even with every parameter unchanged.
    const auto parameters = parameterValues(*p.processor);
    ASSERT_TRUE(p.processor->loadSample(0, p.sample("b.wav"), true));
    EXPECT_EQ(parameterValues(*p.processor), parameters);
    EXPECT_TRUE(p.manager.isDirty());

    EXPECT_TRUE(p.manager.rename("A", "A2"));   // renaming does not clean it
    EXPECT_TRUE(p.manager.isDirty());
    ASSERT_TRUE(p.manager.load("A2"));
    EXPECT_FALSE(p.manager.isDirty());
    // Loading the renamed preset brings back the first sample as well as the parameters.
    EXPECT_EQ(p.processor->getSample(0)->file, p.temp.file("a.wav"));

    p.processor->setParam(1, "level", 0.2f);
    // capture takes the current sound as the clean reference without writing a file.
    p.manager.capture();
    EXPECT_FALSE(p.manager.isDirty());

    EXPECT_TRUE(p.manager.remove("A2"));
    // Removing the current preset leaves an unsaved, dirty sound.
    EXPECT_TRUE(p.manager.isDirty());
    ASSERT_TRUE(p.manager.save("A3", false));
    EXPECT_FALSE(p.manager.isDirty());

    // A host save and restore of the same instance keeps the clean preset clean.
    restoreHostState(*p.processor, saveState(*p.processor));
    // Saving and restoring through the host on the same instance keeps the name and the clean
    // state.
    EXPECT_EQ(p.manager.currentName(), "A3");
    EXPECT_FALSE(p.manager.isDirty());
}
} // namespace
