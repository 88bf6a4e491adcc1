// The LV2 plug-in's editor in a host window, driven by the host's idle calls alone, as jalv and Ardour drive it.

#include <gtest/gtest.h>

#include "BundlePath.h"
#include "Lv2Host.h"
#include "XErrorGuard.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <set>
#include <thread>

namespace
{
    const juce::File bundle = brivoxBundlePath ("BRIVOX_LV2_BUNDLE", BRIVOX_LV2_BUNDLE);

    constexpr unsigned int hostWidth = 1000, hostHeight = 800;
    constexpr unsigned long hostBackground = 0x123456;

    /** The colours the host window shows, read back from the server on a grid. */
    size_t coloursShown (Display* display, ::Window window)
    {
        std::set<unsigned long> colours;

        if (auto* image = XGetImage (display, window, 0, 0, hostWidth, hostHeight, AllPlanes, ZPixmap))
        {
            for (unsigned int y = 0; y < hostHeight; y += 7)
                for (unsigned int x = 0; x < hostWidth; x += 7)
                    colours.insert (XGetPixel (image, (int) x, (int) y));

            XDestroyImage (image);
        }

        return colours.size();
    }
}

TEST (Lv2Editor, AnIdleCallPaintsWhatWasAskedForAndSendsItAtOnce)
{
    // The host's idle calls are the editor's frame clock: what was asked to be repainted before one is painted in
    // it, not by the window's refresh timer (a timer call of its own, which waits for the next idle call), and
    // the paint goes to the server before the call returns, not when something else empties Xlib's buffer. So
    // after one idle call, with none after it, the new editor's first paint must reach the screen.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no display: run the suite under xvfb-run";

    // As a host does: without a window manager some atoms the framework asks for do not exist.
    const XErrorGuard tolerateXErrors;

    Lv2Host host (bundle.getParentDirectory().getFullPathName().toStdString());
    auto instance = host.instantiate ("urn:quenloft:brivox", 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // The suite's other programs open windows on the same display, which may cover this one: redirected, the
    // window and the editor's inside it keep their pixels in a picture of their own, which is what is read back.
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, hostWidth, hostHeight, 0, 0,
                                             hostBackground);
    int compositeEvent = 0, compositeError = 0;
    ASSERT_TRUE (XCompositeQueryExtension (display, &compositeEvent, &compositeError)) << "the display lacks Composite";
    XCompositeRedirectWindow (display, parent, CompositeRedirectAutomatic);
    XMapWindow (display, parent);
    XSync (display, False);
    ASSERT_LE (coloursShown (display, parent), 2u) << "the host window shows only its background before the editor";

    auto editor = instance->openEditor (parent);
    ASSERT_NE (editor, nullptr);
    editor->idle();

    // No more idle calls: the server is given up to 10 s to show what the plug-in sent in that one.
    size_t colours = 0;

    for (int attempt = 0; attempt < 200 && (colours = coloursShown (display, parent)) <= 32u; ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    EXPECT_GT (colours, 32u) << "the editor's first paint did not reach the screen in the idle call";

    editor.reset();
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
