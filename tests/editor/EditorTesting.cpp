#include "EditorTesting.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace kestrune::test
{
juce::Image snapshot(juce::Component& component, const juce::String& name, float scale)
{
    auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);
    const auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (stream.openedOk())
        png.writeImageToStream(image, stream);
    return image;
}

bool closeTo(juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance
        && std::abs(actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs(actual.getBlue() - expected.getBlue()) <= tolerance;
}

void expectClose(juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_TRUE(closeTo(actual, expected, tolerance))
        << what << ": " << actual.toDisplayString(false) << " instead of " << expected.toDisplayString(false);
}

void expectBlend(juce::Colour actual, juce::Colour under, juce::Colour over, float amount, int tolerance,
                 const char* what)
{
    expectClose(actual, under.interpolatedWith(over, amount), tolerance, what);
}

bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (closeTo(pixels.getPixelColour(x, y), colour, tolerance))
                return true;
    return false;
}

namespace
{
// A bare Xvfb has no window manager; JUCE's requests for one answer with errors that Xlib's
// default handler would end the process for.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Installed when the program starts, before any window (an alert box too) reaches the server.
const auto previousXErrorHandler = XSetErrorHandler(ignoreXErrors);
} // namespace

DesktopWindow::DesktopWindow(juce::Component& target) : component(target)
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    component.setVisible(true);
    component.addToDesktop(0);
    peer = component.getPeer();
}

DesktopWindow::~DesktopWindow()
{
    if (component.isOnDesktop())
        component.removeFromDesktop();
}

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

void DesktopWindow::drag(juce::Point<float> position, bool rightButton)
{
    send(position, rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
}

void DesktopWindow::release(juce::Point<float> position)
{
    send(position, {});
}

void DesktopWindow::click(juce::Point<float> position, bool rightButton)
{
    press(position, rightButton);
    release(position);
    time += 1000;   // never a double click
}
} // namespace kestrune::test
