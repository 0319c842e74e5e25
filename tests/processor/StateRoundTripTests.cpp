/*
 * Checks that saving state and restoring it again keeps every parameter, the preset attributes and
 * each layer's sample reference. A sample is stored either as an absolute path or as a registered
 * library name plus a relative path. The tests save through saveState, read the blob back as XML
 * with stateXml to inspect its attributes, and restore into the same processor or into a new one.
 * They also cover references that cannot be resolved, which have to survive a save unchanged, and
 * documents written before some parameters existed.
 */
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include "library/PresetManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

// Writes a stereo 4000-frame ramp at 44.1 kHz. A rootKey of 0 or more is stored as MidiUnityNote
// metadata, and the default of -1 writes no metadata.
bool writeSample(const juce::File& file, int rootKey = -1)
{
    juce::StringPairArray metadata;
    if (rootKey >= 0)
        metadata.set("MidiUnityNote", juce::String(rootKey));
    file.getParentDirectory().createDirectory();
    return writeAudioFile(file, 2, 4000, 44100.0, [](int c, int n) { return ramp(c, n, 4000); }, metadata);
}

// getXmlFromBinary returns null for a blob it cannot read, which is why callers assert on the
// result before using it.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

struct Attributes
{
    juce::String sample, library, relative;
};

// Attribute names are numbered from 1, while the processor's layer indices start at 0, so layer
// index 0 is read from "sample1", "library1" and "relative1".
Attributes layerAttributes(const juce::XmlElement& xml, int layerNumber)
{
    const juce::String n(layerNumber);
    return { xml.getStringAttribute("sample" + n), xml.getStringAttribute("library" + n),
             xml.getStringAttribute("relative" + n) };
}

void expectReference(const SampleLibraries::Reference& reference, const juce::String& library,
                     const juce::String& relative, const juce::String& absolute)
{
    EXPECT_EQ(reference.library, library);
    EXPECT_EQ(reference.relativePath, relative);
    EXPECT_EQ(reference.absolutePath, absolute);
}

TEST(StateRoundTrip, EveryParameterAndBothSampleReferencesSurvive)
{
    ProcessorFixture a;
    const auto library = a.temp.file("Library");
    const auto loose = a.temp.file("loose/pad.wav");
    const auto inLibrary = library.getChildFile("drums/kick.wav");
    // One file outside any library and one inside the folder that is about to be registered, so
    // that the two layers are saved in the two reference forms.
    ASSERT_TRUE(writeSample(loose) && writeSample(inLibrary));
    ASSERT_TRUE(a.processor->libraries.add("Drums", library));
    ASSERT_TRUE(a.processor->loadSample(0, loose, true));
    ASSERT_TRUE(a.processor->loadSample(1, inLibrary, true));
    setEveryParameterOffDefault(*a.processor);
    const auto before = parameterValues(*a.processor);

    const auto blob = saveState(*a.processor);
    const auto xml = stateXml(blob);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "KESTRUNE");
    // 119 children in the saved XML.
    EXPECT_EQ(xml->getNumChildElements(), 119);
    const auto one = layerAttributes(*xml, 1);
    const auto two = layerAttributes(*xml, 2);
    // The loose file is saved as an absolute path with empty library fields, while the file in the
    // library is saved as "Drums" plus a path relative to the library root, with an empty sample
    // attribute.
    EXPECT_EQ(one.sample, loose.getFullPathName());
    EXPECT_EQ(one.library, "");
    EXPECT_EQ(one.relative, "");
    EXPECT_EQ(two.sample, "");
    EXPECT_EQ(two.library, "Drums");
    EXPECT_EQ(two.relative, "drums/kick.wav");

    // The same machine, a new instance sharing the registry.
    KestruneProcessor b(a.processor->libraries.getSettingsFile(), a.temp.file("other-presets"));
    // b shares a's library settings file, so the "Drums" library resolves, but b has its own
    // preset folder, so no preset state carries over from a.
    restoreHostState(b, blob);

    const auto after = parameterValues(b);
    for (const auto& [id, value] : before)
        EXPECT_EQ(after.at(id), value) << id;

    ASSERT_NE(b.getSample(0), nullptr);
    ASSERT_NE(b.getSample(1), nullptr);
    EXPECT_EQ(b.getSample(0)->file, loose);
    EXPECT_EQ(b.getSample(1)->file, inLibrary);
    expectReference(b.getReference(0), "", "", loose.getFullPathName());
    // The restored reference keeps the library form and no absolute path, yet getPath below still
    // resolves it to the real file.
    expectReference(b.getReference(1), "Drums", "drums/kick.wav", "");
    EXPECT_EQ(b.getPath(1), inLibrary.getFullPathName());

    // Saving again writes the same document.
    const auto again = stateXml(saveState(b));
    ASSERT_NE(again, nullptr);
    // Comparing the second save with the first shows that the restore loses nothing that a save
    // writes.
    EXPECT_TRUE(again->isEquivalentTo(xml.get(), false));
}

TEST(StateRoundTrip, AnotherComputerFindsTheSamplesThroughItsOwnLibrary)
{
    TempFolder studio, laptop;
    const auto studioLibrary = studio.file("Samples/Orchestra");
    // MIDI unity note 57 is stored in the file's metadata, so the restore has to prefer the saved
    // root of 62 over it.
    ASSERT_TRUE(writeSample(studioLibrary.getChildFile("strings/long/a3.wav"), 57));

    juce::MemoryBlock project;
    {
        auto processor = ProcessorFixture::makeProcessor(studio);
        ASSERT_TRUE(processor->libraries.add("Orchestra", studioLibrary));
        ASSERT_TRUE(processor->loadSample(0, studioLibrary.getChildFile("strings/long/a3.wav"), true));
        processor->setParam(0, "root", 62.0f);   // edited after loading: the saved value must win
        processor->setParam(0, "cutoff", 1234.5f);
        project = saveState(*processor);
    }

    // The laptop keeps the library elsewhere and spells its name differently.
    const auto laptopLibrary = laptop.file("media/orch-copy");
    ASSERT_TRUE(studio.file("Samples/Orchestra").copyDirectoryTo(laptopLibrary));
    auto processor = ProcessorFixture::makeProcessor(laptop);
    // The library is registered as "orchestra" while the project names "Orchestra"; the restore
    // still finds the file, so the name lookup ignores case.
    ASSERT_TRUE(processor->libraries.add("orchestra", laptopLibrary));

    restoreHostState(*processor, project);
    const auto sample = processor->getSample(0);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->file, laptopLibrary.getChildFile("strings/long/a3.wav"));
    EXPECT_EQ(processor->param(0, "root"), 62.0f);
    EXPECT_EQ(processor->param(0, "cutoff"), 1234.5f);
    // Layer index 1 was never loaded in the studio, so it stays empty with an empty path.
    EXPECT_EQ(processor->getSample(1), nullptr);
    EXPECT_EQ(processor->getPath(1), "");

    // It plays.
    processor->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // Note 62 matches the saved root, so the sample plays at its own pitch and has to produce
    // audio.
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, 0.9f), 0);
    processor->processBlock(buffer, midi);
    EXPECT_GT(buffer.getMagnitude(0, 512), 0.0f);
}

TEST(StateRoundTrip, UnregisteredLibraryLeavesTheLayerMissingUntilItIsRegistered)
{
    ProcessorFixture f;
    const auto blob = wrapXmlText(R"(<KESTRUNE sample1="" library1="Strings" relative1="a/b.wav"/>)");
    ASSERT_TRUE(f.processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(f.processor->getSample(0), nullptr);
    // An unresolved library reference is shown as the library name and relative path joined with
    // "/".
    EXPECT_EQ(f.processor->getPath(0), "Strings/a/b.wav");
    EXPECT_FALSE(f.processor->hasEditedSampleBounds(0));   // compared with 0, 1, off, forward
    f.processor->setParam(0, "playstart", 0.5f);
    EXPECT_TRUE(f.processor->hasEditedSampleBounds(0));

    const auto folder = f.temp.file("strings-here");
    ASSERT_TRUE(writeSample(folder.getChildFile("a/b.wav")));
    // Registering the library alone does not load anything; reloadMissingSamples is the step that
    // resolves waiting references.
    ASSERT_TRUE(f.processor->libraries.add("Strings", folder));
    f.processor->reloadMissingSamples();
    ASSERT_NE(f.processor->getSample(0), nullptr);
    // Once the sample is loaded, getPath shows the resolved absolute path instead of the library
    // form.
    EXPECT_EQ(f.processor->getPath(0), folder.getChildFile("a/b.wav").getFullPathName());
    EXPECT_EQ(f.processor->param(0, "playstart"), 0.5f);   // a reload keeps the parameters
}

TEST(StateRoundTrip, RegisteredLibraryWithoutTheFileDoesNotFallBackToTheAbsolutePath)
{
    ProcessorFixture f;
    const auto elsewhere = f.temp.file("elsewhere/b.wav");
    ASSERT_TRUE(writeSample(elsewhere));
    ASSERT_TRUE(f.temp.file("lib").createDirectory());
    ASSERT_TRUE(f.processor->libraries.add("Lib", f.temp.file("lib")));

    // The document holds both an absolute path to a file that exists and a library reference to a
    // file that does not.
    const auto xml = "<KESTRUNE sample1=\"" + elsewhere.getFullPathName().toStdString()
                   + "\" library1=\"Lib\" relative1=\"b.wav\"/>";
    const auto blob = wrapXmlText(xml);
    ASSERT_TRUE(f.processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    // Because the library is registered, its reference is the one used, and the existing absolute
    // file is not loaded in its place.
    EXPECT_EQ(f.processor->getSample(0), nullptr);
    EXPECT_EQ(f.processor->getPath(0), "Lib/b.wav");
}

TEST(StateRoundTrip, AbsoluteSampleIsSavedLibraryRelativeOnceALibraryHoldsIt)
{
    ProcessorFixture f;
    const auto file = f.temp.file("collection/keys/c4.wav");
    ASSERT_TRUE(writeSample(file));
    ASSERT_TRUE(f.processor->loadSample(0, file, true));
    expectReference(f.processor->getReference(0), "", "", file.getFullPathName());

    // The library is registered after the sample was loaded by its absolute path.
    ASSERT_TRUE(f.processor->libraries.add("Collection", f.temp.file("collection")));
    // The save checks the registry at save time and writes the library form for a file that now
    // lies inside a registered library.
    const auto xml = stateXml(saveState(*f.processor));
    ASSERT_NE(xml, nullptr);
    const auto one = layerAttributes(*xml, 1);
    EXPECT_EQ(one.sample, "");
    EXPECT_EQ(one.library, "Collection");
    EXPECT_EQ(one.relative, "keys/c4.wav");
    // The stored reference itself is not rewritten.
    expectReference(f.processor->getReference(0), "", "", file.getFullPathName());
}

TEST(StateRoundTrip, SavingAfterRestoringAMissingSampleWritesTheSameReference)
{
    struct Case
    {
        const char* sample;
        const char* library;
        const char* relative;
    };
    // A library that is not registered, an absolute path that does not exist, and both of these
    // together.
    const Case cases[] = {
        { "", "Gone", "x/y.wav" },
        { "/no/such/folder/z.wav", "", "" },
        { "/no/such/folder/z.wav", "Gone", "x/y.wav" },
    };
    for (const auto& c : cases)
    {
        ProcessorFixture f;
        const auto text = juce::String("<KESTRUNE sample1=\"") + c.sample + "\" library1=\"" + c.library
                        + "\" relative1=\"" + c.relative + "\"/>";
        restoreHostState(*f.processor, wrapXmlText(text.toStdString()));
        EXPECT_EQ(f.processor->getSample(0), nullptr);

        const auto xml = stateXml(saveState(*f.processor));
        ASSERT_NE(xml, nullptr);
        const auto one = layerAttributes(*xml, 1);
        // Each attribute is written back exactly as it was read, so a project opened without its
        // samples does not lose its references when saved.
        EXPECT_EQ(one.sample, c.sample);
        EXPECT_EQ(one.library, c.library);
        EXPECT_EQ(one.relative, c.relative);
    }
}

TEST(StateRoundTrip, RestoreEmptiesLayersTheDocumentDoesNotName)
{
    ProcessorFixture f;
    const auto file = f.temp.file("a.wav");
    ASSERT_TRUE(writeSample(file));
    // Loads into layer index 1, which the document below does not mention.
    ASSERT_TRUE(f.processor->loadSample(1, file, true));

    // An empty document names no samples, so restoring it clears every layer's sample, path and
    // reference.
    const auto blob = wrapXmlText("<KESTRUNE/>");
    ASSERT_TRUE(f.processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(f.processor->getSample(1), nullptr);
    EXPECT_EQ(f.processor->getPath(1), "");
    expectReference(f.processor->getReference(1), "", "", "");
}

TEST(StateRoundTrip, OldDocumentsGetTheLaterParametersAtZero)
{
    ProcessorFixture f;
    // setValueNotifyingHost takes a normalized value, so 1.0 moves each of the seven to the top of
    // its range before the restore.
    for (const char* id : { "playbackQuality", "1mute", "2mute", "1exitloop", "1reverse", "2exitloop", "2reverse" })
        f.processor->parameters.getParameter(id)->setValueNotifyingHost(1.0f);
    f.processor->setParam(0, "tune", 5.0f);

    // Written before the seven existed. Any other parameter the document lacks follows the
    // parameter state's own rule: it returns to its default.
    restoreHostState(*f.processor, wrapXmlText(R"(<KESTRUNE><PARAM id="1cutoff" value="440"/></KESTRUNE>)"));
    for (const char* id : { "playbackQuality", "1mute", "2mute", "1exitloop", "1reverse", "2exitloop", "2reverse" })
        EXPECT_EQ(f.processor->parameters.getRawParameterValue(id)->load(), 0.0f) << id;
    EXPECT_FALSE(f.processor->isHighQuality());
    EXPECT_EQ(f.processor->param(0, "cutoff"), 440.0f);
    // The document has no tune entry, so tune returns from 5 to its default of 0, while the cutoff
    // entry that is present still applies.
    EXPECT_EQ(f.processor->param(0, "tune"), 0.0f);
}

TEST(StateRoundTrip, PresetAttributesOfTheHostState)
{
    struct Case
    {
        const char* attributes;
        const char* name;
        bool dirty, managed;
    };
    // A missing presetName becomes "Imported". "Default" and "Imported" are unmanaged unless
    // presetManaged says otherwise, and any other name is managed. presetManaged "0" turns this
    // off, and "yes", "true" and "1" all count as set.
    const Case cases[] = {
        { R"(presetName="Default")", "Default", false, false },
        { R"(presetName="Imported")", "Imported", false, false },
        { R"(presetName="default")", "default", false, true },   // only the exact built-in names
        { R"(presetName="Warm Pad")", "Warm Pad", false, true },
        { R"(presetName="Warm Pad" presetManaged="0")", "Warm Pad", false, false },
        { R"(presetName="Default" presetManaged="yes")", "Default", false, true },
        { R"(presetName="Warm Pad" presetDirty="true")", "Warm Pad", true, true },
        { "", "Imported", false, false },
        { R"(presetDirty="1")", "Imported", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        ProcessorFixture f;
        restoreHostState(*f.processor, wrapXmlText(std::string("<KESTRUNE ") + c.attributes + "/>"));
        auto& manager = *f.processor->getPresetManager();
        EXPECT_EQ(manager.currentName(), c.name);
        EXPECT_EQ(manager.isManaged(), c.managed);
        EXPECT_EQ(manager.isDirty(), c.dirty);

        // The host save carries them back.
        const auto xml = stateXml(saveState(*f.processor));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("presetName"), c.name);
        // However the flags were spelled on input, a save writes them as "1" or "0".
        EXPECT_EQ(xml->getStringAttribute("presetDirty"), c.dirty ? "1" : "0");
        EXPECT_EQ(xml->getStringAttribute("presetManaged"), c.managed ? "1" : "0");
    }
}

TEST(StateRoundTrip, PresetStateHasTheSampleAttributesButNoPresetAttributes)
{
    ProcessorFixture f;
    // All three preset attributes are set in the host document, so their absence from the preset
    // state cannot come from them being missing on input.
    restoreHostState(*f.processor, wrapXmlText(R"(<KESTRUNE presetName="X" presetDirty="1" presetManaged="1"/>)"));
    const auto tree = f.processor->createPresetState();
    EXPECT_EQ(tree.getType().toString(), "KESTRUNE");
    for (const char* absent : { "presetName", "presetDirty", "presetManaged" })
        EXPECT_FALSE(tree.hasProperty(absent)) << absent;
    // The sample attributes are present even though this document loads no samples, so they are
    // written even when empty.
    for (const char* present : { "sample1", "library1", "relative1", "sample2", "library2", "relative2" })
        EXPECT_TRUE(tree.hasProperty(present)) << present;
    EXPECT_EQ(tree.getNumChildren(), 119);
}
} // namespace
