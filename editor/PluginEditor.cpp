/*
 * Sizes the window to the editor's fixed dimensions and paints a flat background with the product
 * name centred in bold.
 */
#include "editor/PluginEditor.h"

KestruneEditor::KestruneEditor(KestruneProcessor& owner)
    : juce::AudioProcessorEditor(owner)
{
    setSize(kestrune::editorWidth, kestrune::editorHeight);
}

void KestruneEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff0f1a14));
    g.setColour(juce::Colour(0xffb8d8c0));
    g.setFont(juce::Font(28.0f, juce::Font::bold));
    g.drawText("KESTRUNE", getLocalBounds(), juce::Justification::centred);
}
