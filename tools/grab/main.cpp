// kestrune-grab PID OUTPUT.png: a PNG of the mapped top-level window of process PID on the X
// server in DISPLAY, found by its _NET_WM_PID, as the server shows it (title bar included).
// Waits up to 30 s for the window. Errors are one sentence, exit code 2.
#include "tools/grab/WindowOfProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xutil.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "kestrune-grab: " << message << std::endl;
    return 2;
}

// Where a channel's bits sit in a pixel, as 0..255.
juce::uint8 channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
    return static_cast<juce::uint8>(value * 255 / top);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return fail("usage: kestrune-grab PID OUTPUT.png");
    const auto pid = static_cast<unsigned long>(juce::String(argv[1]).getLargeIntValue());
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fail("no X server in DISPLAY.");
    Window window = 0;
    for (int attempt = 0; attempt < 300 && window == 0; ++attempt)
    {
        window = kestrune::grab::windowOfProcess(display, pid);
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window == 0)
    {
        XCloseDisplay(display);
        return fail("process " + juce::String(argv[1]) + " shows no window.");
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));   // let it paint its first frames

    XWindowAttributes attributes {};
    XGetWindowAttributes(display, window, &attributes);
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned int>(attributes.width),
                             static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (shot == nullptr)
    {
        XCloseDisplay(display);
        return fail("cannot read the window's pixels.");
    }
    juce::Image image(juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel(shot, x, y);
            image.setPixelAt(x, y, juce::Colour(channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                                                channel(pixel, shot->blue_mask)));
        }
    XDestroyImage(shot);
    XCloseDisplay(display);

    juce::MemoryOutputStream bytes;
    if (!juce::PNGImageFormat().writeImageToStream(image, bytes) || !output.getParentDirectory().createDirectory()
        || !output.replaceWithData(bytes.getData(), bytes.getDataSize()))
        return fail("cannot write " + output.getFullPathName() + ".");
    return 0;
}
