#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Quenmoor Audio's general look-and-feel: dark fixed colours and a few drawing variants that
// a control asks for through its component ID ("MatrixAmount", "EffectAmount",
// "ProminentLinear" for linear sliders; "MatrixSelector", "CompactSelector",
// "IvraCompactSelector", "BareSelector", "NoArrow" for combo boxes).
class QuenmoorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuenmoorLookAndFeel();
    ~QuenmoorLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Flat controls: no outlines, thinner rounded slider tracks.
    bool borderless = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuenmoorLookAndFeel)
};
