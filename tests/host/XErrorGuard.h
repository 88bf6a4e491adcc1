#pragma once

/** While it exists, X protocol errors are counted instead of ending the process.

    A host does the same: with no window manager (as under Xvfb) some atoms the framework asks for do not exist,
    and with two copies of the framework in one process (the host's and the plug-in's) the handler that one copy
    restores on shutdown can be Xlib's default, which exits on any error. */
class XErrorGuard
{
public:
    XErrorGuard();
    ~XErrorGuard();

    XErrorGuard (const XErrorGuard&) = delete;
    XErrorGuard& operator= (const XErrorGuard&) = delete;

    /** X errors seen since this guard was made. */
    static int errorCount() noexcept;

private:
    void* previousHandler = nullptr;
};
