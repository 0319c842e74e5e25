#pragma once

// A host's window on the X server (xvfb-run in the test run) for a plug-in editor to embed itself
// in, as hosts give one through CLAP's gui extension or LV2's ui:parent.
#include <X11/Xlib.h>

#include <vector>

namespace kestrune::test
{
struct HostParentWindow
{
    // Without a window manager the server answers some of JUCE's requests with errors that Xlib's
    // default handler would end the process for. Set again after a plug-in's window opens, in
    // case that changed it.
    static void ignoreErrors() { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }

    // False when there is no X display.
    bool open(unsigned int width, unsigned int height)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        ignoreErrors();
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        return true;
    }

    void close()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        display = nullptr;
    }

    ~HostParentWindow() { close(); }

    // The windows embedded in it, once the server has seen every request.
    std::vector<Window> children() const
    {
        XSync(display, False);
        Window root = 0, parentOfParent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, window, &root, &parentOfParent, &list, &count) != 0)
            result.assign(list, list + count);
        if (list != nullptr)
            XFree(list);
        return result;
    }

    Display* display = nullptr;
    Window window = 0;
};
} // namespace kestrune::test
