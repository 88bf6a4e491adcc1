// A window's refresh timer runs only while there is something to paint (patches/juce-linux-idle-refresh.patch):
// a window with nothing to draw sends the message thread nothing, and a repaint or a VBlankAttachment wakes it.
#include "GuiTestSupport.h"
#include "signup/SignUpTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The change is to the framework's Linux windows; the other platforms' windows refresh in their own ways.
#if JUCE_LINUX || JUCE_BSD

#include <dlfcn.h>

namespace
{
    struct PaintCounter final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkslategrey);
        }

        int paints = 0;
    };

    /** Runs the message thread's events for this long; how many were dispatched. */
    int eventsDispatchedIn (int milliseconds)
    {
        int events = 0;
        const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            if (juce::detail::dispatchNextMessageOnSystemQueue (true))
                ++events;
            else
                juce::Thread::sleep (1);
        }

        return events;
    }

    class WindowRefreshTest : public ::testing::Test
    {
    protected:
        WindowRefreshTest()
        {
            // The framework unloads libX11 when it closes its connection at the end of the program, and the
            // library's own blocks (its locale and input-method data) are then held by code that is gone,
            // which LeakSanitizer reports as leaks of an unknown module. Kept loaded, they are just held.
            static void* const keptX11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
            juce::ignoreUnused (keptX11);

            // What the message thread gets without the window (timers of other tests' leftovers, say).
            eventsWithoutWindow = eventsDispatchedIn (500);

            // Off the screen, where the windows of other tests on the same display never uncover it: each
            // uncovering would be a repaint, and the count below is of the events of a window left alone.
            window.setBounds (3000, 3000, 200, 150);
            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window.setVisible (true);
            painted = signUpTest::pumpMessagesUntil ([this] { return window.paints > 0; }, 5000);
            settle();
        }

        ~WindowRefreshTest() override
        {
            window.removeFromDesktop();
            signUpTest::pumpMessagesFor (20);
        }

        /** Runs the events until the window has not painted for half a second (its mapping, the server's
            answers and the repaints they bring take a while on a loaded machine), at most 5 s. */
        void settle()
        {
            for (int i = 0; i < 10; ++i)
            {
                const auto paints = window.paints;
                signUpTest::pumpMessagesFor (500);

                if (window.paints == paints)
                    return;
            }
        }

        /** Events a second with the window on the screen, beyond those without it: the fewer of two seconds,
            since the server's own events come in bursts on a loaded display, and the refresh timer's do not. */
        int extraEventsInASecond()
        {
            const auto first = eventsDispatchedIn (1000);
            return juce::jmin (first, eventsDispatchedIn (1000)) - 2 * eventsWithoutWindow;
        }

        // Unrested, the refresh timer alone posts 100 events a second, second after second; resting, a window
        // left alone gets about one a second, and up to about 40 from the server while other tests draw on the
        // same display.
        static constexpr int fewEvents = 50;

        guitest::ToleratedXErrors toleratedXErrors;   // a window on a bare X server draws a harmless error
        PaintCounter window;
        int eventsWithoutWindow = 0;
        bool painted = false;
    };
}

TEST_F (WindowRefreshTest, AWindowWithNothingToDrawSendsTheMessageThreadNothing)
{
    ASSERT_TRUE (painted);
    ASSERT_NE (window.getPeer(), nullptr);

    // Without the rest, the refresh timer posts a message at the display's rate (100 a second under Xvfb,
    // which reports no rate) for as long as the window is open. Resting, it checks about once a second
    // until the image of the last paint is released.
    EXPECT_LE (extraEventsInASecond(), fewEvents);
}

TEST_F (WindowRefreshTest, ARepaintOfARestingWindowIsPainted)
{
    ASSERT_TRUE (painted);
    ASSERT_LE (extraEventsInASecond(), fewEvents);

    for (int round = 0; round < 3; ++round)
    {
        const auto paintsBefore = window.paints;
        window.repaint (10, 10, 20, 20);
        EXPECT_TRUE (signUpTest::pumpMessagesUntil ([&] { return window.paints > paintsBefore; }, 2000)) << "round " << round;
        settle();
    }
}

TEST_F (WindowRefreshTest, RepaintsThatKeepComingAreStillPainted)
{
    ASSERT_TRUE (painted);

    // A repaint every 2 ms, faster than the refresh: waking the timer again on each one would put the next
    // refresh off every time, and nothing would ever be painted. At 100 Hz, 500 ms are about 50 refreshes.
    const auto paintsBefore = window.paints;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 500;

    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        window.repaint();
        signUpTest::pumpMessagesFor (2);
    }

    EXPECT_GE (window.paints - paintsBefore, 10);
}

TEST_F (WindowRefreshTest, AVBlankAttachmentGetsRefreshesFromARestingWindowUntilItGoes)
{
    ASSERT_TRUE (painted);
    ASSERT_LE (extraEventsInASecond(), fewEvents);

    int refreshes = 0;
    auto attachment = std::make_unique<juce::VBlankAttachment> (&window, [&refreshes] { ++refreshes; });
    signUpTest::pumpMessagesFor (500);
    EXPECT_GE (refreshes, 10);   // about 50 at 100 Hz

    attachment.reset();
    settle();
    EXPECT_LE (extraEventsInASecond(), fewEvents);
}

#endif

using namespace brivox;
