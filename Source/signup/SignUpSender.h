#pragma once

#include "signup/SignUpRequest.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <thread>
#include <vector>

namespace brivox
{
    /** Runs the background sign-up sends of this library and outlives none of them.

        Every sign-up state holds it through a juce::SharedResourcePointer, so it exists while any processor
        does. When the last one goes (before a host can unload the library, and before the framework shuts
        down), its destructor cancels every waiting request and joins every send thread, so no thread is left
        running code that is about to be unloaded. A send works only on its own copies and touches no processor.
    */
    class SignUpSender
    {
    public:
        SignUpSender() = default;

        /** Cancels the waiting requests and joins every send thread; a cancelled send ends within milliseconds
            at any stage (connecting, TLS handshake, waiting for the reply), so this returns at once. */
        ~SignUpSender();

        /** Starts one send on a new thread. Fails silently (nothing is sent) when no thread can be made. */
        void launch (const juce::String& address, const juce::File& markerFile, const SignUpRelay& relay);

        /** Waits until no send of this owner is running; false when one still runs after the time-out. */
        bool waitUntilIdle (int timeoutMs);

        /** Sends of this owner that have not finished yet. */
        int getNumRunning() const;

        /** Send threads of the whole process whose body has not returned yet. */
        static int getNumLiveSendThreads() noexcept;

    private:
        struct Send
        {
            Send (const juce::String& address, const juce::File& markerFile, const SignUpRelay& relay)
                : request (address, markerFile, relay) {}

            SignUpRequest request;
            std::atomic<bool> finished { false };
            std::thread thread;
        };

        void joinFinished();

        mutable juce::CriticalSection lock;
        std::vector<std::unique_ptr<Send>> sends;   // guarded by lock
        bool closing = false;                       // guarded by lock

        JUCE_DECLARE_NON_COPYABLE (SignUpSender)
    };
}
