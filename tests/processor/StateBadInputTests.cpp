/*
 * Checks that malformed or hostile state blobs are rejected and leave the processor exactly as it
 * was, and that odd values inside an otherwise valid document are repaired on restore. One
 * Prepared fixture puts the processor in a non-default condition and then compares it after each
 * rejected blob, through both the direct restoreState call and the host path in restoreHostState.
 * The later tests feed valid documents that hold unparsable numbers, out-of-range numbers,
 * duplicate parameters or sample paths that cannot be played, and check the repaired result. Most
 * documents are built as XML text and wrapped into blobs by wrapXmlText.
 */
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include "library/PresetManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>

namespace
{
using namespace kestrune::test;

// A processor in a known, non-default condition: a sample on layer 1, a preset name, and some
// edited parameters. Every bad blob must leave all of it as it was.
struct Prepared : ProcessorFixture
{
    // The steps run in this order so that the preset "Kept" is saved before the level edit, which
    // leaves the manager dirty against it; both the name and the dirty flag are then part of what
    // a rejected blob must not touch.
    Prepared()
    {
        const auto file = temp.file("held.wav");
        // A mono, 3000-frame ramp at 48 kHz. It only has to load, so its content does not matter.
        writeAudioFile(file, 1, 3000, 48000.0, [](int c, int n) { return ramp(c, n, 3000); });
        processor->loadSample(0, file, true);
        processor->setParam(0, "cutoff", 2500.0f);
        processor->setParam(1, "tune", -3.5f);
        processor->getPresetManager()->save("Kept", false);
        processor->setParam(1, "level", 0.25f);   // dirty against "Kept"
        // Snapshots of the full preset state and of the layer 1 sample pointer, taken after every
        // edit, are the reference for expectUnchanged.
        before = processor->createPresetState();
        sample = processor->getSample(0);
    }

    // Checks four things separately: the parameter and sample state as a tree, the sample
    // pointer's identity (so a reload of the same file would fail), the preset name and the dirty
    // flag.
    void expectUnchanged(const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(processor->createPresetState().isEquivalentTo(before)) << what;
        EXPECT_EQ(processor->getSample(0), sample);
        EXPECT_EQ(processor->getPresetManager()->currentName(), "Kept");
        EXPECT_TRUE(processor->getPresetManager()->isDirty());
    }

    juce::ValueTree before;
    // Holding the shared pointer keeps the original sample object alive, so the pointer comparison
    // cannot match a new object placed at a reused address.
    std::shared_ptr<const KestruneProcessor::Sample> sample;
};

// Builds a block with one byte per listed value, in list order, so raw byte sequences can be
// written as integer literals.
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
        block.append(&v, 1);
    return block;
}

// Concatenates count copies of piece; reserving the final size up front keeps the 200000-copy case
// from reallocating as it grows.
std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(StateBadInput, UnusableBlobsChangeNothing)
{
    // Appends attributes such as ` a0="1"`, ` a1="1"` until the text reaches at least 10 MiB, then
    // closes the tag, so the element stays well formed and only its size is extreme.
    std::string manyAttributes = "<KESTRUNE";
    for (int i = 0; manyAttributes.size() < 10 * 1024 * 1024; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"1\"";
    manyAttributes += "/>";

    // 200000 nested opening tags, about 2,000,000 characters, with none of them closed.
    const std::string deep = repeated("<KESTRUNE>", 200000);
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1000, and d
    // 10000. The document is only rejected as a whole if the parser refuses it.
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE KESTRUNE [<!ENTITY a "xxxxxxxxxx">)"
                               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                               R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]><KESTRUNE presetName="&d;"/>)";

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    // Every case has to fail. The earlier ones break the blob framing, the middle ones break the
    // XML text, and the last ones are well-formed shapes that the parser has to refuse or bound.
    const Case cases[] = {
        { "empty", {} },
        { "8 bytes", bytes({ 0x56, 0x43, 0x32, 0x21, 0x10, 0, 0, 0 }) },
        { "wrong magic", [] { auto b = wrapXmlText("<KESTRUNE/>"); static_cast<char*>(b.getData())[0] = 'X'; return b; }() },
        { "zero length", wrapXmlText("<KESTRUNE/>", 0) },
        { "negative length", wrapXmlText("<KESTRUNE/>", 0xFFFFFFFBu) },
        { "truncated text", wrapXmlText("<KESTRUNE><PARAM id=\"1cutoff\" value=\"20\"/>", 25) },
        { "another root", wrapXmlText(R"(<OTHER presetName="X"><PARAM id="1cutoff" value="20"/></OTHER>)") },
        { "not XML", wrapXmlText("KESTRUNE presetName=X") },
        { "invalid UTF-8", wrapXmlText("<KESTRUNE presetName=\"\xC3\x28\"/>") },
        { "truncated UTF-8 at the end", wrapXmlText("<KESTRUNE/>\xF0") },
        { "truncated character reference", wrapXmlText("<KESTRUNE presetName=\"&#x") },
        { "10 MB of attributes", wrapXmlText(manyAttributes) },
        { "200000 levels", wrapXmlText(deep) },
        { "entity expansion", wrapXmlText(laughs) },
        { "external entity", wrapXmlText(R"(<!DOCTYPE KESTRUNE SYSTEM "/dev/zero"><KESTRUNE presetName="&x;"/>)") },
        // Found by fuzzing: JUCE's parser loops forever on it.
        { "processing instruction before text",
          wrapXmlText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><KESTRUNE presetName=\"&amp;&#65;&#x42;\">"
                      "text<?pi sax?>St5ctypeIcE]></KESTRUNE>\r\n") },
    };

    // One fixture serves every case, so each case starts from whatever the previous case left
    // behind; checking after every case keeps a failure tied to the blob that caused it.
    Prepared f;
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        // The direct call has to report failure. The host path that follows has no result to
        // check, so only the unchanged state below shows that it was rejected.
        EXPECT_FALSE(f.processor->restoreState(c.blob.getData(), static_cast<int>(c.blob.getSize()))) << c.what;
        restoreHostState(*f.processor, c.blob);
        // Not a speed requirement: a generous bound that only a hang or a quadratic blow-up breaks.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
        f.expectUnchanged(c.what);
    }
}

TEST(StateBadInput, LengthFieldBeyondTheDataReadsWhatIsThere)
{
    ProcessorFixture f;
    // With a length field of 1 MiB, larger than the text that follows, the restore still parses
    // the text that is present, and the cutoff of 440 is applied.
    restoreHostState(*f.processor, wrapXmlText(R"(<KESTRUNE><PARAM id="1cutoff" value="440"/></KESTRUNE>)", 1u << 20));
    EXPECT_EQ(f.processor->param(0, "cutoff"), 440.0f);
}

TEST(StateBadInput, ValuesThatAreNotFiniteNumbersRestoreAsTheDefault)
{
    // Covers spellings of NaN and infinity, values past the float range (1e39) and the double
    // range (1e400), empty and blank text, and strings that start with a number but do not parse
    // fully as one.
    const char* values[] = { "nan", "NaN", "-nan", "inf", "-inf", "infinity", "-1e39", "1e39", "1e400",
                             "abc", "", " ", "12abc", "0x10", "1,5", "--1" };
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        // Each value gets a fresh processor, so one value's outcome cannot carry over into the
        // next.
        ProcessorFixture f;
        // Moving both parameters away from their defaults first shows that the expected 18000 and
        // 60 come from the restore, not from values that were never changed.
        f.processor->setParam(0, "cutoff", 500.0f);
        f.processor->setParam(1, "root", 10.0f);
        restoreHostState(*f.processor, wrapXmlText(std::string("<KESTRUNE><PARAM id=\"1cutoff\" value=\"") + value
                                                   + "\"/><PARAM id=\"2root\" value=\"" + value + "\"/></KESTRUNE>"));
        EXPECT_EQ(f.processor->param(0, "cutoff"), 18000.0f);
        EXPECT_EQ(f.processor->param(1, "root"), 60.0f);
    }
}

TEST(StateBadInput, FiniteValuesAreClampedToTheRange)
{
    ProcessorFixture f;
    // The tune value has surrounding spaces and a plus sign and still parses as 1000, while the
    // single space in the previous test falls back to the default.
    restoreHostState(*f.processor, wrapXmlText(R"(<KESTRUNE><PARAM id="1cutoff" value="-3e38"/>)"
                                               R"(<PARAM id="1tune" value=" +1e3 "/><PARAM id="2pan" value="-0.25"/></KESTRUNE>)"));
    // -3e38 is finite, so it is clamped to the cutoff minimum of 20 rather than replaced by the
    // default.
    EXPECT_EQ(f.processor->param(0, "cutoff"), 20.0f);
    // 1000 is clamped to the tune maximum of 24.
    EXPECT_EQ(f.processor->param(0, "tune"), 24.0f);
    // -0.25 is inside the pan range, so it survives unchanged; this shows that in-range negatives
    // are not clamped.
    EXPECT_EQ(f.processor->param(1, "pan"), -0.25f);
}

TEST(StateBadInput, EveryValueNanStillPlaysFiniteAudio)
{
    ProcessorFixture f;
    const auto file = f.temp.file("tone.wav");
    ASSERT_TRUE(writeAudioFile(file, 2, 8000, 44100.0, [](int, int n) { return std::sin(0.05f * static_cast<float>(n)); }));

    // Both layers point at the same stereo tone file, so the NaN parameters are tested with
    // samples loaded, not just on an empty processor.
    std::string xml = "<KESTRUNE sample1=\"" + file.getFullPathName().toStdString() + "\" sample2=\""
                    + file.getFullPathName().toStdString() + "\">";
    // Writes a NaN entry for every parameter the processor exposes, found through its ID, so
    // parameters added later are covered with no change to this test.
    for (auto* parameter : f.processor->getParameters())
        xml += "<PARAM id=\"" + dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID.toStdString()
             + "\" value=\"nan\"/>";
    xml += "</KESTRUNE>";
    restoreHostState(*f.processor, wrapXmlText(xml));
    ASSERT_NE(f.processor->getSample(0), nullptr);

    // After the restore, every NaN has to have become a finite value.
    for (const auto& [id, value] : parameterValues(*f.processor))
        EXPECT_TRUE(std::isfinite(value)) << id;

    f.processor->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // A single note-on at the first sample of the first block. The MIDI buffer is cleared after
    // the first processBlock, so later blocks only continue that note.
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 1.0f), 0);
    float loudest = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        f.processor->processBlock(buffer, midi);
        midi.clear();
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                ASSERT_TRUE(std::isfinite(buffer.getSample(channel, n)));
        loudest = std::max(loudest, buffer.getMagnitude(0, buffer.getNumSamples()));
    }
    EXPECT_GT(loudest, 0.01f);   // the defaults play the note
}

TEST(StateBadInput, DuplicatedParameterTakesTheLastValueAndIsSavedOnce)
{
    ProcessorFixture f;
    // The cutoff entries arrive in the order 100, 200, NaN, 300, mixed with a PARAM that has no id
    // and a JUNK element that has an id. The result has to be 300, the last entry, which shows
    // that the element without an id and the element with another tag are ignored.
    restoreHostState(*f.processor, wrapXmlText(R"(<KESTRUNE><PARAM id="1cutoff" value="100"/><PARAM id="2tune" value="1"/>)"
                                               R"(<PARAM id="1cutoff" value="200"/><PARAM value="3"/><JUNK id="1cutoff" value="300"/>)"
                                               R"(<PARAM id="1cutoff" value="nan"/><PARAM id="1cutoff" value="300"/></KESTRUNE>)"));
    EXPECT_EQ(f.processor->param(0, "cutoff"), 300.0f);
    EXPECT_EQ(f.processor->param(1, "tune"), 1.0f);

    const auto tree = f.processor->createPresetState();
    int cutoffs = 0;
    // Counts the children whose id is 1cutoff, to prove that the duplicates collapsed into one
    // entry when the state was saved.
    for (const auto& child : tree)
        cutoffs += child["id"].toString() == "1cutoff" ? 1 : 0;
    EXPECT_EQ(cutoffs, 1);
    // 119 is the same child count that a full save writes in the round-trip tests, so no extra
    // entries remain from the duplicates.
    EXPECT_EQ(tree.getNumChildren(), 119);
}

TEST(StateBadInput, SampleAttributesNamingNoPlayableFileLeaveTheLayerMissing)
{
    ProcessorFixture f;
    // "lib" is registered as a library but stays empty. "outside.wav" sits next to it and is a
    // real, playable file, so only escaping the library folder could reach it.
    const auto library = f.temp.file("lib");
    ASSERT_TRUE(writeAudioFile(f.temp.file("outside.wav"), 1, 100, 44100.0, [](int, int) { return 0.1f; }));
    ASSERT_TRUE(library.createDirectory());
    ASSERT_TRUE(f.processor->libraries.add("Lib", library));
    const auto fifo = f.temp.file("pipe.wav");
    // Creates a named pipe with mode 0600 and no writer. The case passes only if the restore
    // returns without reading from it.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::String sample, library, relative, shownPath;
    };
    // The first three cases try to leave the library through "..", or through an absolute path
    // given as the relative part. The rest name devices, a pipe, a directory, the root, a relative
    // path and an unknown home directory.
    const Case cases[] = {
        { "", "Lib", "../outside.wav", "Lib/../outside.wav" },
        { "", "Lib", "x/../../outside.wav", "Lib/x/../../outside.wav" },
        { "", "Lib", f.temp.file("outside.wav").getFullPathName(), "Lib/" + f.temp.file("outside.wav").getFullPathName() },
        { "/dev/zero", "", "", "/dev/zero" },
        { "/dev/urandom", "", "", "/dev/urandom" },
        { fifo.getFullPathName(), "", "", fifo.getFullPathName() },
        { f.temp.folder().getFullPathName(), "", "", f.temp.folder().getFullPathName() },
        { "/", "", "", "/" },
        { "relative/file.wav", "", "", "relative/file.wav" },
        { "~no-such-user-here/file.wav", "", "", "~no-such-user-here/file.wav" },
    };
    // All cases reuse one processor, so each restore also has to clear what the previous case
    // left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shownPath);
        // The XML is built with JUCE instead of by hand, so paths that contain special characters
        // are escaped.
        juce::XmlElement xml("KESTRUNE");
        xml.setAttribute("sample1", c.sample);
        xml.setAttribute("library1", c.library);
        xml.setAttribute("relative1", c.relative);
        const auto blob = wrapXmlText(xml.toString(juce::XmlElement::TextFormat().singleLine()).toStdString());
        // The document itself is valid, so restoreState succeeds even though the sample cannot be
        // loaded.
        ASSERT_TRUE(f.processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        EXPECT_EQ(f.processor->getSample(0), nullptr);
        // The path shown is the reference as written: the library name and relative path joined
        // with "/", or the raw sample attribute, without any resolving.
        EXPECT_EQ(f.processor->getPath(0), c.shownPath);
    }
}
} // namespace
