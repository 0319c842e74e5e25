#pragma once

// Shared by the editor suites: pictures kept under the build folder, colour and text checks,
// host gestures as a host sees them, and real mouse clicks delivered through a desktop window
// (needs an X display). X errors are ignored from the start of the program: a bare Xvfb has no
// window manager, and Xlib's default handler would end the process on its errors.

#include "processor/KestruneProcessor.h"
#include "support/ComponentTesting.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::test
{
// Writes <test program folder>/snapshots/<name>.png, to be looked at after the run.
void savePicture(const juce::Image& image, const juce::String& name);

// createComponentSnapshot of the whole component, also saved as a picture.
juce::Image snapshot(juce::Component& component, const juce::String& name, float scale = 1.0f);

// The largest difference of one colour channel (alpha ignored).
int colourDistance(juce::Colour a, juce::Colour b);
// Every channel, alpha included, within `tolerance`: gradients and anti-aliased edges round
// differently from Colour's own arithmetic.
testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance = 3);
bool closeTo(juce::Colour actual, juce::Colour expected, int tolerance);
void expectClose(juce::Colour actual, juce::Colour expected, int tolerance, const char* what);
// A pixel of `over` drawn at `amount` opacity on `under`.
void expectBlend(juce::Colour actual, juce::Colour under, juce::Colour over, float amount, int tolerance,
                 const char* what);
// Some pixel of the area is within `tolerance` of the colour.
bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);

// The box around the pixels of `area` closer to `ink` than to `ground`: where text in `ink` was
// drawn on `ground`, whatever the glyphs look like. Empty when there are none.
juce::Rectangle<int> inkBox(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, juce::Colour ground);

// Width of a line of text as JUCE lays it out.
float textWidth(const juce::Font& font, const juce::String& text);

// Every change gesture that the processor's parameters report, in order, as (parameter ID, begins).
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder(KestruneProcessor& processor);
    ~GestureRecorder() override;

    std::vector<std::pair<juce::String, bool>> gestures;

private:
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override;

    KestruneProcessor& processor;
};

// Whether windows can be opened (an X display, as under xvfb-run).
bool haveDisplay();

// Puts a component on the desktop (an X window) so that mouse input reaches it the way a user's
// does: through its peer, its children and their mouse listeners.
class DesktopWindow
{
public:
    explicit DesktopWindow(juce::Component& component);
    ~DesktopWindow();

    bool isOpen() const noexcept { return peer != nullptr; }
    void press(juce::Point<float> position, bool rightButton = false);
    void drag(juce::Point<float> position, bool rightButton = false);
    void release(juce::Point<float> position);
    void click(juce::Point<float> position, bool rightButton = false);

private:
    void send(juce::Point<float> position, juce::ModifierKeys modifiers);

    juce::Component& component;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = 0;
};
} // namespace kestrune::test
