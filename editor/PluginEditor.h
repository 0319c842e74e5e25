#pragma once

#include "processor/KestruneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window: a plain 1100 x 729 canvas until the full editor lands.
class KestruneEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestruneEditor(KestruneProcessor& owner);

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneEditor)
};
