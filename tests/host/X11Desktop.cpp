/*
 * Finds windows by title on its own X connection and asks them to close. The constructor opens the
 * display and creates the atoms; findWindow then walks the window tree from the root,
 * waitForWindow polls it until a deadline, and closeWindow uses it to address its message. With no
 * display, searches find nothing, so waiting and closing return false.
 */
#include "X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace
{
    Display* asDisplay (void* d) { return static_cast<Display*> (d); }

    // Gives an empty string when the window has no name. The length comes from nitems, and the
    // buffer belongs to Xlib until XFree releases it.
    std::string titleOf (Display* display, Window window)
    {
        std::string title;
        XTextProperty property {};

        if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
        {
            title.assign (reinterpret_cast<const char*> (property.value), property.nitems);
            XFree (property.value);
        }

        return title;
    }

    // Depth-first search below parent, which isn't tested itself; returns 0 when nothing matches.
    // It goes past the root's direct children because a window manager may put a program's window
    // inside a frame.
    Window search (Display* display, Window parent, const std::string& title)
    {
        Window root = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &parentReturn, &children, &count) == 0)
            return 0;

        Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};

            // A window that has vanished fails this call, and the search inside it then ends at
            // XQueryTree with 0.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && titleOf (display, children[i]) == title)
                found = children[i];
            else
                found = search (display, children[i], title);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    int ignoreErrors (Display*, XErrorEvent*) { return 0; }
}

X11Desktop::X11Desktop (const std::string& displayName)
{
    // Windows may vanish while they are searched; that is no error here.
    XSetErrorHandler (ignoreErrors);
    display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        return;

    // On a desktop the window manager has made these atoms long before a program starts. A bare X server
    // has not, and a program that only looks them up (as the framework does) would never learn of
    // WM_DELETE_WINDOW, so the close request below would mean nothing to it.
    const char* windowManagerAtoms[] {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS",
        "_MOTIF_WM_HINTS",
    };

    // False for only_if_exists is what makes the server create a missing atom.
    for (const char* name : windowManagerAtoms)
        XInternAtom (asDisplay (display), name, False);

    XSync (asDisplay (display), False);
}

X11Desktop::~X11Desktop()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

unsigned long X11Desktop::findWindow (const std::string& title)
{
    if (display == nullptr)
        return 0;

    auto* d = asDisplay (display);
    return search (d, DefaultRootWindow (d), title);
}

bool X11Desktop::waitForWindow (const std::string& title, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // The search comes before the deadline check, so even a timeout of 0 looks once.
    while (findWindow (title) == 0)
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

bool X11Desktop::closeWindow (const std::string& title)
{
    const Window window = findWindow (title);

    if (window == 0)
        return false;

    auto* d = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With an empty event mask the server delivers the event to the client that created the
    // window. A true result means only that the request was sent, not that the window has closed.
    const bool sent = XSendEvent (d, window, False, NoEventMask, &event) != 0;
    // Xlib buffers requests, so without this the message could wait until the next call that
    // flushes.
    XFlush (d);
    return sent;
}
