// The framework's message loop as the plug-ins run it on Linux, tested on the framework's own classes in a program
// of its own (its message thread is taken over by the plug-ins' message thread, as in a host).
//   - With no editor open, the LV2 and VST3 plug-ins serve their messages and timers on a thread of their own
//     (juce::detail::MessageThread): it must sleep until there is something to do, yet deliver every message,
//     call every timer and see every descriptor, also one registered by another thread while it sleeps, and
//     stop and start again at once (an LV2 editor opening and closing).
//   - With an LV2 editor open, the host drives the loop through its idle calls (juce::detail::HostDrivenEventLoop):
//     every timer that fell due since the last idle call is called in the next one, once.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ThreadWakeUps.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>

namespace
{
    using threadWakeUps::currentThreadId;

    /** Runs a function on the message thread and waits for it; false when it was not called within 10 s. */
    bool callOnMessageThread (std::function<void()> function)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { function(); done.signal(); });
        return done.wait (10000);
    }

    /** A timer that counts its calls and the threads they came on. */
    class CountingTimer : public juce::Timer
    {
    public:
        ~CountingTimer() override { stopTimer(); }

        void timerCallback() override
        {
            lastThreadId = currentThreadId();

            if (++calls == callsWanted)
                enough.signal();
        }

        std::atomic<int> calls { 0 }, lastThreadId { 0 };
        int callsWanted = 0;
        juce::WaitableEvent enough;
    };

    class PluginMessageThread : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The thread's id, and a first message through it: from now on it has nothing to do.
            ASSERT_TRUE (callOnMessageThread ([this] { messageThreadId = currentThreadId(); }));
            ASSERT_NE (messageThreadId, currentThreadId());
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }

        long wakeUpsOver (int threadId, int milliseconds)
        {
            return threadWakeUps::over ({ threadId }, std::chrono::milliseconds (milliseconds))[threadId];
        }

        juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
        int messageThreadId = 0;
    };
}

TEST_F (PluginMessageThread, SleepsWhileNothingIsDue)
{
    // It waits with no timeout, where it used to sleep 1 ms between looks for messages: about 1400 wake-ups in 1.5 s.
    // (A few may still come on a loaded machine, from the framework's own start-up.)
    EXPECT_TRUE (threadWakeUps::sleepsUntilWoken (messageThreadId));
    EXPECT_LE (wakeUpsOver (messageThreadId, 1500), 30);
}

TEST_F (PluginMessageThread, DeliversMessagesPostedFromOtherThreads)
{
    std::atomic<int> delivered { 0 }, wrongThread { 0 };
    constexpr int numMessages = 200;
    juce::WaitableEvent allDelivered;

    std::thread poster ([&]
    {
        for (int i = 0; i < numMessages; ++i)
        {
            juce::MessageManager::callAsync ([&]
            {
                if (currentThreadId() != messageThreadId)
                    ++wrongThread;

                if (++delivered == numMessages)
                    allDelivered.signal();
            });

            if (i % 50 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));   // some while it sleeps
        }
    });

    poster.join();
    EXPECT_TRUE (allDelivered.wait (10000)) << delivered << " of " << numMessages << " delivered";
    EXPECT_EQ (wrongThread, 0);
}

TEST_F (PluginMessageThread, CallsATimerStartedOnItAndSleepsAgainWhenItStops)
{
    const auto threadsBefore = threadWakeUps::threadIds();
    CountingTimer timer;
    timer.callsWanted = 5;
    ASSERT_TRUE (callOnMessageThread ([&] { timer.startTimer (20); }));

    EXPECT_TRUE (timer.enough.wait (10000)) << timer.calls << " calls";
    EXPECT_EQ (timer.lastThreadId, messageThreadId);

    ASSERT_TRUE (callOnMessageThread ([&] { timer.stopTimer(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    // The framework's timer thread (started for the first timer) sleeps too once no timer runs, with no timeout:
    // it used to look at its timers ten times a second whatever they were.
    auto asleep = threadWakeUps::startedSince (threadsBefore);
    ASSERT_FALSE (asleep.empty()) << "the first timer starts the timer thread";
    asleep.insert (messageThreadId);

    for (auto threadId : asleep)
        EXPECT_TRUE (threadWakeUps::sleepsUntilWoken (threadId)) << "thread " << threadId;

    for (const auto& [threadId, wakeUps] : threadWakeUps::over (asleep, std::chrono::milliseconds (1500)))
        EXPECT_LE (wakeUps, 30) << "thread " << threadId;
}

TEST_F (PluginMessageThread, SeesADescriptorRegisteredByAnotherThreadWhileItSleeps)
{
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);

    std::atomic<int> calledOn { 0 };
    juce::WaitableEvent called;

    // Registered from this thread while the message thread waits: it must wait on the new set from then on.
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [&] (int fd)
    {
        char byte;
        [[maybe_unused]] auto numRead = ::read (fd, &byte, 1);
        calledOn = currentThreadId();
        called.signal();
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const char byte = 1;
    ASSERT_EQ (::write (pipeEnds[1], &byte, 1), 1);

    EXPECT_TRUE (called.wait (10000));
    EXPECT_EQ (calledOn, messageThreadId);

    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

TEST_F (PluginMessageThread, StopsWhileAsleepAndDeliversWhatCameMeanwhileWhenItStartsAgain)
{
    // What an LV2 editor's opening and closing do: the host's thread takes the loop over and hands it back.
    messageThread->stop();   // would never return if the sleeping thread were not woken
    EXPECT_FALSE (messageThread->isRunning());

    std::atomic<int> deliveredOn { 0 };
    juce::WaitableEvent delivered;
    juce::MessageManager::callAsync ([&] { deliveredOn = currentThreadId(); delivered.signal(); });

    messageThread->start();
    EXPECT_TRUE (delivered.wait (10000));
    EXPECT_NE (deliveredOn, currentThreadId());
}

namespace
{
    /** An LV2 editor's view of the loop: the host's thread (this one) runs it in idle calls. */
    class HostDrivenTimers : public ::testing::Test
    {
    protected:
        /** One idle call, after the host has been busy elsewhere for the given time. */
        void idleAfter (int milliseconds)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
            hostLoop->processPendingEvents();
        }

        juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> hostLoop;
    };
}

TEST_F (HostDrivenTimers, EveryTimerDueSinceTheLastIdleCallIsCalledInTheNextOnce)
{
    // A timer's call is a message that waits for the next idle call. The framework's timer thread counted the
    // timers down only on its own thread, so while one call waited, the others that fell due were left for the
    // idle call after: with the editor's frame timer and the window's refresh timer, each frame took two idle
    // calls. Each sleep here is longer than every period, so every timer is due at every idle call.
    CountingTimer frameTimer, refreshTimer, slowTimer;
    frameTimer.startTimer (33);
    refreshTimer.startTimer (10);
    slowTimer.startTimer (45);
    hostLoop->processPendingEvents();

    for (int idleCall = 1; idleCall <= 5; ++idleCall)
    {
        SCOPED_TRACE (idleCall);
        idleAfter (120);
        EXPECT_EQ (refreshTimer.calls, idleCall);
        EXPECT_EQ (frameTimer.calls, idleCall);
        EXPECT_EQ (slowTimer.calls, idleCall);
    }

    EXPECT_EQ (frameTimer.lastThreadId, currentThreadId());
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // No display: what wakes the message thread is then its own messages, timers and descriptors alone, not the
    // events of other programs' windows on a shared display (the framework runs without one, as on a server).
    ::unsetenv ("DISPLAY");

    // The framework set up as a plug-in has it: by whichever host thread loads it, with the plug-in's message
    // thread taking the messages over, for as long as the plug-in is loaded (once it ends, the framework takes
    // no more messages).
    juce::ScopedJuceInitialiser_GUI framework;
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
    return RUN_ALL_TESTS();
}
