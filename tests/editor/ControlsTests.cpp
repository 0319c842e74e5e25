/*
 * Tests the editor's control helpers: per-parameter value-to-text and text-to-value conversion,
 * slider set-up and binding to one layer's parameters, loop-mode click cycling, Tab navigation
 * between the mapping boxes and the upkeep of the sample position boxes. Small builders make
 * sample records of a given length, silent WAV files loaded into a layer, and MappingRow, one
 * component holding the fourteen mapping controls. Tests that open value editors need an X display
 * and are skipped without one. OpenRow puts the row on the desktop and pumps the message loop, so
 * Tab steps that are posted for later get to run.
 */
#include "editor/Controls.h"
#include "editor/KestruneTheme.h"
#include "support/ComponentTesting.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace kestrune::controls;
using kestrune::test::ProcessorFixture;

// The test strings hold UTF-8 byte escapes, so they are decoded explicitly as UTF-8 rather than
// converted byte by byte.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// A sample record of the given length, for the text tables; -1 stands for "no sample".
std::unique_ptr<kestrune::Sample> sampleOfLength(int frames)
{
    // A negative length gives no record at all; a length of 0 still gives a record, only with zero
    // frames.
    if (frames < 0)
        return nullptr;
    auto sample = std::make_unique<kestrune::Sample>();
    // Only the frame count matters to the text functions, so a single channel is enough.
    sample->audio.setSize(1, frames);
    return sample;
}

juce::Range<double> rangeOf(const KestruneProcessor& processor, const char* name)
{
    // Layer index 0 uses IDs prefixed with "1"; the result of getParameter is dereferenced, so the
    // name must be a real parameter.
    const auto& range = processor.parameters.getParameter(juce::String("1") + name)->getNormalisableRange();
    return { range.start, range.end };
}

// Writes a silent mono WAV of `frames` frames and loads it into `layer`.
void loadSilence(ProcessorFixture& f, int layer, int frames, const char* fileName)
{
    const auto file = f.temp.file(fileName);
    ASSERT_TRUE(kestrune::test::writeAudioFile(file, 1, frames, 44100.0, [](int, int) { return 0.0f; }));
    // As a fatal assertion inside a void helper, a failure here returns only from this helper; the
    // calling test goes on running.
    ASSERT_TRUE(f.processor->loadSample(layer, file, false));
}

juce::Label* valueBoxOf(juce::Slider& slider)
{
    // The slider's value box is taken to be its first Label child; returns nullptr if it has none.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return box;
    return nullptr;
}

// The fourteen mapping boxes on one component, as the editor lays them out, bound to layer 1.
struct MappingRow : juce::Component
{
    explicit MappingRow(KestruneProcessor& processor)
    {
        // Each slider is 70 px wide at a 76 px pitch, so box 13 spans x = 988 to 1058, inside the
        // 1100 px width.
        setBounds(0, 0, 1100, 60);
        for (int k = 0; k < 14; ++k)
        {
            auto& control = mapping[(size_t) k];
            // Every box is set up as compact, with its label and parameter name taken from
            // mappingSpecs at the same index.
            setUp(control, mappingSpecs[k].label, mappingSpecs[k].name, true, theme, *this);
            control.slider.setBounds(k * 76, 0, 70, 40);
            // Bound to layer index 0, whose parameter IDs start with "1".
            bind(control, processor, 0);
        }
    }

    // The index is not checked; k must be 0 to 13.
    KestruneControl& operator[](int k) { return mapping[(size_t) k]; }

    // Declared before mapping, so the theme is destroyed after the controls that were set up with
    // it.
    KestruneTheme theme;
    MappingControls mapping;
};

//==============================================================================
struct ShownCase
{
    const char* name;
    double value;
    int frames;   // the layer's sample length; -1: no sample
    const char* expected;
};

TEST(ValueTexts, ShownInEachFormat)
{
    // Worked cases: pan rounds to two decimals and drops the minus sign when the result is zero
    // (-0.004 gives 0.00, -0.006 gives -0.01); cutoff shows whole Hz below 1000 (999.6 gives
    // 1000Hz) and one decimal in kHz from 1000 on; level 0.5 gives -6.0dB; root 61.9 gives C#3 and
    // filter 2.7 gives HIGH, so those are truncated. Position parameters without a sample show
    // placeholder text; with 100003 frames, start 0.5 gives 50001 and values outside 0 to 1 clamp
    // to 0 or the length.
    const ShownCase cases[] = {
        { "tune", 1.5, -1, "1.50" },
        { "tune", -12.5, -1, "-12.50" },
        { "pan", -0.004, -1, "0.00" },
        { "pan", 0.004, -1, "0.00" },
        { "pan", -0.006, -1, "-0.01" },
        { "attack", 5.0, -1, "5.00" },
        { "reso", 0.0, -1, "0.00" },
        { "vello", 64.4, -1, "64" },
        { "keytrack", 99.5, -1, "100" },
        { "poly", 16.0, -1, "16" },
        { "crossfade", 2000.0, -1, "2000" },
        { "cutoff", 440.0, -1, "440Hz" },
        { "cutoff", 20.0, -1, "20Hz" },
        { "cutoff", 999.6, -1, "1000Hz" },
        { "cutoff", 1000.0, -1, "1.0kHz" },
        { "cutoff", 1500.0, -1, "1.5kHz" },
        { "cutoff", 20000.0, -1, "20.0kHz" },
        { "level", 0.0, -1, "\xe2\x88\x92\xe2\x88\x9e dB" },
        { "level", 1.0, -1, "0.0dB" },
        { "level", 0.5, -1, "-6.0dB" },
        { "level", 1.0e-6, -1, "-100.0dB" },
        { "root", 60.0, -1, "C3" },
        { "root", 61.9, -1, "C#3" },
        { "keylo", 0.0, -1, "C-2" },
        { "keylo", 11.0, -1, "B-2" },
        { "keyhi", 120.0, -1, "C8" },
        { "keyhi", 127.0, -1, "G8" },
        { "filter", 0.0, -1, "OFF" },
        { "filter", 1.0, -1, "LOW" },
        { "filter", 2.7, -1, "HIGH" },
        { "filter", 3.0, -1, "BAND" },
        { "loopmode", 0.0, -1, "FORWARD" },
        { "loopmode", 1.9, -1, "ALTERNATE" },
        { "loopmode", 2.0, -1, "REVERSE" },
        { "playstart", 0.5, -1, "\xe2\x80\x94" },
        { "end", 1.0, -1, "\xe2\x80\x94" },
        { "playend", 1.0, 0, "0" },
        { "start", 0.5, 100003, "50001" },
        { "playend", 1.0, 100003, "100003" },
        { "playstart", -0.25, 100003, "0" },
        { "end", 1.5, 100003, "100003" },
    };
    for (const auto& c : cases)
    {
        const auto sample = sampleOfLength(c.frames);
        EXPECT_EQ(shownText(c.name, c.value, sample.get()), utf8(c.expected)) << c.name << " " << c.value;
    }
}

struct TypedCase
{
    const char* name;
    const char* text;
    double expected;
};

TEST(ValueTexts, TypedInEachFormatAndBadInput)
{
    ProcessorFixture f;
    // Ten thousand nines overflow to infinity and clamp to the tune maximum; the long fraction
    // underflows to zero.
    const std::string longNumber(10000, '9');
    const std::string longFraction = "0." + std::string(9997, '0') + "1";
    // Worked cases: the leading number is read and the rest ignored ("  -3.25 st", "5e", "12 34 5"
    // gives 12); unreadable text, nan and inf give 0 for tune; overflow clamps to the range ends;
    // attack 9 clamps to 5 and pan -3 to -1. A k suffix multiplies cutoff by 1000, and unreadable
    // cutoff text gives 20. Level is typed in dB: -6 gives 10^-0.3, -100 and below give 0, and
    // unreadable text or anything above 0 dB gives 1. Note names ignore case and surrounding
    // spaces, while the filter and loop names reject a trailing space or extra characters.
    const TypedCase cases[] = {
        { "tune", "1.5", 1.5 },
        { "tune", "  -3.25 st", -3.25 },
        { "tune", "+2", 2.0 },
        { "tune", ".5", 0.5 },
        { "tune", "1e+1", 10.0 },
        { "tune", "5e", 5.0 },
        { "tune", "abc", 0.0 },
        { "tune", "", 0.0 },
        { "tune", "   ", 0.0 },
        { "tune", "-0", 0.0 },
        { "tune", "1e400", 24.0 },
        { "tune", "-1e400", -24.0 },
        { "tune", "1e-400", 0.0 },
        { "tune", "nan", 0.0 },
        { "tune", "inf", 0.0 },
        { "tune", longNumber.c_str(), 24.0 },
        { "tune", longFraction.c_str(), 0.0 },
        { "tune", "\xd9\xa1\xd9\xa2\xd9\xa3", 0.0 },   // Arabic-Indic 123
        { "tune", "1,2,3", 1.0 },
        { "tune", ",123", 0.0 },
        { "tune", "12 34 5", 12.0 },
        { "attack", "9", 5.0 },
        { "pan", "-3", -1.0 },
        { "crossfade", "1234", 1234.0 },
        { "cutoff", "2k", 2000.0 },
        { "cutoff", "2 kHz", 2000.0 },
        { "cutoff", "2000", 2000.0 },
        { "cutoff", " 1,5K ", 1500.0 },
        { "cutoff", "440 Hz", 440.0 },
        { "cutoff", "abc", 20.0 },
        { "cutoff", "1e400", 20000.0 },
        { "cutoff", "-1e400", 20.0 },
        { "level", "-inf", 0.0 },
        { "level", "INF dB", 0.0 },
        { "level", "\xe2\x88\x9e", 0.0 },
        { "level", "\xe2\x88\x92\xe2\x88\x9e dB", 0.0 },
        { "level", "-6", std::pow(10.0, -0.3) },
        { "level", " -6,0dB", std::pow(10.0, -0.3) },
        { "level", "-120", 0.0 },
        { "level", "-100", 0.0 },
        { "level", "abc", 1.0 },
        { "level", "nan", 1.0 },
        { "level", "6", 1.0 },
        { "level", "1e400", 1.0 },
        { "level", "-1e400", 0.0 },
        { "root", "C3", 60.0 },
        { "root", " c#3 ", 61.0 },
        { "keylo", "C-2", 0.0 },
        { "keyhi", "g8", 127.0 },
        { "root", "64", 64.0 },
        { "root", "C9", 0.0 },
        { "root", "1e400", 127.0 },
        { "filter", "low", 1.0 },
        { "filter", "HIGH", 2.0 },
        { "filter", "Band", 3.0 },
        { "filter", "LOW ", 0.0 },
        { "filter", "3", 0.0 },
        { "loopmode", "alternate", 1.0 },
        { "loopmode", "REVERSE", 2.0 },
        { "loopmode", "reverse!", 0.0 },
    };
    for (const auto& c : cases)
    {
        // No sample is passed and the current value is 0.5; the range is the layer's real
        // parameter range.
        const double value = typedValue(c.name, utf8(c.text), nullptr, 0.5, rangeOf(*f.processor, c.name));
        EXPECT_NEAR(value, c.expected, 1.0e-12) << c.name << " \"" << utf8(c.text).substring(0, 40) << "\"";
        // EXPECT_NEAR treats -0.0 as equal to 0.0, so the sign bit is checked separately; typing
        // "-0" must give +0.
        if (c.expected >= 0.0)
        {
            EXPECT_FALSE(std::signbit(value)) << c.name << " \"" << utf8(c.text).substring(0, 40) << "\"";   // no -0
        }
    }
}

struct FrameCase
{
    int frames;         // -1: no sample
    const char* text;
    const char* shown;  // what the box shows afterwards; null: it kept its value
};

TEST(ValueTexts, TypedFrameIndices)
{
    const std::string longNumber(10000, '7');
    // Frame indices accept commas and spaces as digit separators (",123" gives 123, "12 34 5"
    // gives 12345) and clamp to the length (200000 gives 100000). Signs, decimals, exponents, nan,
    // blank text and non-ASCII digits are rejected and the current value is kept. With zero frames
    // every number gives 0; with no sample nothing is accepted.
    const FrameCase cases[] = {
        { 100000, "1,234", "1234" },
        { 100000, "1 234", "1234" },
        { 100000, " 1234 ", "1234" },
        { 100000, "1,2,3", "123" },
        { 100000, ",123", "123" },
        { 100000, "12 34 5", "12345" },
        { 100000, "0", "0" },
        { 100000, "200000", "100000" },
        { 100000, longNumber.c_str(), "100000" },
        { 100000, "abc", nullptr },
        { 100000, "-5", nullptr },
        { 100000, "+5", nullptr },
        { 100000, "-0", nullptr },
        { 100000, "12.5", nullptr },
        { 100000, "1e400", nullptr },
        { 100000, "nan", nullptr },
        { 100000, "", nullptr },
        { 100000, "  ", nullptr },
        { 100000, "\xd9\xa1\xd9\xa2\xd9\xa3", nullptr },
        { 100000, "\xef\xbc\x91", nullptr },   // a full-width 1
        { 0, "100", "0" },
        { 0, "abc", nullptr },
        { -1, "100", nullptr },
    };
    // With a sample and a 0 to 1 range, the typed frame comes back as a normalised position;
    // rejected text must return 0.3 exactly.
    const double current = 0.3;
    for (const auto& c : cases)
    {
        const auto sample = sampleOfLength(c.frames);
        const double value = typedValue("playstart", utf8(c.text), sample.get(), current, { 0.0, 1.0 });
        if (c.shown == nullptr)
            EXPECT_EQ(value, current) << c.frames << " \"" << utf8(c.text).substring(0, 40) << "\"";
        else
            EXPECT_EQ(shownText("playstart", value, sample.get()), c.shown) << c.frames << " \"" << utf8(c.text).substring(0, 40) << "\"";
    }
}

TEST(ValueTexts, EveryFrameOfAnOddLengthComesBackAsTyped)
{
    ProcessorFixture f;
    loadSilence(f, 0, 100003, "odd.wav");
    const auto sample = f.processor->getSample(0);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->audio.getNumSamples(), 100003);

    // The bound is inclusive, so 100004 indices are checked, from 0 through the length itself;
    // with an odd length most fractions frame / 100003 are not exact in binary.
    for (int frame = 0; frame <= 100003; ++frame)
    {
        const auto text = juce::String(frame);
        // The end value must survive float storage and must then format back to exactly the digits
        // that were typed.
        const double value = typedValue("end", text, sample.get(), 0.0, { 0.0, 1.0 });
        ASSERT_EQ((double) (float) value, value) << frame;   // the parameter keeps it unchanged
        ASSERT_EQ(shownText("end", value, sample.get()), text) << frame;
    }
}

//==============================================================================
struct SetUpCase
{
    const char* label;
    const char* name;
    bool compact;
    juce::Slider::SliderStyle style;
    int boxWidth, boxHeight;
    bool editable, cycles;
    const char* tooltip;
    // Pointers to theme colour getters, called on the test's theme as (theme.*c.fill)().
    juce::Colour (KestruneTheme::*fill)() const;
    juce::Colour (KestruneTheme::*caption)() const;
    float captionHeight;
};

TEST(Controls, SetUpMakesValueBoxesAndKnobs)
{
    // Compact controls become vertical bar sliders with 70 x 22 boxes; loop mode is not editable
    // and cycles on click instead. The non-compact cutoff becomes a rotary knob with a 52 x 16
    // box, no tooltip and an 11 px caption rather than 10.5. The key controls use their own colour
    // for the caption, the others the muted text colour.
    const SetUpCase cases[] = {
        { "ROOT", "root", true, juce::Slider::LinearBarVertical, 70, 22, true, false,
          "ROOT \xe2\x80\x94 drag to adjust, double-click to type", &KestruneTheme::rootKey, &KestruneTheme::rootKey, 10.5f },
        { "LOW KEY", "keylo", true, juce::Slider::LinearBarVertical, 70, 22, true, false,
          "LOW KEY \xe2\x80\x94 drag to adjust, double-click to type", &KestruneTheme::lowKey, &KestruneTheme::lowKey, 10.5f },
        { "HIGH KEY", "keyhi", true, juce::Slider::LinearBarVertical, 70, 22, true, false,
          "HIGH KEY \xe2\x80\x94 drag to adjust, double-click to type", &KestruneTheme::highKey, &KestruneTheme::highKey, 10.5f },
        { "SAMPLE START", "playstart", true, juce::Slider::LinearBarVertical, 70, 22, true, false,
          "SAMPLE START \xe2\x80\x94 drag to adjust, double-click to type", &KestruneTheme::accent, &KestruneTheme::mutedText, 10.5f },
        { "LOOP MODE", "loopmode", true, juce::Slider::LinearBarVertical, 70, 22, false, true,
          "Click to cycle loop mode; forward and reverse are relative to playback direction", &KestruneTheme::accent,
          &KestruneTheme::mutedText, 10.5f },
        { "CUTOFF HZ", "cutoff", false, juce::Slider::RotaryHorizontalVerticalDrag, 52, 16, true, false, "",
          &KestruneTheme::accent, &KestruneTheme::mutedText, 11.0f },
    };
    const KestruneTheme theme;
    for (const auto& c : cases)
    {
        // A fresh parent per case, so the parent checks refer only to this case's control.
        juce::Component canvas;
        KestruneControl control;
        setUp(control, c.label, c.name, c.compact, theme, canvas);
        auto& slider = control.slider;
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(control.paramName, c.name);
        EXPECT_EQ(slider.getComponentID(), c.name);
        EXPECT_EQ(slider.getParentComponent(), &canvas);
        EXPECT_EQ(control.label.getParentComponent(), &canvas);
        EXPECT_TRUE(slider.isVisible() && control.label.isVisible());
        EXPECT_EQ(slider.getSliderStyle(), c.style);
        EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ(slider.getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ(slider.getTextBoxHeight(), c.boxHeight);
        EXPECT_EQ(slider.isTextBoxEditable(), c.editable);
        EXPECT_EQ(slider.cyclesOnClick, c.cycles);
        EXPECT_FALSE(slider.clickArmed);
        EXPECT_EQ(slider.getTooltip(), utf8(c.tooltip));
        // Snap-to-mouse is checked only on compact controls, and the drag sensitivity of 160 only
        // on compact controls that do not cycle.
        if (c.compact)
        {
            EXPECT_FALSE(slider.getSliderSnapsToMousePosition());
        }
        if (c.compact && ! c.cycles)
        {
            EXPECT_EQ(slider.getMouseDragSensitivity(), 160);
        }
        EXPECT_EQ(slider.findColour(juce::Slider::rotarySliderFillColourId), (theme.*c.fill)());
        // Outline and background are compared with fixed ARGB values rather than with theme
        // getters.
        EXPECT_EQ(slider.findColour(juce::Slider::rotarySliderOutlineColourId), juce::Colour(0xffc8b89c));
        EXPECT_EQ(slider.findColour(juce::Slider::backgroundColourId), juce::Colour(0xffd3c3a5));
        EXPECT_EQ(slider.findColour(juce::Slider::thumbColourId), theme.text());
        EXPECT_EQ(slider.findColour(juce::Slider::textBoxTextColourId), theme.text());
        EXPECT_EQ(slider.findColour(juce::Slider::textBoxBackgroundColourId).getAlpha(), 0);
        EXPECT_EQ(slider.findColour(juce::Slider::textBoxOutlineColourId).getAlpha(), 0);
        EXPECT_EQ(control.label.getText(), c.label);
        EXPECT_EQ(control.label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ(control.label.findColour(juce::Label::textColourId), (theme.*c.caption)());
        EXPECT_TRUE(control.label.getFont().isBold());
        EXPECT_FLOAT_EQ(control.label.getFont().getHeight(), c.captionHeight);
    }
}

TEST(Controls, BindingToTheSecondLayerMovesTheAttachment)
{
    ProcessorFixture f;
    juce::Component canvas;
    const KestruneTheme theme;
    KestruneControl tune;
    setUp(tune, "TUNE (ST)", "tune", true, theme, canvas);
    bind(tune, *f.processor, 0);
    EXPECT_FALSE(tune.slider.isDoubleClickReturnEnabled());   // the double-click opens the editor
    // Rebinding to layer index 1 must drop the attachment to index 0: later changes to index 0 no
    // longer reach the slider.
    bind(tune, *f.processor, 1);

    // A synchronous change on the slider writes only the second layer's tune; the first stays at
    // its default of 0.
    tune.slider.setValue(5.0, juce::sendNotificationSync);
    EXPECT_NEAR(f.processor->param(1, "tune"), 5.0f, 1.0e-4);
    EXPECT_FLOAT_EQ(f.processor->param(0, "tune"), 0.0f);

    f.processor->setParam(0, "tune", -3.0f);
    EXPECT_NEAR(tune.slider.getValue(), 5.0, 1.0e-4);
    f.processor->setParam(1, "tune", 7.25f);
    EXPECT_NEAR(tune.slider.getValue(), 7.25, 1.0e-4);
    // Text comes from the bound parameter's format, two decimals for tune, and the range -24 to 24
    // from the parameter.
    EXPECT_EQ(tune.slider.getTextFromValue(tune.slider.getValue()), "7.25");
    EXPECT_EQ(tune.slider.getMinimum(), -24.0);
    EXPECT_EQ(tune.slider.getMaximum(), 24.0);

    KestruneControl knob;
    setUp(knob, "ATTACK", "attack", false, theme, canvas);
    bind(knob, *f.processor, 1);
    // Knobs, unlike compact boxes, keep double-click-to-reset, with the parameter default as the
    // reset value (0.01 for attack).
    EXPECT_TRUE(knob.slider.isDoubleClickReturnEnabled());
    EXPECT_NEAR(knob.slider.getDoubleClickReturnValue(), 0.01, 1.0e-6);
}

TEST(Controls, CutoffKnobIsLogarithmicAndFilterKnobTurnsOffLowBandHigh)
{
    ProcessorFixture f;
    juce::Component canvas;
    const KestruneTheme theme;
    KestruneControl cutoff, mode;
    setUp(cutoff, "CUTOFF HZ", "cutoff", false, theme, canvas);
    setUp(mode, "MODE", "filter", false, theme, canvas);
    bind(cutoff, *f.processor, 0);
    bind(mode, *f.processor, 0);

    // Logarithmic mapping from 20 Hz to 20 kHz: half-way is the geometric mean, sqrt(20 * 20000) =
    // 632.456, and 200 Hz lies at log(10) / log(1000) = 1/3.
    EXPECT_NEAR(cutoff.slider.proportionOfLengthToValue(0.5), 632.456, 0.001);
    EXPECT_NEAR(cutoff.slider.proportionOfLengthToValue(1.0), 20000.0, 1.0e-9);
    EXPECT_NEAR(cutoff.slider.valueToProportionOfLength(200.0), 1.0 / 3.0, 1.0e-12);
    // The default value of 18000 must still hold after the slider takes the logarithmic range.
    EXPECT_NEAR(cutoff.slider.getValue(), 18000.0, 1.0e-3);   // the default survives the new range
    EXPECT_EQ(cutoff.slider.getTextFromValue(cutoff.slider.getValue()), "18.0kHz");

    const struct
    {
        double proportion, value;
    } modes[] = { { 0.0, 0.0 }, { 1.0 / 3.0, 1.0 }, { 2.0 / 3.0, 3.0 }, { 1.0, 2.0 } };
    std::vector<juce::String> turned;
    for (const auto& m : modes)
    {
        EXPECT_EQ(mode.slider.proportionOfLengthToValue(m.proportion), m.value);
        EXPECT_NEAR(mode.slider.valueToProportionOfLength(m.value), m.proportion, 1.0e-12);
        mode.slider.setValue(mode.slider.proportionOfLengthToValue(m.proportion), juce::sendNotificationSync);
        // The text is formatted from the processor's stored value, so this proves the turn reached
        // the parameter.
        turned.push_back(mode.slider.getTextFromValue(f.processor->param(0, "filter")));
    }
    EXPECT_EQ(turned, (std::vector<juce::String> { "OFF", "LOW", "BAND", "HIGH" }));
}

TEST(Controls, TypedTextReachesTheParameterOrLeavesItAlone)
{
    ProcessorFixture f;
    loadSilence(f, 0, 100000, "round.wav");
    MappingRow row(*f.processor);
    // Box 8 is the layer's playstart and box 5 its tune, as the parameter names used below show.
    auto* start = valueBoxOf(row[8].slider);
    auto* tune = valueBoxOf(row[5].slider);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(tune, nullptr);

    // Typed into the value box as the user would, committed by the box.
    const struct
    {
        const char* text;
        const char* shown;
    } steps[] = { { "1,234", "1234" }, { "abc", "1234" }, { "-5", "1234" }, { "1 234 5", "12345" },
                  { "1e400", "12345" }, { "200000", "100000" }, { "0", "0" } };
    for (const auto& step : steps)
    {
        start->setText(step.text, juce::sendNotificationSync);
        EXPECT_EQ(start->getText(), step.shown) << step.text;
        // Formatted from the stored parameter, so the box text and the value actually kept must
        // agree.
        EXPECT_EQ(shownText("playstart", f.processor->param(0, "playstart"), f.processor->getSample(0).get()), step.shown)
            << step.text;
    }

    // A number so large it is infinite lands on the end of the range, never on the parameter.
    tune->setText("1e400", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(f.processor->param(0, "tune"), 24.0f);
    // nan is rejected, and tune falls back to 0 as in the typed-value table.
    tune->setText("nan", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(f.processor->param(0, "tune"), 0.0f);
}

TEST(Controls, FramesTypedIntoTheBoxComeBackThroughTheParameter)
{
    ProcessorFixture f;
    loadSilence(f, 0, 100003, "odd.wav");
    MappingRow row(*f.processor);
    auto& end = row[11].slider;
    const auto sample = f.processor->getSample(0);

    // Steps down one frame at a time from the length to 99990, then 997 frames at a time, ending
    // at 290; frame 0 itself is not reached.
    for (int frame = 100003; frame >= 0; frame -= (frame > 99990 ? 1 : 997))
    {
        // Goes the full way: text to slider value, parameter, then text again, from the parameter
        // and from the slider.
        end.setValue(end.getValueFromText(juce::String(frame)), juce::sendNotificationSync);
        ASSERT_EQ(shownText("end", f.processor->param(0, "end"), sample.get()), juce::String(frame));
        ASSERT_EQ(end.getTextFromValue(end.getValue()), juce::String(frame));
    }
}

//==============================================================================
juce::Point<float> centre(juce::Component& component)
{
    return component.getLocalBounds().getCentre().toFloat();
}

// A press with the given buttons, perhaps a drag, then the release (with no button held).
void click(KestruneValueSlider& slider, int buttons, bool drag = false,
           const std::function<void()>& whileHeld = {})
{
    slider.mouseDown(kestrune::test::mouseAt(slider, centre(slider), juce::ModifierKeys(buttons)));
    if (drag)
        slider.mouseDrag(kestrune::test::mouseAt(slider, centre(slider), juce::ModifierKeys(buttons), true));
    if (whileHeld)
        whileHeld();
    slider.mouseUp(kestrune::test::mouseAt(slider, centre(slider), juce::ModifierKeys(), drag));
}

// Starting from FORWARD (0), each left click steps to the next mode and wraps after REVERSE, and
// the armed flag is cleared on release.
TEST(LoopModeClick, LeftClicksCycleForwardAlternateReverse)
{
    ProcessorFixture f;
    MappingRow row(*f.processor);
    auto& loopMode = row[13].slider;
    const char* expected[] = { "ALTERNATE", "REVERSE", "FORWARD", "ALTERNATE" };
    for (const auto* text : expected)
    {
        click(loopMode, juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ(loopMode.getTextFromValue(f.processor->param(0, "loopmode")), text);
        EXPECT_FALSE(loopMode.clickArmed);
    }
}

TEST(LoopModeClick, OtherClicksDoNotCycle)
{
    ProcessorFixture f;
    MappingRow row(*f.processor);
    auto& loopMode = row[13].slider;
    const struct
    {
        const char* what;
        int buttons;
        bool drag, disabled, rebind;
    } cases[] = {
        { "right click", juce::ModifierKeys::rightButtonModifier, false, false, false },
        { "left and right", juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier, false, false,
          false },
        { "click and drag", juce::ModifierKeys::leftButtonModifier, true, false, false },
        { "disabled", juce::ModifierKeys::leftButtonModifier, false, true, false },
        { "layer switched while held", juce::ModifierKeys::leftButtonModifier, false, false, true },
    };
    for (const auto& c : cases)
    {
        // Re-enabled at the start of each case, so only the disabled case runs with the slider
        // off.
        loopMode.setEnabled(! c.disabled);
        click(loopMode, c.buttons, c.drag, [&] {
            if (c.rebind)
                bind(row[13], *f.processor, 1);
        });
        // Neither layer's loop mode may move; the layer switched while the button is held must not
        // receive the click either.
        EXPECT_EQ(f.processor->param(0, "loopmode"), 0.0f) << c.what;
        EXPECT_EQ(f.processor->param(1, "loopmode"), 0.0f) << c.what;
        EXPECT_FALSE(loopMode.clickArmed) << c.what;
        // Rebinding to index 0 makes every case start from the same binding.
        bind(row[13], *f.processor, 0);
    }
}

TEST(LoopModeClick, OneClickIsOneHostGesture)
{
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { events.push_back("value"); }
        void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }
        std::vector<std::string> events;
    };

    ProcessorFixture f;
    MappingRow row(*f.processor);
    GestureLog log;
    auto* parameter = f.processor->parameters.getParameter("1loopmode");
    // Only this one parameter is observed, attached around a single click.
    parameter->addListener(&log);
    click(row[13].slider, juce::ModifierKeys::leftButtonModifier);
    parameter->removeListener(&log);
    EXPECT_EQ(log.events, (std::vector<std::string> { "begin", "value", "end" }));
    // One click from FORWARD stores 1, ALTERNATE.
    EXPECT_EQ(f.processor->param(0, "loopmode"), 1.0f);
}

//==============================================================================
TEST(TabWalk, TargetsSkipDisabledBoxesAndTheLoopMode)
{
    ProcessorFixture f;
    MappingRow row(*f.processor);
    const struct
    {
        std::vector<int> disabled;
        int from;
        bool backwards;
        int expected;
    } cases[] = {
        { {}, 7, false, 8 },          // VOICES -> SAMPLE START
        { {}, 12, false, 0 },         // CROSSFADE MS -> ROOT, past LOOP MODE
        { {}, 0, true, 12 },          // ROOT <- CROSSFADE MS
        { {}, 13, false, 0 },
        { {}, 13, true, 12 },
        { { 8, 9, 10, 11 }, 7, false, 12 },   // no sample: the four positions are skipped
        { { 8, 9, 10, 11 }, 12, true, 7 },
        { { 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 3, false, 3 },   // nowhere else to go
        { { 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 3, true, 3 },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 13, false, 13 },
    };
    for (const auto& c : cases)
    {
        for (int k = 0; k < 14; ++k)
            row[k].slider.setEnabled(std::find(c.disabled.begin(), c.disabled.end(), k) == c.disabled.end());
        EXPECT_EQ(tabTarget(row.mapping, c.from, c.backwards), c.expected) << c.from << (c.backwards ? " back" : "");
    }
}

// The row in a window, so that value editors can open and take the keyboard focus.
struct OpenRow
{
    ProcessorFixture f;
    // Declared after the fixture, so the processor exists when the row binds to it; held by
    // pointer so a test can destroy the row early.
    std::unique_ptr<MappingRow> row = std::make_unique<MappingRow>(*f.processor);
    // Read by the layer callback given to navigate; a test changes it to act as a layer switch.
    int layer = 0;

    OpenRow()
    {
        // The sample is loaded after the row was bound, so the position boxes start out without a
        // sample.
        loadSilence(f, 0, 100000, "tab.wav");
        // The desktop window gives the row a peer, so value editors can open and take the keyboard
        // focus.
        row->addToDesktop(0);
        row->setVisible(true);
    }

    static bool haveDisplay()
    {
        // True only if an X server can be reached; the connection is closed again at once.
        auto* display = XOpenDisplay(nullptr);
        if (display != nullptr)
            XCloseDisplay(display);
        return display != nullptr;
    }

    // Dereferences the value box without a check; every mapping slider is expected to have one.
    bool editing(int k) { return valueBoxOf((*row)[k].slider)->isBeingEdited(); }

    // Opens box k with `text` typed into it and presses Tab.
    void typeAndTab(int k, const char* text, bool backwards)
    {
        auto& slider = (*row)[k].slider;
        // The text is set without notification, so nothing is committed until navigate acts on it.
        slider.showTextBox();
        valueBoxOf(slider)->getCurrentTextEditor()->setText(text, false);
        navigate(*row, row->mapping, slider, backwards, [this] { return layer; });
    }

    // Runs the message loop for 50 ms, letting posted Tab steps run.
    static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); }
};

TEST(TabWalk, CommitsTheTypedTextAndOpensTheTarget)
{
    if (! OpenRow::haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    OpenRow open;
    open.typeAndTab(7, "9", false);
    EXPECT_TRUE(open.editing(7));   // nothing happens before the key press is over
    OpenRow::dispatch();
    EXPECT_FALSE(open.editing(7));
    EXPECT_TRUE(open.editing(8));
    // The Tab commits the typed 9 to voices before moving on.
    EXPECT_FLOAT_EQ(open.f.processor->param(0, "poly"), 9.0f);

    // Going backwards from box 8 commits 1000 frames to playstart and opens box 7.
    open.typeAndTab(8, "1,000", true);
    OpenRow::dispatch();
    EXPECT_TRUE(open.editing(7));
    EXPECT_EQ(shownText("playstart", open.f.processor->param(0, "playstart"), open.f.processor->getSample(0).get()),
              "1000");
}

TEST(TabWalk, DoesNothingOnceTheLayerChangedOrTheEditorClosedOrWentAway)
{
    if (! OpenRow::haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    {
        OpenRow open;
        open.typeAndTab(7, "9", false);
        // The layer changes before the posted step runs: nothing is committed, voices stay at 16
        // and no target opens.
        open.layer = 1;
        OpenRow::dispatch();
        EXPECT_TRUE(open.editing(7));
        EXPECT_FALSE(open.editing(8));
        EXPECT_FLOAT_EQ(open.f.processor->param(0, "poly"), 16.0f);
    }
    {
        OpenRow open;
        open.typeAndTab(7, "9", false);
        (*open.row)[7].slider.hideTextBox(true);
        OpenRow::dispatch();
        EXPECT_FALSE(open.editing(8));
    }
    {
        OpenRow open;
        open.typeAndTab(7, "9", false);
        // With the row destroyed before the step runs, nothing may be committed.
        open.row.reset();
        OpenRow::dispatch();
        EXPECT_FLOAT_EQ(open.f.processor->param(0, "poly"), 16.0f);
    }
    {
        OpenRow open;
        KestruneValueSlider stranger;
        // A slider that is not in the mapping must open nothing.
        navigate(*open.row, open.row->mapping, stranger, false, [] { return 0; });
        OpenRow::dispatch();
        for (int k = 0; k < 14; ++k)
            EXPECT_FALSE(open.editing(k));
    }
}

//==============================================================================
TEST(PositionUpkeep, FollowsTheLayersSample)
{
    if (! OpenRow::haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    OpenRow open;
    auto& processor = *open.f.processor;
    auto& row = *open.row;
    const int positions[] = { 8, 9, 10, 11 };

    // Layer 2 has no sample: the boxes are off and show a dash.
    for (auto& control : row.mapping)
        bind(control, processor, 1);
    // With no sample, refreshPositions returns 0 whatever stamp it was given, and turns the four
    // position boxes off.
    EXPECT_EQ(refreshPositions(row.mapping, processor, 1, true, 12345), 0u);
    for (const int k : positions)
    {
        EXPECT_FALSE(row[k].slider.isEnabled());
        EXPECT_EQ(valueBoxOf(row[k].slider)->getText(), utf8("\xe2\x80\x94"));
    }

    // Back on layer 1, whose sample the timer notices by its display id.
    for (auto& control : row.mapping)
        bind(control, processor, 0);
    const auto stamp = processor.getSample(0)->displayId;
    // Starting from stamp 0, the refresh returns the sample's display id and turns the boxes back
    // on; box 9 shows the full length of 100000.
    EXPECT_EQ(refreshPositions(row.mapping, processor, 0, false, 0), stamp);
    for (const int k : positions)
        EXPECT_TRUE(row[k].slider.isEnabled());
    EXPECT_EQ(valueBoxOf(row[9].slider)->getText(), "100000");

    // The same sample again changes nothing, not even a box being edited.
    row[8].slider.showTextBox();
    valueBoxOf(row[8].slider)->getCurrentTextEditor()->setText("5", false);
    // Passing the current stamp leaves everything as it is, including the open editor holding 5.
    EXPECT_EQ(refreshPositions(row.mapping, processor, 0, false, stamp), stamp);
    EXPECT_TRUE(open.editing(8));

    // A new sample: the typed frame, meant for the old one, is dropped.
    loadSilence(open.f, 0, 300, "short.wav");
    const auto newStamp = processor.getSample(0)->displayId;
    ASSERT_NE(newStamp, stamp);
    // A new display id closes the open editor without committing: playstart stays 0 and box 9
    // shows the new length of 300.
    EXPECT_EQ(refreshPositions(row.mapping, processor, 0, false, stamp), newStamp);
    EXPECT_FALSE(open.editing(8));
    EXPECT_EQ(processor.param(0, "playstart"), 0.0f);
    EXPECT_EQ(valueBoxOf(row[9].slider)->getText(), "300");
}
} // namespace
