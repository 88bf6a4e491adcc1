/*
 * Counts X errors in one process-wide atomic, zeroed before the counting handler goes in; the
 * destructor puts the previous handler back and leaves the count readable.
 */
#include "XErrorGuard.h"

#include <X11/Xlib.h>

#include <atomic>

namespace
{
    std::atomic<int> errorsSeen { 0 };

    int countError (Display*, XErrorEvent*)
    {
        errorsSeen.fetch_add (1);
        return 0;
    }
}

XErrorGuard::XErrorGuard()
{
    errorsSeen.store (0);
    previousHandler = reinterpret_cast<void*> (XSetErrorHandler (countError));
}

XErrorGuard::~XErrorGuard()
{
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (previousHandler));
}

int XErrorGuard::errorCount() noexcept
{
    return errorsSeen.load();
}
