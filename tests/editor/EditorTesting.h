#pragma once

// Shared by the editor suites: finding components, pictures kept under the build folder, colour
// checks, and real mouse clicks delivered through a desktop window (needs an X display).

#include "support/ComponentSearch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>
#include <vector>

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
