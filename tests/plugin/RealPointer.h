#pragma once

// The X server's own pointer, moved and pressed through its XTest extension: a plug-in window
// gets the events a user's mouse gives it (enter, motion, press with its implicit grab, release),
// whatever copy of JUCE reads them. Needs an X display (xvfb-run).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace kestrune::test
{
class RealPointer
{
public:
    // `settle` lets the plug-in read and handle what the server sent it.
    RealPointer(Display* connection, std::function<void()> settleFunction)
        : display(connection), settle(std::move(settleFunction))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        available = display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor);
    }

    // The button never stays down after a test, whatever it asserted.
    ~RealPointer()
    {
        if (held)
            release();
    }

    bool isAvailable() const noexcept { return available; }

    // Screen coordinates.
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        flush();
    }

    void press()
    {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        held = true;
        flush();
    }

    void release()
    {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        held = false;
        flush();
    }

    void click(int x, int y)
    {
        moveTo(x, y);
        press();
        release();
    }

    // Press at one point and drag upwards in steps (downwards for a negative distance), keeping
    // the button down.
    void pressAndDragUp(int x, int y, int distance)
    {
        moveTo(x, y);
        press();
        for (int step = 1; step <= 4; ++step)
            moveTo(x, y - distance * step / 4);
    }

    // Where a window's top-left corner is on the screen.
    static void originOf(Display* display, Window window, int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }

private:
    void flush()
    {
        XSync(display, False);
        settle();
    }

    Display* display = nullptr;
    std::function<void()> settle;
    bool available = false;
    bool held = false;
};
} // namespace kestrune::test
