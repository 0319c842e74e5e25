#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colour scheme: "Dark green" when `dark`, else "Light paper". Every painter reads
// the colours through this record at paint time, so flipping `dark` and repainting recolours
// whatever is not stored on a component.
struct KestruneTheme
{
    bool dark = false;

    juce::Colour background() const;
    juce::Colour panel() const;
    juce::Colour outline() const;
    juce::Colour text() const;
    juce::Colour mutedText() const;
    juce::Colour accent() const;
    juce::Colour accentText() const;
    juce::Colour blue() const;
    juce::Colour orange() const;
    juce::Colour lowKey() const;
    juce::Colour rootKey() const;
    juce::Colour highKey() const;
    juce::Colour sampleStart() const;
    juce::Colour sampleEnd() const;
    juce::Colour menuBackground() const;
    juce::Colour buttonBackground() const;
    juce::Colour knobTrack() const;
    juce::Colour sliderBackground() const;
    juce::Colour valueBackground() const;

    // Toggled-on buttons whose colours do not follow the scheme: MUTE in both schemes, and every
    // other toggled-on button in the dark scheme (the light scheme uses `accent` there).
    static const juce::Colour muteOn, muteOnText;
    static const juce::Colour darkToggleOn, darkToggleOnText;
};

namespace kestrune
{
// One of the editor's rounded panels: a soft drop shadow, a vertical gradient and a border in the
// accent colour when `highlighted`. `inactive` shades the panel of the layer not being edited.
void drawPanel(juce::Graphics& g, juce::Rectangle<float> area, const KestruneTheme& theme, bool highlighted,
               bool inactive);

// The saved colour scheme: true (dark) only for an "Appearance.xml" whose root is
// KESTRUNE_APPEARANCE with theme="dark-green" exactly; anything else, including a missing or
// unreadable file, means light.
bool readDarkAppearance(const juce::File& appearanceFile);

// Saves the scheme, creating the file's folder when needed and replacing the file whole. False
// when the folder cannot be created or the file cannot be written.
bool writeAppearance(const juce::File& appearanceFile, bool dark);
} // namespace kestrune
