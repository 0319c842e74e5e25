/*
 * Tests the whole-file write and read helpers and the XML reader. replaceWholeFile must leave a
 * reader with either the complete old content or the complete new content, and must leave no extra
 * entry in the folder, even when the write fails partway. readWholeFile must refuse anything that
 * is not a regular file of bounded size. parseXmlDocument must accept ordinary documents and
 * return null for malformed, oversized, too deep or DOCTYPE-bearing input. The entries helper and
 * a scoped FileSizeLimit are how the tests detect leftover temporary files and force failed
 * writes.
 */
#include "library/WholeFile.h"
#include "library/XmlReading.h"
#include "support/Fixtures.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
using kestrune::test::FileSizeLimit;
using kestrune::test::TempFolder;

// Counts every child, folders and hidden files included, so a temporary file left beside the
// target raises the count above 1.
int entries(const juce::File& folder)
{
    return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
}

TEST(WholeFile, ReplacesTheContentInOneStep)
{
    TempFolder temp;
    const auto file = temp.file("state.bin");
    // The second content is 100000 bytes, far larger than the first, so the replacement must
    // shrink or grow the file as a whole rather than overwrite it in place.
    const std::string first = "first content", second(100000, 'x');

    ASSERT_TRUE(kestrune::replaceWholeFile(file, first.data(), first.size()));
    EXPECT_EQ(file.loadFileAsString(), juce::String(first));
    ASSERT_TRUE(kestrune::replaceWholeFile(file, second.data(), second.size()));
    EXPECT_EQ(file.getSize(), 100000);
    // A null pointer with size 0 is accepted and yields an empty file, not a failure.
    ASSERT_TRUE(kestrune::replaceWholeFile(file, nullptr, 0));
    EXPECT_EQ(file.getSize(), 0);
    // Only state.bin remains after three replacements, so no temporary file is left behind.
    EXPECT_EQ(entries(temp.folder()), 1);
}

TEST(WholeFile, FailedWritesKeepTheOldFile)
{
    TempFolder temp;
    const auto file = temp.file("state.bin");
    const std::string old = "old", large(5000, 'n');
    ASSERT_TRUE(kestrune::replaceWholeFile(file, old.data(), old.size()));
    {
        // The 1000-byte limit is below the 5000-byte write, so the write fails; the inner scope
        // ends the limit before the old content is checked.
        const FileSizeLimit full(1000);
        EXPECT_FALSE(kestrune::replaceWholeFile(file, large.data(), large.size()));
    }
    EXPECT_EQ(file.loadFileAsString(), "old");
    EXPECT_EQ(entries(temp.folder()), 1);

    ASSERT_TRUE(temp.file("folder").createDirectory());
    // A folder at the target path is neither replaced nor removed.
    EXPECT_FALSE(kestrune::replaceWholeFile(temp.file("folder"), old.data(), old.size()));
    EXPECT_TRUE(temp.file("folder").isDirectory());
    // A missing parent folder is not created, so the write fails.
    EXPECT_FALSE(kestrune::replaceWholeFile(temp.file("missing/parent.bin"), old.data(), old.size()));
}

TEST(WholeFile, ReadsOnlyRegularFilesOfBoundedSize)
{
    TempFolder temp;
    const auto fifo = temp.file("fifo");
    // A named pipe is not a regular file and must be refused without reading from it.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto big = temp.file("big");
    {
        juce::FileOutputStream out(big);
        // Writing at offset 16777216 makes the file 16777217 bytes, one more than 16 MiB, and
        // readWholeFile must refuse it.
        ASSERT_TRUE(out.setPosition(16 * 1024 * 1024));
        out.writeByte(1);   // sparse: 16 MiB + 1 byte
    }
    temp.file("small").replaceWithText("abc");
    temp.file("empty").create();

    juce::MemoryBlock data;
    EXPECT_FALSE(kestrune::readWholeFile(fifo, data));
    EXPECT_FALSE(kestrune::readWholeFile(big, data));
    EXPECT_FALSE(kestrune::readWholeFile(temp.folder(), data));
    EXPECT_FALSE(kestrune::readWholeFile(temp.file("missing"), data));
    // A character device is refused even though it can be opened and read.
    EXPECT_FALSE(kestrune::readWholeFile(juce::File("/dev/zero"), data));
    // An empty regular file is a success with zero bytes, which callers must not confuse with a
    // failed read.
    ASSERT_TRUE(kestrune::readWholeFile(temp.file("empty"), data));
    EXPECT_EQ(data.getSize(), 0u);
    ASSERT_TRUE(kestrune::readWholeFile(temp.file("small"), data));
    EXPECT_EQ(data.toString(), "abc");
}

// Passes an explicit length, so the zero byte inside one document reaches the parser instead of
// ending the string early.
std::unique_ptr<juce::XmlElement> parse(const std::string& text)
{
    return kestrune::parseXmlDocument(text.data(), text.size());
}

// Builds nesting and width tests by concatenation; a count of 0 or less gives an empty string.
std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(XmlReading, AcceptsPlainDocuments)
{
    // Covers CRLF line ends, comments and processing instructions before the root, the predefined
    // and numeric references, CDATA, a UTF-8 byte order mark, multi-byte names, a zero byte and
    // stray closing tags.
    const std::string documents[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)" "\r\n\r\n<ROOT>\r\n  <CHILD name=\"a\" path=\"/b\"/>\r\n</ROOT>\r\n",
        "<?pi x?><!-- before --><ROOT a='1' b = \"2\"><!-- note --><C>text &amp; &lt;&GT;&quot;&apos;&#65;&#x42;&#x1F600;</C><![CDATA[<raw>&]]></ROOT>",
        "\xEF\xBB\xBF<ROOT name=\"caf\xC3\xA9 \xF0\x9F\x8E\xB9\"/>",
        std::string("<ROOT/>\0<garbage", 16),   // the text ends at a zero byte
        "<ROOT></X><E></X><E></ROOT>",            // any closing tag closes: the rest is ignored
    };
    for (const auto& text : documents)
    {
        const auto xml = parse(text);
        ASSERT_NE(xml, nullptr) << text;
        EXPECT_EQ(xml->getTagName(), "ROOT");
    }
    // The hex reference decodes to the four-byte UTF-8 character and the decimal reference 65 to
    // "A".
    EXPECT_EQ(parse("<R><C>&#x1F600;&#65;</C></R>")->getChildByName("C")->getAllSubText(),
              juce::String(juce::CharPointer_UTF8("\xF0\x9F\x98\x80")) + "A");

    // 16 nested levels are accepted while 17 are refused below, so the depth limit is exactly 16.
    const auto deepest = repeated("<E>", 16) + repeated("</E>", 16);
    EXPECT_NE(parse(deepest), nullptr);
    // 6000 elements with 2 attributes each give 12000 attributes, below the 20001 elements or
    // attributes that are refused below.
    auto wide = std::string("<R>") + repeated("<P id=\"x\" value=\"1\"/>", 6000) + "</R>";
    EXPECT_NE(parse(wide), nullptr);
}

TEST(XmlReading, RefusesWhatJuceCannotParseSafely)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Every case must make the parser return null, however much of the input was valid.
    const Case cases[] = {
        { "empty", "" },
        { "invalid UTF-8", "<R a=\"\xC3\x28\"/>" },
        { "overlong UTF-8", "<R a=\"\xC0\xAF\"/>" },
        { "surrogate in UTF-8", "<R a=\"\xED\xA0\x80\"/>" },
        { "truncated UTF-8", "<R/>\xE2\x82" },
        { "DOCTYPE", "<!DOCTYPE R><R/>" },
        { "entity declaration", "<!DOCTYPE R [<!ENTITY e \"x\">]><R a=\"&e;\"/>" },
        { "unknown entity", "<R>&e;</R>" },
        { "entity name with markup", "<R>&<b><b>;</R>" },
        { "unterminated reference", "<R a=\"&amp\"/>" },
        { "truncated hex reference", "<R a=\"&#x" },
        { "truncated decimal reference", "<R>&#12" },
        { "reference to 0", "<R>&#0;</R>" },
        { "reference beyond Unicode", "<R>&#x110000;</R>" },
        { "reference to a surrogate", "<R>&#xD800;</R>" },
        { "too many digits", "<R>&#00000065;</R>" },
        { "17 levels", repeated("<E>", 17) + repeated("</E>", 17) },
        { "200000 levels", repeated("<E>", 200000) },
        { "too many elements", "<R>" + repeated("<P/>", 20001) + "</R>" },
        { "too many attributes", "<R " + repeated("a=\"1\" ", 20001) + "/>" },
        { "unquoted value", "<R a=1><E/></R>" },
        { "unquoted value hiding markup", "<R a=b\"><E><E><E>\"/>" },
        { "attribute without value", "<R a><E/></R>" },
        { "non-ASCII name", "<R \xC3\xA9=\"<E><E>\"/>" },
        { "gap after <", "< R/>" },
        { "unterminated comment", "<R><!-- x</R>" },
        { "unterminated CDATA", "<R><![CDATA[x</R>" },
        { "unterminated tag", "<R a=\"1\"" },
        { "unterminated quote", "<R a=\"1/>" },
        { "unterminated closing tag", "<R></R" },
        { "not XML", "hello" },
        { "unclosed root", "<R><E/>" },
        { "processing instruction before text", "<R><?pi x?>text</R>" },
        { "processing instruction inside", "<R><E/><?pi x?></R>" },
    };
    // The case name is printed with a failure so the offending input can be found.
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), nullptr) << c.what;

    // Depth is counted through stray closing tags the way JUCE counts it: never below zero.
    EXPECT_EQ(parse(repeated("</X>", 50) + repeated("<E>", 17) + repeated("</E>", 17)), nullptr);
}
} // namespace
