#pragma once

#include "editor/KestruneTheme.h"
#include "editor/QuenmoorLookAndFeel.h"

#include <functional>

// Kestrune's knobs, value boxes and buttons, drawn in the colours of the editor's theme (read at
// paint time) and of the controls. Special drawing by component ID: "presetDisplay" (a recessed
// screen with monospaced text), "SettingsCog" (a gear instead of text) and "loopmode" (a value box
// that cannot be typed into, so clicks reach its slider).
//
// As a key listener of the value boxes' text editors it turns Tab and Shift+Tab into onTabKey.
class KestruneLookAndFeel : public QuenmoorLookAndFeel, public juce::KeyListener
{
public:
    explicit KestruneLookAndFeel(const KestruneTheme& activeTheme);
    ~KestruneLookAndFeel() override;

    // Sets the pop-up menu colours from the theme; called again whenever the scheme changes.
    void applyMenuColours();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // Tab in the text editor of a value box (a bar slider): onTabKey(slider, Shift held), and the
    // key is taken. Any other key, or Tab anywhere else, is left to the editor.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    std::function<void(juce::Slider&, bool backwards)> onTabKey;
    const KestruneTheme& theme;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneLookAndFeel)
};
