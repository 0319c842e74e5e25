/*
 * Finds an X11 window by process id by looking only at the direct children of the default root
 * window. For each child it reads one CARDINAL of _NET_WM_PID and returns the first child whose
 * single value equals pid and whose map state is IsViewable. The search stops at the first match,
 * and the caller polls it until a window appears.
 */
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrune::grab
{
// The mapped top-level window that process pid put on the display, found by its _NET_WM_PID;
// 0 while it has none.
inline Window windowOfProcess(Display* display, unsigned long pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &remaining, &data) == Success
            && data != nullptr)
        {
            XWindowAttributes attributes {};
            // Xlib hands back format-32 property data as longs, so the value is read as one
            // unsigned long.
            if (items == 1 && *reinterpret_cast<unsigned long*>(data) == pid
                && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}
} // namespace kestrune::grab
