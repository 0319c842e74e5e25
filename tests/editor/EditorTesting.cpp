/*
 * Helpers for the editor tests: pictures saved beside the test program, channel-wise colour
 * checks, a locator for drawn text, a recorder of parameter gestures, and a DesktopWindow that
 * feeds mouse events through a component's peer. The modal helpers all pump the message loop
 * first, because boxes, menus and chooser callbacks arrive as queued messages. They then look
 * through ModalComponentManager for alert windows or file chooser dialogs and end them with a
 * result. The menu helpers walk one level of a PopupMenu into comparable MenuRow values. The X
 * error handler is installed during static initialisation, before any test runs.
 */
#include "EditorTesting.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace kestrune::test
{
// ASSERT_TRUE only returns from this function, so a failed directory or stream stops the write and
// marks the test failed. The old file is deleted because FileOutputStream appends to an existing
// file.
void savePicture(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getChildFile("snapshots")
                          .getChildFile(name + ".png");
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

// The true argument clips the snapshot to the component's bounds. A scale of 2 turns a 100 by 50
// component into a 200 by 100 image.
juce::Image snapshot(juce::Component& component, const juce::String& name, float scale)
{
    auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);
    savePicture(image, name);
    return image;
}

// For example, channels (10, 20, 30) against (13, 15, 30) give max(3, 5, 0) = 5.
int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

// Alpha is compared separately from colourDistance, which ignores it, and the failure message
// prints both colours with their alpha.
testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (colourDistance(actual, expected) <= tolerance && std::abs(actual.getAlpha() - expected.getAlpha()) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.toDisplayString(true) << " is not within " << tolerance << " of "
                                       << expected.toDisplayString(true);
}

// Unlike coloursNear, this ignores alpha.
bool closeTo(juce::Colour actual, juce::Colour expected, int tolerance)
{
    return colourDistance(actual, expected) <= tolerance;
}

void expectClose(juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_TRUE(closeTo(actual, expected, tolerance))
        << what << ": " << actual.toDisplayString(false) << " instead of " << expected.toDisplayString(false);
}

// The expected colour is a straight interpolation, so white over black at amount 0.25 expects
// about 64 in each channel.
void expectBlend(juce::Colour actual, juce::Colour under, juce::Colour over, float amount, int tolerance,
                 const char* what)
{
    expectClose(actual, under.interpolatedWith(over, amount), tolerance, what);
}

// The area must lie inside the image, because pixels are read without bounds checks. The scan
// stops at the first match, and an empty area gives false.
bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (closeTo(pixels.getPixelColour(x, y), colour, tolerance))
                return true;
    return false;
}

// A tie between the two distances counts as ground. The flag starts the box at the first ink pixel
// instead of uniting it with the default rectangle at the origin. For example, ink pixels at (3,
// 4) and (6, 5) give a box at x 3, y 4, width 4, height 2.
juce::Rectangle<int> inkBox(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, juce::Colour ground)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            if (colourDistance(pixel, ink) >= colourDistance(pixel, ground))
                continue;
            const juce::Rectangle<int> dot(x, y, 1, 1);
            box = any ? box.getUnion(dot) : dot;
            any = true;
        }
    return box;
}

// Passing 0 and -1 measures every glyph, and true keeps whitespace in the box, so trailing spaces
// add width.
float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

// The processor must outlive the recorder, because the destructor walks its parameters again to
// unregister.
GestureRecorder::GestureRecorder(KestruneProcessor& owner) : processor(owner)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

GestureRecorder::~GestureRecorder()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

// The index is the parameter's position in the processor's list. A parameter that is not ranged is
// recorded by that index as text. Value changes are ignored, so only begin and end pairs reach the
// vector.
void GestureRecorder::parameterGestureChanged(int index, bool starting)
{
    const auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
    gestures.emplace_back(parameter != nullptr ? parameter->paramID : juce::String(index), starting);
}

namespace
{
// A bare Xvfb has no window manager; JUCE's requests for one answer with errors that Xlib's
// default handler would end the process for.
int ignoreXErrors(Display*, XErrorEvent*)
{
    // Returning without exiting lets the program carry on past the error.
    return 0;
}

// Installed when the program starts, before any window (an alert box too) reaches the server.
const auto previousXErrorHandler = XSetErrorHandler(ignoreXErrors);
} // namespace

// With no primary display there is no X server to open windows on.
bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Without a display the peer stays null, isOpen reports false and every mouse call does nothing.
// The component is made visible before addToDesktop so that its window appears once the peer
// exists.
DesktopWindow::DesktopWindow(juce::Component& target) : component(target)
{
    if (! haveDisplay())
        return;
    component.setVisible(true);
    component.addToDesktop(0);
    peer = component.getPeer();
}

// The component is held by reference and must outlive this object.
DesktopWindow::~DesktopWindow()
{
    if (component.isOnDesktop())
        component.removeFromDesktop();
}

// Each event is stamped 50 ms after the previous one, so the peer sees them in order. The peer
// works out press, drag and release from how the modifiers change between successive events at the
// given positions.
void DesktopWindow::send(juce::Point<float> position, juce::ModifierKeys modifiers)
{
    if (peer == nullptr)
        return;
    time += 50;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis() + time);
}

void DesktopWindow::press(juce::Point<float> position, bool rightButton)
{
    send(position, {});   // the pointer arrives first, as a real one does
    send(position, rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
}

// It uses the same button modifiers as press at a new position, so the peer sees movement with the
// button held.
void DesktopWindow::drag(juce::Point<float> position, bool rightButton)
{
    send(position, rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
}

// Empty modifiers after a held button end the press.
void DesktopWindow::release(juce::Point<float> position)
{
    send(position, {});
}

// The press and release land 50 ms apart at the same position.
void DesktopWindow::click(juce::Point<float> position, bool rightButton)
{
    press(position, rightButton);
    release(position);
    time += 1000;   // never a double click
}

// The loop dispatches for the whole period, not only until the queue is empty.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Index 0 is the most recently made modal component, so counting down gives oldest first. Modal
// components that are not alert windows, such as choosers, are skipped.
std::vector<juce::AlertWindow*> openBoxes()
{
    std::vector<juce::AlertWindow*> boxes;
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = modal->getNumModalComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(i)))
            boxes.push_back(box);
    return boxes;
}

// For example, a title "Error" with the description "Error. File missing" gives "File missing". A
// description without that prefix is returned whole.
juce::String messageOf(const juce::AlertWindow& box)
{
    const auto prefix = box.getName() + ". ";
    const auto description = box.getDescription();
    return description.startsWith(prefix) ? description.substring(prefix.length()) : description;
}

// Only direct children that are TextButtons count, in child order.
juce::StringArray buttonsOf(const juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// The pump lets the queued modal callback run before the caller goes on.
void close(juce::Component& modal, int result)
{
    modal.exitModalState(result);
    pump();
}

// ASSERT_EQ returns early when the count is wrong, leaving any open boxes for the caller. A
// second, unexpected box fails the test.
void expectBox(const juce::String& title, const juce::String& message, int result)
{
    pump();
    const auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "expected the box \"" << title << "\"";
    EXPECT_EQ(boxes[0]->getName(), title);
    EXPECT_EQ(messageOf(*boxes[0]), message);
    close(*boxes[0], result);
}

// Menus are dismissed first. The loop always closes index 0 and relies on the pump inside close to
// take it off the manager's list. The final pump lets the last callbacks run.
void closeAllModals()
{
    juce::PopupMenu::dismissAllActiveMenus();
    auto* modal = juce::ModalComponentManager::getInstance();
    while (modal->getNumModalComponents() > 0)
        close(*modal->getModalComponent(0), 0);
    pump();
}

// Dialogs are searched oldest first, and those without a FileBrowserComponent are skipped. For a
// folder, the root is set to it and the file name cleared, so the browser's choice is the folder
// shown. Closing with 1 gives the OK result.
bool chooseInWindow(const juce::File& file)
{
    pump();
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = modal->getNumModalComponents(); --i >= 0;)
    {
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(modal->getModalComponent(i));
        auto* browser = dialog != nullptr ? findChildOfType<juce::FileBrowserComponent>(*dialog) : nullptr;
        if (browser == nullptr)
            continue;
        if (file.isDirectory())
        {
            browser->setRoot(file);
            browser->setFileName({});
        }
        else
        {
            browser->setRoot(file.getParentDirectory());
            browser->setFileName(file.getFileName());
        }
        close(*dialog, 1);
        return true;
    }
    return false;
}

// The search is depth-first with the root checked first, so the first match in child order wins.
juce::Button* findButton(juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*>(&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = findButton(*child, text))
            return found;
    return nullptr;
}

// The names follow the enum's order. A ticked item prints as: item "Open" id 3 ticked.
std::ostream& operator<<(std::ostream& stream, const MenuRow& row)
{
    const char* kinds[] { "item", "header", "separator", "subMenu" };
    return stream << kinds[row.kind] << " \"" << row.text << "\" id " << row.id << (row.enabled ? "" : " disabled")
                  << (row.ticked ? " ticked" : "");
}

// The iterator is not recursive, so sub-menu contents are not listed. Precedence is separator,
// then header, then sub-menu, then plain item.
std::vector<MenuRow> rowsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto kind = item.isSeparator       ? MenuRow::separator
                        : item.isSectionHeader   ? MenuRow::header
                        : item.subMenu != nullptr ? MenuRow::subMenu
                                                  : MenuRow::item;
        rows.push_back({ kind, item.text, item.itemID, item.isEnabled, item.isTicked });
    }
    return rows;
}

// Both the text and a present sub-menu must match, and the result is a copy.
juce::PopupMenu subMenuOf(const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == name && it.getItem().subMenu != nullptr)
            return *it.getItem().subMenu;
    return {};
}
} // namespace kestrune::test
