#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's value controls: a slider and its caption, bound to the selected layer's parameter.

// A slider that can also cycle through its values on a plain left click (the loop mode box).
class KestruneValueSlider : public juce::Slider
{
public:
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    bool cyclesOnClick = false;
    bool clickArmed = false;   // a left-button press is pending
};

struct KestruneControl
{
    KestruneValueSlider slider;   // component ID: the parameter's short name
    juce::Label label;            // the caption
    const char* paramName = nullptr;
    // Declared last so that it goes first: the slider is detached before it is destroyed.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

namespace kestrune::controls
{
struct SpecEntry
{
    const char* label;
    const char* name;
};

// The mapping row, left to right.
extern const SpecEntry mappingSpecs[14];
// Three groups each, in the order amp, pitch, filter.
extern const SpecEntry envelopeSpecs[18];
extern const SpecEntry lfoSpecs[15];
extern const SpecEntry filterSpecs[6];
} // namespace kestrune::controls
