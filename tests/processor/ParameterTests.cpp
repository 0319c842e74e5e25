/*
 * Checks the processor's parameter list against the layout a host sees: 119 parameters, two
 * 56-entry layer blocks whose ids start with "1" and "2", the playbackQuality choice at index 112,
 * then six switches. A table spot-checks names, ranges, steps and defaults. Other tests cover the
 * layer accessors param and setParam: how they map a layer index and a bare name to a parameter,
 * how they snap and clamp values, and which calls reach listeners as value changes or as gestures.
 * The last test builds the LV2 form and checks that it keeps the same order, accessors and saved
 * document. Each test builds its own ProcessorFixture, so no state passes from one test to the
 * next.
 */
#include "support/ProcessorFixture.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using kestrune::test::ProcessorFixture;

// One row of the table; an interval of 0 means a continuous range with no snapping, as in JUCE's
// NormalisableRange.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    // minimum and maximum are checked against range.start and range.end, and defaultValue against
    // get() on a newly built processor.
    float minimum, maximum, interval, defaultValue;
};

// Rows of the host-visible list, spot-checked at each kind of entry and at the boundaries
// between the blocks.
const ExpectedParameter expectedParameters[] = {
    { "1root", "1 Root", 0, 127, 1, 60 },
    { "1loop", "1 Loop", 0, 1, 1, 0 },
    { "1end", "1 Loop end", 0, 1, 0, 1 },
    { "1release", "1 Release", 0.005f, 10, 0, 0.3f },
    { "1level", "1 Level", 0, 1, 0, 0.7f },
    { "1pan", "1 Pan", -1, 1, 0, 0 },
    { "1vello", "1 Low velocity", 1, 127, 1, 1 },
    { "1tune", "1 Tune", -24, 24, 0.01f, 0 },
    { "1keytrack", "1 Keyboard tracking", 0, 200, 1, 100 },
    { "1poly", "1 Polyphony", 1, 32, 1, 16 },
    { "1crossfade", "1 Loop crossfade", 0, 2000, 1, 0 },
    { "1loopmode", "1 Loop direction", 0, 2, 1, 0 },
    { "1filter", "1 Filter mode", 0, 3, 1, 0 },
    { "1cutoff", "1 Cutoff", 20, 20000, 0, 18000 },
    { "1ampdepth", "1 Amp envelope depth", 0, 1, 0, 1 },
    { "1pitchattack", "1 pitch attack", 0.001f, 5, 0, 0.01f },
    { "1pitchdepth", "1 pitch depth", -48, 48, 0, 0 },
    { "1filtervelo", "1 filter velocity", 0, 1, 0, 0 },
    { "1filterdepth", "1 filter depth", -8, 8, 0, 0 },
    { "1plforate", "1 p LFO rate", 0.05f, 20, 0, 1 },
    { "1plfodepth", "1 p LFO depth", 0, 24, 0, 0 },
    { "1flfodepth", "1 f LFO depth", 0, 8, 0, 0 },
    { "2alfokey", "2 a LFO key tracking", -2, 2, 0, 0 },
    { "2alfowheel", "2 a LFO wheel", 0, 1, 0, 0 },
    { "2cutoff", "2 Cutoff", 20, 20000, 0, 18000 },
};

TEST(Parameters, HostOrderIdentifiersAndNames)
{
    ProcessorFixture f;
    const auto& list = f.processor->getParameters();
    // 119 = 2 × 56 layer entries + 1 choice + 6 switches.
    ASSERT_EQ(list.size(), 119);

    // Both layer blocks, then the global choice, then the switches in their fixed order.
    const char* tail[] = { "playbackQuality", "1mute", "2mute", "1reverse", "1exitloop", "2reverse", "2exitloop" };
    const char* tailNames[] = { "Playback quality", "1 Mute", "2 Mute", "1 Reverse playback",
                                "1 Exit loop on release", "2 Reverse playback", "2 Exit loop on release" };
    // The tail starts at 112: for example, i = 3 checks that list[115] is "1reverse".
    for (int i = 0; i < 7; ++i)
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(list[112 + i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->paramID, tail[i]);
        EXPECT_EQ(p->getName(100), tailNames[i]);
    }

    auto idAt = [&](int index) { return dynamic_cast<juce::AudioProcessorParameterWithID*>(list[index])->paramID; };
    EXPECT_EQ(idAt(0), "1root");
    EXPECT_EQ(idAt(55), "1alfowheel");
    EXPECT_EQ(idAt(56), "2root");
    EXPECT_EQ(idAt(111), "2alfowheel");
    // The two blocks mirror each other: with the one-character layer prefix removed, entries i and
    // 56 + i match, so "1root" and "2root" both give "root".
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(idAt(i).substring(1), idAt(56 + i).substring(1)) << i;

    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(list[112])->choices,
              juce::StringArray({ "Fast", "High quality" }));
    for (int i = 113; i < 119; ++i)
        EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(list[i]), nullptr);
    // All 112 layer entries are floats, including integral ones such as root and poly, which get
    // whole steps from an interval of 1.
    for (int i = 0; i < 112; ++i)
        EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(list[i]), nullptr) << i;
}

TEST(Parameters, RangesStepsAndDefaults)
{
    ProcessorFixture f;
    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE(expected.id);
        // Parameters are looked up by their full prefixed id through the processor's parameters
        // member, not by index.
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(f.processor->parameters.getParameter(expected.id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), expected.name);
        EXPECT_EQ(p->getParameterID(), expected.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ(p->range.start, expected.minimum);
        EXPECT_FLOAT_EQ(p->range.end, expected.maximum);
        EXPECT_FLOAT_EQ(p->range.interval, expected.interval);
        EXPECT_FLOAT_EQ(p->range.skew, 1.0f);
        EXPECT_FALSE(p->range.symmetricSkew);
        // get() returns the plain value rather than the normalised one, so a fresh processor shows
        // the default in the parameter's own units.
        EXPECT_NEAR(p->get(), expected.defaultValue, 1e-6f);
    }
}

TEST(Parameters, LayerMapsAndAccessors)
{
    ProcessorFixture f;
    auto& processor = *f.processor;

    // An unknown name reads as 0 and does not fail.
    EXPECT_EQ(processor.param(0, "nosuch"), 0.0f);
    EXPECT_EQ(processor.param(0, "mute"), 0.0f);
    // setValueNotifyingHost takes a normalised value, so 7.5 semitones is converted into the 0..1
    // range of "2tune" first.
    processor.parameters.getParameter("2tune")->setValueNotifyingHost(
        processor.parameters.getParameter("2tune")->convertTo0to1(7.5f));
    // The value shows up only under layer index 1, so index 1 maps to the "2" prefix and index 0
    // to "1".
    EXPECT_FLOAT_EQ(processor.param(1, "tune"), 7.5f);
    EXPECT_FLOAT_EQ(processor.param(0, "tune"), 0.0f);
    EXPECT_FLOAT_EQ(processor.param(1, "exitloop"), 0.0f);
}

// The layer index and bare name passed to setParam, the value given, the full id it should land
// in, and the plain value expected there.
struct SetParamCase
{
    int layer;
    const char* name;
    float value;
    const char* id;
    float stored;
};

// setParam clamps to the range and snaps to its interval. keylo 40.4 becomes 40 and 40.6 becomes
// 41 (step 1). tune 3.456 becomes 3.46 (step 0.01). cutoff 50000 is clamped to 20000, and poly 0
// is raised to its minimum of 1. Continuous start keeps 0.3333, and loopmode 1.7 becomes 2.
TEST(Parameters, SetParamSnapsToStepAndClampsToRange)
{
    const SetParamCase cases[] = {
        { 0, "keylo", 40.4f, "1keylo", 40.0f },
        { 0, "keylo", 40.6f, "1keylo", 41.0f },
        { 1, "tune", 3.456f, "2tune", 3.46f },
        { 0, "cutoff", 50000.0f, "1cutoff", 20000.0f },
        { 1, "poly", 0.0f, "2poly", 1.0f },
        { 0, "start", 0.3333f, "1start", 0.3333f },
        { 1, "loopmode", 1.7f, "2loopmode", 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // A fresh fixture for each case, so one case's value cannot affect the next.
        ProcessorFixture f;
        f.processor->setParam(c.layer, c.name, c.value);
        // getRawParameterValue holds the plain value, which is what the stored column is given in.
        EXPECT_NEAR(f.processor->parameters.getRawParameterValue(c.id)->load(), c.stored, 1e-4f);
    }
}

// Counts every listener callback, so a test can tell value changes from gesture begins and ends.
class RecordingListener : public juce::AudioProcessorListener
{
public:
    int valueChanges = 0, gestureBegins = 0, gestureEnds = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestureEnds; }
};

TEST(Parameters, HostNotificationsAndGestures)
{
    ProcessorFixture f;
    RecordingListener listener;
    f.processor->addListener(&listener);

    // Neither an unknown name nor layer index 2 reaches a parameter, so no notification is sent.
    f.processor->setParam(0, "nosuch", 1.0f);
    f.processor->setParam(2, "tune", 1.0f);
    EXPECT_EQ(listener.valueChanges, 0);

    f.processor->setParam(0, "tune", 1.0f);
    // A valid setParam sends exactly one value change and no gesture.
    EXPECT_EQ(listener.valueChanges, 1);
    EXPECT_EQ(listener.gestureBegins, 0);

    EXPECT_FALSE(f.processor->isHighQuality());
    f.processor->setHighQuality(true);
    EXPECT_TRUE(f.processor->isHighQuality());
    // setHighQuality wraps its change in one begin and one end gesture.
    EXPECT_EQ(listener.gestureBegins, 1);
    EXPECT_EQ(listener.gestureEnds, 1);
    f.processor->setHighQuality(false);
    EXPECT_FALSE(f.processor->isHighQuality());

    // The listener is destroyed before the fixture, so it is removed while both still exist.
    f.processor->removeListener(&listener);
}
} // namespace

// Made for JUCE's LV2 client, the processor holds its parameters under their LV2 symbols (valid,
// distinct, stable) and is otherwise the same instrument: the same accessors, the same document.
TEST(Lv2Form, HoldsEachParameterUnderItsSymbolAndKeepsTheDocument)
{
    // The layer prefix digit becomes "layerN_" and an id with no layer prefix keeps its name:
    // "1tune" becomes "layer1_tune" and "playbackQuality" stays the same.
    struct SymbolCase
    {
        const char* id;
        const char* symbol;
    };
    for (const auto& c : { SymbolCase { "1tune", "layer1_tune" }, SymbolCase { "2alfowheel", "layer2_alfowheel" },
                           SymbolCase { "1mute", "layer1_mute" }, SymbolCase { "playbackQuality", "playbackQuality" } })
        EXPECT_EQ(KestruneProcessor::lv2Symbol(c.id), c.symbol);

    kestrune::test::TempFolder temp;
    // The wrapper type is read when the next processor is built, so it is set just before
    // makeProcessor and reset before the plain fixture at the next step; otherwise both would take
    // the LV2 form.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    const auto lv2 = ProcessorFixture::makeProcessor(temp);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ProcessorFixture plain;

    const auto& lv2Parameters = lv2->getParameters();
    const auto& plainParameters = plain.processor->getParameters();
    ASSERT_EQ(lv2Parameters.size(), plainParameters.size());
    std::set<juce::String> symbols;
    // At each index, the LV2 parameter's id is the symbol of the plain id, so the order is the
    // same. Each symbol starts with a letter and uses only letters, digits and underscores.
    // parameter(id) on the LV2 form takes the product id and finds the parameter held under the
    // symbol.
    for (int i = 0; i < lv2Parameters.size(); ++i)
    {
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*plainParameters[i]).paramID;
        const auto& symbol = dynamic_cast<juce::AudioProcessorParameterWithID&>(*lv2Parameters[i]).paramID;
        EXPECT_EQ(symbol, KestruneProcessor::lv2Symbol(id));
        EXPECT_TRUE(juce::CharacterFunctions::isLetter(symbol[0])) << symbol;
        EXPECT_TRUE(symbol.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")) << symbol;
        EXPECT_EQ(lv2->parameter(id), lv2Parameters[i]);
        symbols.insert(symbol);
    }
    // 119 distinct entries in the set shows that no two symbols collide.
    EXPECT_EQ(symbols.size(), 119u);

    // The same accessor calls, including the bare-name setParam and param, act alike on both
    // forms.
    for (auto* processor : { lv2.get(), plain.processor.get() })
    {
        processor->setParam(1, "tune", 5.0f);
        processor->setParam(0, "mute", 1.0f);
        processor->setHighQuality(true);
        EXPECT_EQ(processor->param(1, "tune"), 5.0f);
        EXPECT_EQ(processor->param(0, "mute"), 1.0f);
        EXPECT_TRUE(processor->isHighQuality());
    }
    const auto document = kestrune::test::saveState(*plain.processor);
    // Both forms save equal documents after the same changes.
    EXPECT_TRUE(kestrune::test::saveState(*lv2) == document);

    // Each restores the other's document.
    lv2->setParam(1, "tune", -3.0f);
    // Tune is moved to -3 first, so reading 5 afterwards shows that the plain form's document was
    // actually applied, and saving again gives the document back.
    kestrune::test::restoreHostState(*lv2, document);
    EXPECT_EQ(lv2->param(1, "tune"), 5.0f);
    EXPECT_TRUE(kestrune::test::saveState(*lv2) == document);
}
