#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class KestruneProcessor;
struct KestruneTheme;

namespace kestrune
{
struct Sample;
}

// The editor's value controls: a slider and its caption, bound to the selected layer's parameter.

// A slider that can also cycle through its values on a plain left click (the loop mode box).
class KestruneValueSlider : public juce::Slider
{
public:
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    // The press in progress changes nothing more: its drag and its release are ignored (a press
    // made for one layer must not go on to edit the other after a switch).
    void cancelPress() noexcept;

    bool cyclesOnClick = false;
    bool clickArmed = false;   // a left-button press is pending

private:
    bool pressCancelled = false;
};

// Keeps a slider and a parameter in step as JUCE's slider attachment does, but tells the host of
// a change gesture only when a value changes: a press, drag or typed value that changes nothing
// sends nothing, and the first change of a drag begins its gesture. A gesture still open when the
// attachment goes (window closed, instance gone, control rebound to the other layer) ends then,
// so a host never keeps a parameter touched.
class KestruneSliderAttachment : private juce::Slider::Listener
{
public:
    KestruneSliderAttachment(juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~KestruneSliderAttachment() override;

private:
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void endGesture();

    juce::Slider& slider;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment link;
    bool followingParameter = false;   // the slider is being set from the parameter
    bool dragging = false;             // between the slider's drag start and end
    bool gestureOpen = false;          // begun towards the host and not yet ended

    JUCE_DECLARE_NON_COPYABLE(KestruneSliderAttachment)
};

struct KestruneControl
{
    KestruneValueSlider slider;   // component ID: the parameter's short name
    juce::Label label;            // the caption
    const char* paramName = nullptr;
    // Declared last so that it goes first: the slider is detached before it is destroyed.
    std::unique_ptr<KestruneSliderAttachment> attachment;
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

using MappingControls = std::array<KestruneControl, 14>;

// One-time set-up: the slider's style, value box, tooltip and colours, and the caption. Both are
// added to `canvas` as visible children. `compact` makes a mapping value box, else a knob.
void setUp(KestruneControl& control, const char* label, const char* name, bool compact,
           const KestruneTheme& theme, juce::Component& canvas);

// Attaches the control to parameter `name` of `layer` (0 or 1) and installs its value texts. A
// gesture open on the old parameter ends, and a press in progress is cancelled, so that dragging
// on or releasing the button cannot edit (or cycle) the other layer.
void bind(KestruneControl& control, KestruneProcessor& processor, int layer);

// The text a value box shows for `value` of parameter `name`. The four position boxes show frame
// indices of `sample` (null: the layer has none).
juce::String shownText(const char* name, double value, const kestrune::Sample* sample);

// The value that typed `text` gives parameter `name`, always finite and inside `limits`. Position
// boxes return `current` for text they cannot read, so the box keeps its value.
double typedValue(const char* name, const juce::String& text, const kestrune::Sample* sample, double current,
                  juce::Range<double> limits);

// Where Tab (or Shift+Tab when `backwards`) goes from mapping box `from`: the next enabled box
// other than the loop mode, wrapping around; `from` itself when there is none.
int tabTarget(const MappingControls& mapping, int from, bool backwards);

// Tab in the value editor of `from`: later on the message thread, commits the typed text and opens
// the value editor of the tab target. Does nothing if `from` is not a mapping box, or if by then
// `editor` (the owner of `mapping`) is gone, `selectedLayer()` has changed or the editor of
// `from` is closed.
void navigate(juce::Component& editor, MappingControls& mapping, juce::Slider& from, bool backwards,
              std::function<int()> selectedLayer);

// Keeps the four position boxes in step with the sample of `layer`: when its display id differs
// from `shownStamp` (or `force`), closes their value editors without committing (unless `force`),
// enables them exactly when there is a sample and refreshes their texts. Returns the display id
// now shown (0: no sample).
juce::uint32 refreshPositions(MappingControls& mapping, const KestruneProcessor& processor, int layer, bool force,
                              juce::uint32 shownStamp);
} // namespace kestrune::controls
