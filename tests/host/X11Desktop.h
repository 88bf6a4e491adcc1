#pragma once

#include <string>

/** A connection to an X display that stands in for a desktop: it makes the window manager's atoms, and finds
    and closes top-level windows the way a window manager does. Make it before starting the program. */
class X11Desktop
{
public:
    explicit X11Desktop (const std::string& displayName);
    ~X11Desktop();

    X11Desktop (const X11Desktop&) = delete;
    X11Desktop& operator= (const X11Desktop&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    /** True when a mapped window with this title exists, within timeoutMs. */
    bool waitForWindow (const std::string& title, int timeoutMs);

    /** Sends WM_DELETE_WINDOW to the window with this title, as a window manager's close button does. */
    bool closeWindow (const std::string& title);

private:
    unsigned long findWindow (const std::string& title);

    void* display = nullptr;
};
