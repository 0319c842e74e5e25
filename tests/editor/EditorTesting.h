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
#include <ostream>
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
// Lets queued messages arrive: boxes shown asynchronously, modal callbacks, menu results.
void pump(int milliseconds = 30);

// The alert windows that are modal now, oldest first.
std::vector<juce::AlertWindow*> openBoxes();
// JUCE keeps an alert window's message only in its accessible description, after the title.
juce::String messageOf(const juce::AlertWindow& box);
// The texts of an alert window's buttons, in order.
juce::StringArray buttonsOf(const juce::AlertWindow& box);
// Ends a modal window as its button with `result` would, and lets its callback run.
void close(juce::Component& modal, int result);
// Expects exactly one open box with this title and message and closes it with `result`.
void expectBox(const juce::String& title, const juce::String& message, int result = 0);
// Closes every modal window (boxes, menus, choosers) with result 0.
void closeAllModals();
// The first component of type T under root (root included); nullptr when none.
template <typename T>
T* findChildOfType(juce::Component& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChildOfType<T>(*child))
            return found;
    return nullptr;
}
// Answers the open chooser window (JUCE's own) as a user would: `file` is chosen (a folder is
// chosen as the folder shown) and the window closed with its OK result. False when no chooser
// window is open.
bool chooseInWindow(const juce::File& file);
// The first button under root whose text is `text`; nullptr when none.
juce::Button* findButton(juce::Component& root, const juce::String& text);

// One row of a pop-up menu, as the table tests describe it.
struct MenuRow
{
    enum Kind { item, header, separator, subMenu };
    Kind kind;
    juce::String text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;

    bool operator==(const MenuRow& other) const
    {
        return kind == other.kind && text == other.text && id == other.id && enabled == other.enabled
            && ticked == other.ticked;
    }
};
std::ostream& operator<<(std::ostream& stream, const MenuRow& row);
// The rows of one level of a menu.
std::vector<MenuRow> rowsOf(const juce::PopupMenu& menu);
// The sub-menu of `menu` whose text is `name`; an empty menu when there is none.
juce::PopupMenu subMenuOf(const juce::PopupMenu& menu, const juce::String& name);
} // namespace kestrune::test
