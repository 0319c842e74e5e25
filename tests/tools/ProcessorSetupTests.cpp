// The built-in processor as the command line configures it: preset, samples, --set values.
#include "support/Fixtures.h"
#include "tools/demo/DemoMaterial.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/RenderError.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::render;
using kestrune::test::TempFolder;

// Each test gets a fresh temporary folder with the demo tone written before it runs; configure
// builds the command line's processor with a presets folder that is never created.
class ProcessorSetup : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(kestrune::demo::writeTone(tone)); }

    std::unique_ptr<KestruneProcessor> configure(const RenderOptions& options)
    {
        return createConfiguredProcessor(options, temp.file("presets"));
    }

    // getRawParameterValue holds the parameter's plain value in its own units, not the 0 to 1
    // value the host sees.
    static float plain(KestruneProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue(id)->load();
    }

    TempFolder temp;
    // tone is built from temp, so temp must stay declared above it: members are initialised in
    // declaration order.
    juce::File tone = temp.file("tone.wav");
};

TEST_F(ProcessorSetup, ASampleBringsItsLoopAndRootKeyAndSettingsComeAfterIt)
{
    RenderOptions options;
    options.samples[0] = tone;
    options.samples[1] = tone;
    // Settings are applied after the samples, so 2root=60 replaces the root key the tone's
    // metadata brings to layer 2.
    options.settings = { { "2root", 60.0, "--set 2root=60" }, { "1keylo", 40.4, "--set 1keylo=40.4" } };
    const auto processor = configure(options);

    ASSERT_NE(processor->getSample(0), nullptr);
    EXPECT_EQ(plain(*processor, "1loop"), 1.0f);
    EXPECT_FLOAT_EQ(plain(*processor, "1start"), 0.25f);
    EXPECT_FLOAT_EQ(plain(*processor, "1end"), 0.75f);
    EXPECT_EQ(plain(*processor, "1root"), static_cast<float>(kestrune::demo::toneRootKey));
    EXPECT_EQ(plain(*processor, "2root"), 60.0f);    // the setting wins over the file
    EXPECT_EQ(plain(*processor, "1keylo"), 40.0f);   // stepped parameters snap
    // The built-in processor never writes into the user's preset folder, nor into its own.
    EXPECT_FALSE(temp.file("presets").exists());
}

TEST_F(ProcessorSetup, APresetIsRestoredBeforeTheSamplesAreLoaded)
{
    const auto preset = temp.file("sound.kestrune");
    {
        KestruneProcessor author(temp.file("libraries.xml"), temp.file("author-presets"));
        // convertTo0to1 turns the plain values 5 and 1000 into the normalised ones
        // setValueNotifyingHost expects.
        author.parameters.getParameter("1tune")->setValueNotifyingHost(author.parameters.getParameter("1tune")->convertTo0to1(5.0f));
        author.parameters.getParameter("2cutoff")->setValueNotifyingHost(author.parameters.getParameter("2cutoff")->convertTo0to1(1000.0f));
        juce::MemoryBlock state;
        author.getStateInformation(state);
        ASSERT_TRUE(preset.replaceWithData(state.getData(), state.getSize()));
    }

    RenderOptions options;
    options.preset = preset;
    options.samples[0] = tone;
    const auto processor = configure(options);
    EXPECT_EQ(plain(*processor, "1tune"), 5.0f);
    // A tolerance, because 1000 passes through the normalised form and back.
    EXPECT_NEAR(plain(*processor, "2cutoff"), 1000.0f, 0.01f);
    EXPECT_EQ(plain(*processor, "1loop"), 1.0f);   // from the sample loaded after the preset
}

TEST_F(ProcessorSetup, SettingsAreCheckedAgainstTheParameterRanges)
{
    KestruneProcessor processor(temp.file("libraries.xml"), temp.file("presets"));
    // 20000 is the top of the 1cutoff range, so it resolves to the normalised value 1.
    const auto resolved = resolveSetting(processor, { "1cutoff", 20000.0, "--set 1cutoff=20000" });
    EXPECT_EQ(resolved.parameter->paramID, "1cutoff");
    EXPECT_EQ(resolved.normalised, 1.0f);
    EXPECT_EQ(resolveSetting(processor, { "playbackQuality", 1.0, "" }).normalised, 1.0f);
    EXPECT_EQ(resolveSetting(processor, { "1mute", 0.0, "" }).normalised, 0.0f);

    // The ends as written on screen are in, whatever their binary rounding.
    EXPECT_EQ(resolveSetting(processor, { "1attack", 0.001, "" }).normalised, 0.0f);
    EXPECT_EQ(resolveSetting(processor, { "1plforate", 0.05, "" }).normalised, 0.0f);

    // Values just past an end of the range, 2 for 1mute, the prefix 3 and a name with no number in
    // front each throw RenderError.
    EXPECT_THROW(resolveSetting(processor, { "1cutoff", 20000.5, "--set 1cutoff=20000.5" }), RenderError);
    EXPECT_THROW(resolveSetting(processor, { "1attack", 0.00099, "--set 1attack=0.00099" }), RenderError);
    EXPECT_THROW(resolveSetting(processor, { "1mute", 2.0, "--set 1mute=2" }), RenderError);
    EXPECT_THROW(resolveSetting(processor, { "3tune", 0.0, "--set 3tune=0" }), RenderError);
    EXPECT_THROW(resolveSetting(processor, { "tune", 0.0, "--set tune=0" }), RenderError);
}
} // namespace

namespace
{
// Renders through a plug-in binary get their settings through the state: every value must come
// back exactly as it was set, or the two renders would differ.
TEST_F(ProcessorSetup, TheStateCarriesEverySetValueExactly)
{
    KestruneProcessor source(temp.file("libraries.xml"), temp.file("presets"));
    // A fixed seed makes the twenty rounds of random values the same on every run.
    juce::Random random(42);
    for (int round = 0; round < 20; ++round)
    {
        for (auto* parameter : source.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const auto& range = ranged->getNormalisableRange();
            // A plain value drawn anywhere in the parameter's range, resolved as --set would do
            // it, so stepped parameters snap as on the command line.
            const double value = range.start + random.nextDouble() * (range.end - range.start);
            const auto resolved = resolveSetting(source, { ranged->paramID, value, "--set" });
            resolved.parameter->setValueNotifyingHost(resolved.normalised);
        }

        juce::MemoryBlock state;
        source.getStateInformation(state);
        KestruneProcessor restored(temp.file("libraries.xml"), temp.file("presets"));
        // A second processor takes only the saved state; each raw value must then match the source
        // bit for bit.
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

        for (auto* parameter : source.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID;
            EXPECT_EQ(source.parameters.getRawParameterValue(id)->load(), restored.parameters.getRawParameterValue(id)->load())
                << id;
        }
    }
}
} // namespace
