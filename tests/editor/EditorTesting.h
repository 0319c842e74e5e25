#pragma once

// Shared by the editor suites: finding components, pictures kept under the build folder, colour
// checks, and real mouse clicks delivered through a desktop window (needs an X display).

#include "support/ComponentSearch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrune::test
{
// createComponentSnapshot of the whole component, also written to
// <test program folder>/snapshots/<name>.png so that it can be looked at.
juce::Image snapshot(juce::Component& component, const juce::String& name, float scale = 1.0f);

// Each channel within `tolerance` of the expected colour (alpha ignored).
bool closeTo(juce::Colour actual, juce::Colour expected, int tolerance);
void expectClose(juce::Colour actual, juce::Colour expected, int tolerance, const char* what);
// A pixel of `over` drawn at `amount` opacity on `under`.
void expectBlend(juce::Colour actual, juce::Colour under, juce::Colour over, float amount, int tolerance,
                 const char* what);
// Some pixel of the area is within `tolerance` of the colour.
bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);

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
