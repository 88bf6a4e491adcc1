/*
 * Keeps a list of background sends, each owning its request, its thread and a finished flag.
 * launch() adds an entry, its thread runs the request and raises the flag, and a later launch() or
 * waitUntilIdle() joins and drops it. The send threads take no lock of this class, so they can be
 * joined while it is held.
 */
#include "signup/SignUpSender.h"

#include <system_error>

namespace brivox
{
    namespace
    {
        std::atomic<int> liveSendThreads { 0 };
    }

    SignUpSender::~SignUpSender()
    {
        std::vector<std::unique_ptr<Send>> leaving;

        {
            const juce::ScopedLock hold (lock);
            closing = true;
            leaving.swap (sends);
        }

        // Cancel them all first, so that the joins below wait for one wind-down at most, not one after another.
        for (auto& send : leaving)
            send->request.cancel();

        // A real join, not a wait for a flag: the thread must have left this library's code entirely.
        for (auto& send : leaving)
            if (send->thread.joinable())
                send->thread.join();
    }

    void SignUpSender::launch (const juce::String& address, const juce::File& markerFile, const SignUpRelay& relay)
    {
        const juce::ScopedLock hold (lock);

        if (closing)
            return;

        joinFinished();

        auto send = std::make_unique<Send> (address, markerFile, relay);
        // The thread keeps this pointer: moving the unique_ptr into the list leaves the Send where
        // it is, and it is destroyed only after a join.
        auto* raw = send.get();

        try
        {
            // Counted before the thread starts, so its own decrement cannot come first; the catch
            // below takes the count back.
            liveSendThreads.fetch_add (1);
            send->thread = std::thread ([raw]
                                        {
                                            raw->request.run();
                                            raw->finished.store (true);
                                            liveSendThreads.fetch_sub (1);
                                        });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: nothing is sent, and the next processor tries again.
            liveSendThreads.fetch_sub (1);
            return;
        }

        sends.push_back (std::move (send));
    }

    // The caller must hold the lock. A raised flag means the request is done, so the join waits
    // only for the thread's last steps.
    void SignUpSender::joinFinished()
    {
        for (auto it = sends.begin(); it != sends.end();)
        {
            if ((*it)->finished.load())
            {
                (*it)->thread.join();
                it = sends.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    bool SignUpSender::waitUntilIdle (int timeoutMs)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            {
                const juce::ScopedLock hold (lock);
                joinFinished();

                if (sends.empty())
                    return true;
            }

            // Checked after the list, so a time-out of 0 still gets one look.
            if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
                return false;

            juce::Thread::sleep (5);
        }
    }

    int SignUpSender::getNumRunning() const
    {
        const juce::ScopedLock hold (lock);
        int running = 0;

        // Finished sends stay listed until joined, so the list's size would count too many.
        for (const auto& send : sends)
            if (! send->finished.load())
                ++running;

        return running;
    }

    int SignUpSender::getNumLiveSendThreads() noexcept
    {
        return liveSendThreads.load();
    }
}
