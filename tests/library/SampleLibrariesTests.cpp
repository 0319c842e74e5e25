/*
 * Tests the sample library registry, which maps names to folders and keeps them in an XML settings
 * file. Each test builds a Registry whose SampleLibraries points at
 * config/Kestrune/SampleLibraries.xml inside a fresh TempFolder. The test then drives add, relink,
 * remove, makeReference and resolve, often after hand-writing the settings file to see what
 * reading accepts. Failures are forced with chmod inside PermissionsApply scopes and with
 * FileSizeLimit scopes. Afterwards the tests check the file's exact text and how many files sit
 * beside it.
 */
#include "library/SampleLibraries.h"
#include "support/Fixtures.h"
#include "support/FileSizeLimit.h"
#include "support/PermissionsApply.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using kestrune::test::FileSizeLimit;
using kestrune::test::PermissionsApply;
using kestrune::test::TempFolder;

// Fixture giving each test its own temporary folder and registry, so no settings file carries over
// between tests.
struct Registry
{
    TempFolder temp;
    // Declared after temp so the folder exists first. Building the registry does not create the
    // settings file: test AddNeeds... expects it still absent after failed adds.
    SampleLibraries libraries { temp.file("config/Kestrune/SampleLibraries.xml") };

    // Creates the folder, because add only accepts a folder that exists.
    juce::File folder(const juce::String& path) const
    {
        const auto result = temp.file(path);
        result.createDirectory();
        return result;
    }

    // Makes a one-byte plain file, creating its parent first, for cases where a folder is expected
    // but a file stands.
    juce::File touch(const juce::String& path) const
    {
        const auto result = temp.file(path);
        result.getParentDirectory().createDirectory();
        result.replaceWithText("x");
        return result;
    }

    // Writes the settings file directly, bypassing the registry, to stand for a hand edit. The
    // parent is created because the registry may not have written anything yet. byteOrderMark goes
    // in as replaceWithText's header-bytes flag.
    void writeSettings(const juce::String& text, bool byteOrderMark = false) const
    {
        libraries.getSettingsFile().getParentDirectory().createDirectory();
        libraries.getSettingsFile().replaceWithText(text, false, byteOrderMark);
    }

    juce::String settingsText() const { return libraries.getSettingsFile().loadFileAsString(); }

    // Where an unreadable settings file is moved aside. Number 1 holds the newest copy, as
    // KeepsTheThreeNewest... shows.
    juce::File backup(int number) const
    {
        return libraries.getSettingsFile().getSiblingFile("SampleLibraries.unreadable-" + juce::String(number) + ".xml");
    }

    // Counts hidden entries too, so a leftover temporary file or an extra backup changes the
    // count.
    int filesBesideTheSettings() const
    {
        return libraries.getSettingsFile().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    }

    std::vector<juce::String> names() const
    {
        std::vector<juce::String> result;
        for (const auto& entry : libraries.entries())
            result.push_back(entry.name);
        return result;
    }
};

using Names = std::vector<juce::String>;

// Duplicates are found by name without regard to case ("drums" against "Drums") and by folder. A
// name that trims to nothing is refused. Entries keep the order they were added in.
TEST(SampleLibraries, AddTrimsTheNameAndRefusesDuplicateNamesAndFolders)
{
    Registry r;
    const auto drums = r.folder("drums");
    EXPECT_TRUE(r.libraries.add("  Drums \t", drums));
    EXPECT_FALSE(r.libraries.add("drums", r.folder("other")));
    EXPECT_FALSE(r.libraries.add("Percussion", drums));
    EXPECT_FALSE(r.libraries.add("   ", r.folder("blank")));
    EXPECT_TRUE(r.libraries.add("Keys", r.folder("keys")));

    const auto entries = r.libraries.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Drums");
    EXPECT_EQ(entries[0].folder, drums);
    EXPECT_EQ(entries[1].name, "Keys");
}

// A failed add must not create the settings file at all.
TEST(SampleLibraries, AddNeedsAnExistingFolderAndWritesNothingOtherwise)
{
    Registry r;
    EXPECT_FALSE(r.libraries.add("Missing", r.temp.file("not-there")));
    EXPECT_FALSE(r.libraries.add("Plain", r.touch("plain.wav")));
    EXPECT_FALSE(r.libraries.getSettingsFile().exists());
}

TEST(SampleLibraries, SettingsFileIsPlainXmlWithCrLfLines)
{
    Registry r;
    const auto folder = r.folder("a & b");
    ASSERT_TRUE(r.libraries.add("A<B>", folder));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(r.libraries.getSettingsFile().loadFileAsData(bytes));
    // The exact bytes expected: an XML declaration, a blank line, CRLF endings and a two-space
    // indent. The < and > in the name are escaped, and so is the & in the folder's path.
    const auto expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KESTRUNE_LIBRARIES>\r\n"
                          "  <LIBRARY name=\"A&lt;B&gt;\" path=\""
                        + folder.getFullPathName().replace("&", "&amp;") + "\"/>\r\n</KESTRUNE_LIBRARIES>\r\n";
    EXPECT_EQ(bytes.toString(), expected);
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(r.libraries.getSettingsFile().getParentDirectory().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
    // Repeated without ignoreHiddenFiles, so a dot-named temporary file left from the write would
    // also fail the check.
    EXPECT_EQ(r.libraries.getSettingsFile().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(SampleLibraries, RelinkMatchesNamesIgnoringCaseAndKeepsTheStoredName)
{
    Registry r;
    ASSERT_TRUE(r.libraries.add("Drums", r.folder("drums")));
    ASSERT_TRUE(r.libraries.add("Keys", r.folder("keys")));

    // The name is matched in another case, but the stored spelling "Drums" is kept.
    EXPECT_TRUE(r.libraries.relink("DRUMS", r.folder("drums-moved")));
    auto entries = r.libraries.entries();
    EXPECT_EQ(entries[0].name, "Drums");
    EXPECT_EQ(entries[0].folder, r.temp.file("drums-moved"));

    EXPECT_FALSE(r.libraries.relink("Drums", r.temp.file("keys")));    // another library's folder
    EXPECT_FALSE(r.libraries.relink("Strings", r.folder("strings")));  // not registered
    EXPECT_FALSE(r.libraries.relink("Drums", r.temp.file("gone")));    // no such folder
    // None of the three refused relinks changed the stored folder.
    EXPECT_EQ(r.libraries.entries()[0].folder, r.temp.file("drums-moved"));

    // Onto its own folder: succeeds and rewrites the file (here from a hand-edited one).
    r.writeSettings("<KESTRUNE_LIBRARIES><LIBRARY name=\"Drums\" path=\"" + r.temp.file("drums-moved").getFullPathName()
                    + "\"/></KESTRUNE_LIBRARIES>");
    // The hand-written text has no XML declaration, so startsWith("<?xml") proves the registry
    // wrote the file again.
    EXPECT_TRUE(r.libraries.relink("drums", r.temp.file("drums-moved")));
    EXPECT_TRUE(r.settingsText().startsWith("<?xml"));
}

TEST(SampleLibraries, RemoveDropsEveryEntryOfTheName)
{
    Registry r;
    const auto a = r.folder("a"), b = r.folder("b"), c = r.folder("c");
    // Two entries whose names differ only in case; add would refuse this, so it has to be written
    // by hand.
    r.writeSettings("<KESTRUNE_LIBRARIES><LIBRARY name=\"Dup\" path=\"" + a.getFullPathName() + "\"/>"
                    "<LIBRARY name=\"Keep\" path=\"" + b.getFullPathName() + "\"/>"
                    "<LIBRARY name=\"dup\" path=\"" + c.getFullPathName() + "\"/></KESTRUNE_LIBRARIES>");
    // One call removes both case variants; the second remove finds nothing and returns false.
    EXPECT_TRUE(r.libraries.remove("DUP"));
    EXPECT_EQ(r.names(), (Names { "Keep" }));
    EXPECT_FALSE(r.libraries.remove("Dup"));
}

TEST(SampleLibraries, ReadingSkipsWhatIsNotAUsableEntry)
{
    Registry r;
    const auto good = r.folder("good");
    const auto plainFile = r.touch("plain.txt");
    struct Case
    {
        const char* what;
        juce::String text;
        Names expected;
        bool byteOrderMark = false;
    };
    const auto path = good.getFullPathName();
    // Reading is all or nothing for the whole file: bad XML, truncation, another root element or a
    // DTD gives no entries. Within a good file, single entries are skipped: relative paths, blank
    // names, a missing path, non-LIBRARY elements and an unknown user's home. Names are trimmed. A
    // "~/" path, a plain file in place of a folder and duplicate names are all still listed.
    const Case cases[] = {
        { "empty file", "", {} },
        { "not XML", "LIBRARY name=Good", {} },
        { "truncated", "<KESTRUNE_LIBRARIES><LIBRARY name=\"Good\" path=\"" + path + "\"/>", {} },
        { "another root", "<LIBRARIES><LIBRARY name=\"Good\" path=\"" + path + "\"/></LIBRARIES>", {} },
        { "relative path and blank name",
          "<KESTRUNE_LIBRARIES><LIBRARY name=\"Rel\" path=\"samples/x\"/><LIBRARY name=\" \" path=\"" + path
              + "\"/><LIBRARY name=\"NoPath\"/><OTHER name=\"O\" path=\"" + path + "\"/><LIBRARY name=\" Good \" path=\""
              + path + "\"/></KESTRUNE_LIBRARIES>",
          { "Good" } },
        { "home-relative path", "<KESTRUNE_LIBRARIES><LIBRARY name=\"Home\" path=\"~/Samples\"/></KESTRUNE_LIBRARIES>", { "Home" } },
        { "home of an unknown user",
          "<KESTRUNE_LIBRARIES><LIBRARY name=\"Nobody\" path=\"~no-such-user-here/Samples\"/></KESTRUNE_LIBRARIES>", {} },
        { "file instead of folder",
          "<KESTRUNE_LIBRARIES><LIBRARY name=\"File\" path=\"" + plainFile.getFullPathName() + "\"/></KESTRUNE_LIBRARIES>",
          { "File" } },
        { "duplicate names",
          "<KESTRUNE_LIBRARIES><LIBRARY name=\"Twin\" path=\"" + path + "\"/><LIBRARY name=\"TWIN\" path=\"/elsewhere\"/></KESTRUNE_LIBRARIES>",
          { "Twin", "TWIN" } },
        { "byte-order mark", "<KESTRUNE_LIBRARIES><LIBRARY name=\"Good\" path=\"" + path + "\"/></KESTRUNE_LIBRARIES>", { "Good" }, true },
        { "a DTD", "<!DOCTYPE KESTRUNE_LIBRARIES [<!ENTITY n \"Good\">]><KESTRUNE_LIBRARIES><LIBRARY name=\"&n;\" path=\""
                       + path + "\"/></KESTRUNE_LIBRARIES>", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        r.libraries.getSettingsFile().deleteFile();
        // Each case replaces the whole file, so no entries carry over from the case before.
        r.writeSettings(c.text, c.byteOrderMark);
        EXPECT_EQ(r.names(), c.expected);
    }

    r.libraries.getSettingsFile().deleteFile();
    // A missing settings file reads as empty.
    EXPECT_TRUE(r.names().empty());   // missing
    ASSERT_TRUE(r.libraries.getSettingsFile().createDirectory());
    // So does a directory standing at the settings file's path.
    EXPECT_TRUE(r.names().empty());   // a folder where the file should be
}

TEST(SampleLibraries, SettingsFileThatHangsJuceParserReadsAsEmpty)
{
    // Found by fuzzing: a processing instruction followed by text inside the root.
    Registry r;
    // Fuzzed input kept byte for byte, including its embedded null bytes.
    const char bytes[] = "\xEF\xBB\xBF<KESTRUNSTRUNE_LIBRARIES>ssssssssssssssss<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "tmp/a&amp;\0\0\0\0b\"/></*ESTRUNE_LIBRARIES>";
    r.libraries.getSettingsFile().getParentDirectory().createDirectory();
    // sizeof - 1 drops only the literal's closing null; replaceWithData keeps the embedded nulls
    // that a string would cut off.
    ASSERT_TRUE(r.libraries.getSettingsFile().replaceWithData(bytes, sizeof(bytes) - 1));
    EXPECT_TRUE(r.names().empty());
    // With nothing readable, a reference to any library resolves to no file.
    EXPECT_EQ(r.libraries.resolve({ "Any", "a.wav", "" }), juce::File());
}

TEST(SampleLibraries, UnexpandableHomePathsNameNoFile)
{
    // Found by fuzzing: "~2/Samples" (no user "2") made a relative folder, and looking for a file
    // in it recursed without end.
    Registry r;
    // Only dup and DUP remain. The blank name, the relative path, the home of a user that does not
    // exist and OTHER are dropped. "/etc/hostname" is kept even though it is a file, as in the
    // reading cases.
    r.writeSettings("<KESTRUNE_LIBRARIES><LIBRARY name= \" \"path=\"/tmp\"/><LIBRARY name=\"Rel\" path=\"rel/x\"/>"
                    "<LIBRARY name=\"Home\" path=\"~2/Samples\"/><LIBRARY name=\"dup\" path=\"/\"/>"
                    "<LIBRARY name=\"DUP\" path=\"/etc/hostname\"/><OTHER/></KESTRUNE_LIBRARIES>");
    EXPECT_EQ(r.names(), (Names { "dup", "DUP" }));

    const juce::File unexpanded("~no-such-user-here/kick.wav");
    // A tilde path that cannot be expanded matches no library and is kept as absolutePath with its
    // text unchanged.
    const auto reference = r.libraries.makeReference(unexpanded);
    EXPECT_EQ(reference.library, "");
    EXPECT_EQ(reference.absolutePath, "~no-such-user-here/kick.wav");
    EXPECT_EQ(r.libraries.resolve({ "", "", "~no-such-user-here/kick.wav" }), juce::File());
    // "Home" was dropped on reading, and the empty absolutePath gives nothing to fall back on.
    EXPECT_EQ(r.libraries.resolve({ "Home", "Samples/kick.wav", "" }), juce::File());
}

TEST(SampleLibraries, ForeignSettingsFileIsReplacedByTheNextAdd)
{
    Registry r;
    // A well-formed file with a foreign root counts as no entries. The next add then writes the
    // registry's own root over it.
    r.writeSettings("<SOMETHING_ELSE/>");
    ASSERT_TRUE(r.libraries.add("New", r.folder("new")));
    EXPECT_EQ(r.names(), (Names { "New" }));
    EXPECT_TRUE(r.settingsText().contains("KESTRUNE_LIBRARIES"));
}

TEST(SampleLibraries, ASettingsFileWeCannotReadIsMovedAsideNotOverwritten)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool unreadable = false;
    };
    // An entry the tests expect never to reach names(), since each add starts from a file the
    // registry cannot read.
    const auto entry = "<LIBRARY name=\"Old\" path=\"/samples/old\"/>";
    const Case cases[] = {
        { "a DTD, which other XML readers accept",
          juce::String("<!DOCTYPE KESTRUNE_LIBRARIES [<!ENTITY n \"Old\">]><KESTRUNE_LIBRARIES>") + entry + "</KESTRUNE_LIBRARIES>" },
        { "another root", juce::String("<LIBRARIES>") + entry + "</LIBRARIES>" },
        { "not XML", "LIBRARY name=Old" },
        { "a file we may not read", juce::String("<KESTRUNE_LIBRARIES>") + entry + "</KESTRUNE_LIBRARIES>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh Registry per case, so each starts with no backups.
        Registry r;
        r.writeSettings(c.text);
        const auto folder = r.folder("new");
        {
            const PermissionsApply permissions;
            if (c.unreadable)
                chmod(r.libraries.getSettingsFile().getFullPathName().toRawUTF8(), 0);
            EXPECT_TRUE(r.libraries.add("New", folder));
        }
        EXPECT_EQ(r.names(), (Names { "New" }));
        // The moved copy may still carry mode 0, so 0600 lets the test read it back.
        chmod(r.backup(1).getFullPathName().toRawUTF8(), 0600);
        EXPECT_EQ(r.backup(1).loadFileAsString(), c.text);
        // The new settings file and one backup.
        EXPECT_EQ(r.filesBesideTheSettings(), 2);
    }
}

TEST(SampleLibraries, KeepsTheThreeNewestUnreadableSettingsFiles)
{
    Registry r;
    // Each pass hand-writes over the file and then adds. Each add finds an unreadable file and
    // moves it aside, so only the last library remains.
    for (int edit = 1; edit <= 4; ++edit)
    {
        r.writeSettings("hand edit " + juce::String(edit));
        ASSERT_TRUE(r.libraries.add("Library" + juce::String(edit), r.folder("library" + juce::String(edit))));
    }
    EXPECT_EQ(r.names(), (Names { "Library4" }));
    EXPECT_EQ(r.backup(1).loadFileAsString(), "hand edit 4");
    EXPECT_EQ(r.backup(2).loadFileAsString(), "hand edit 3");
    EXPECT_EQ(r.backup(3).loadFileAsString(), "hand edit 2");
    // Settings plus three backups. The copy of edit 1 was dropped once backups shifted from 1 up
    // to 3.
    EXPECT_EQ(r.filesBesideTheSettings(), 4);
}

TEST(SampleLibraries, AnUnreadableSettingsFileThatCannotBeKeptRefusesTheChange)
{
    Registry r;
    // Unreadable only because of its DOCTYPE; the root element itself would be accepted.
    const juce::String text = "<!DOCTYPE KESTRUNE_LIBRARIES><KESTRUNE_LIBRARIES/>";
    r.writeSettings(text);
    const auto folder = r.folder("new");
    const auto settingsFolder = r.libraries.getSettingsFile().getParentDirectory().getFullPathName();
    {
        // The settings folder may not be written: the file cannot be moved aside.
        const PermissionsApply permissions;
        // 0555 takes write permission from the settings folder, so the unreadable file cannot be
        // moved aside and add must refuse.
        chmod(settingsFolder.toRawUTF8(), 0555);
        EXPECT_FALSE(r.libraries.add("New", folder));
        // Restored before the next block, which needs the move to succeed.
        chmod(settingsFolder.toRawUTF8(), 0755);
    }
    {
        // Moved aside, but the new registry cannot be written: the file goes back.
        const FileSizeLimit full(40);
        // Limited to 40 bytes, the new file cannot be written: its declaration and first CRLF pair
        // alone take 38 + 4 = 42 bytes. The moved file must therefore come back.
        EXPECT_FALSE(r.libraries.add("New", folder));
    }
    // Both refusals leave the original text in place and no backup beside it.
    EXPECT_EQ(r.settingsText(), text);
    EXPECT_EQ(r.filesBesideTheSettings(), 1);
}

TEST(SampleLibraries, FailedWritesLeaveTheFileAsItWas)
{
    Registry r;
    ASSERT_TRUE(r.libraries.add("Drums", r.folder("drums")));
    const auto before = r.settingsText();
    {
        const FileSizeLimit full(40);   // as if the disk filled up during the write
        // All three changes need a rewrite, and with a 40-byte limit each of them fails.
        EXPECT_FALSE(r.libraries.add("Keys", r.folder("keys")));
        EXPECT_FALSE(r.libraries.relink("Drums", r.folder("other")));
        EXPECT_FALSE(r.libraries.remove("Drums"));
    }
    EXPECT_EQ(r.settingsText(), before);
    // Only the settings file is left: no temporary file or partial copy.
    EXPECT_EQ(r.libraries.getSettingsFile().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    // The settings folder cannot be created: a plain file stands where it should be.
    TempFolder other;
    // A plain file named "config" blocks creating config/Kestrune.
    other.file("config").replaceWithText("x");
    SampleLibraries blocked(other.file("config/Kestrune/SampleLibraries.xml"));
    EXPECT_FALSE(blocked.add("Drums", r.temp.file("drums")));
    // Even writing an empty list fails when the folder cannot be created.
    EXPECT_FALSE(blocked.write({}));
}

TEST(SampleLibraries, MakeReferencePrefersTheDeepestLibrary)
{
    Registry r;
    ASSERT_TRUE(r.libraries.add("A", r.folder("s")));
    ASSERT_TRUE(r.libraries.add("B", r.folder("s/drums")));
    ASSERT_TRUE(r.libraries.add("Sibling", r.folder("s2")));

    struct Case
    {
        juce::String file, library, relative, absolute;
    };
    const auto outside = r.temp.file("elsewhere/x.wav").getFullPathName();
    // The deepest library containing the file wins: s/drums goes to B, other parts of s go to A.
    // Matching is by path component, so "s2/x.wav" and "s-not-a-child.wav" are not inside "s".
    // Files outside every library keep only an absolute path.
    const Case cases[] = {
        { "s/drums/kick.wav", "B", "kick.wav", "" },
        { "s/keys/c.wav", "A", "keys/c.wav", "" },
        { "s/drums/deep/er/snare.wav", "B", "deep/er/snare.wav", "" },
        { "s2/x.wav", "Sibling", "x.wav", "" },
        { "s-not-a-child.wav", "", "", r.temp.file("s-not-a-child.wav").getFullPathName() },
        { "elsewhere/x.wav", "", "", outside },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto reference = r.libraries.makeReference(r.temp.file(c.file));
        EXPECT_EQ(reference.library, c.library);
        EXPECT_EQ(reference.relativePath, c.relative);
        EXPECT_EQ(reference.absolutePath, c.absolute);
    }

    // Between two entries of the same folder (only a hand-edited file has them) the later wins.
    const auto s = r.temp.file("s").getFullPathName();
    // Two entries for the same folder, written by hand since add refuses a duplicate folder.
    r.writeSettings("<KESTRUNE_LIBRARIES><LIBRARY name=\"First\" path=\"" + s + "\"/><LIBRARY name=\"Second\" path=\""
                    + s + "\"/></KESTRUNE_LIBRARIES>");
    EXPECT_EQ(r.libraries.makeReference(r.temp.file("s/a.wav")).library, "Second");
}

TEST(SampleLibraries, ResolveFindsFilesOnlyInsideTheNamedLibrary)
{
    Registry r;
    ASSERT_TRUE(r.libraries.add("B", r.folder("s/drums")));
    const auto kick = r.touch("s/drums/kick.wav");
    const auto old = r.touch("old/kick.wav");
    r.touch("s/x.wav");
    const auto oldPath = old.getFullPathName();

    struct Case
    {
        const char* what;
        SampleLibraries::Reference reference;
        juce::File expected;
    };
    // A known library with a relative path never falls back to absolutePath, even when that file
    // exists. Paths leaving the library through "..", or naming the library folder itself with
    // ".", give nothing. The fallback is used only when the relative path is empty or absolute, or
    // when the library is unknown. An absolute path must be absolute and name a file.
    const Case cases[] = {
        { "present", { "B", "kick.wav", "" }, kick },
        { "name in other case", { "b", "kick.wav", "" }, kick },
        { "absent, no fallback", { "B", "snare.wav", oldPath }, {} },
        { "climbing out", { "B", "../x.wav", "" }, {} },
        { "climbing out deeper", { "B", "sub/../../x.wav", "" }, {} },
        { "the folder itself", { "B", ".", "" }, {} },
        { "library without a relative path", { "B", "", oldPath }, old },
        { "unregistered library", { "Gone", "kick.wav", oldPath }, old },
        { "absolute relative path", { "B", oldPath, oldPath }, old },
        { "nothing", { "", "", "" }, {} },
        { "relative absolute path", { "", "", "old/kick.wav" }, {} },
        { "absolute path to a folder", { "", "", r.temp.file("old").getFullPathName() }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.libraries.resolve(c.reference), c.expected);
    }
}

TEST(SampleLibraries, ResolveUsesTheFirstOfDuplicateNamesAndIgnoresFileFolders)
{
    Registry r;
    const auto first = r.folder("first"), second = r.folder("second");
    r.touch("second/a.wav");
    const auto plain = r.touch("plain.wav");
    r.writeSettings("<KESTRUNE_LIBRARIES><LIBRARY name=\"Twin\" path=\"" + first.getFullPathName() + "\"/>"
                    "<LIBRARY name=\"twin\" path=\"" + second.getFullPathName() + "\"/>"
                    "<LIBRARY name=\"Plain\" path=\"" + plain.getFullPathName() + "\"/></KESTRUNE_LIBRARIES>");
    // Only the first "Twin" entry is searched, and its folder has no a.wav, though the second
    // entry's folder does.
    EXPECT_EQ(r.libraries.resolve({ "Twin", "a.wav", "" }), juce::File());
    // A library whose path is a plain file resolves nothing.
    EXPECT_EQ(r.libraries.resolve({ "Plain", "a.wav", "" }), juce::File());
    // Nor does it count as a library that contains the file itself.
    EXPECT_EQ(r.libraries.makeReference(plain).library, "");
}
} // namespace
