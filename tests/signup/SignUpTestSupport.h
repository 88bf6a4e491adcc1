#pragma once

#include "signup/LocalRelay.h"
#include "signup/SignUpRelay.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

using namespace brivox;

namespace juce::detail
{
    // The framework's own step of its message loop (declared in its message manager).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace signUpTest
{
    /** Runs the message loop until the condition holds or the time is up; returns the condition. */
    inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
                return false;

            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** Runs every message that is already queued (and any it posts, for a short while). */
    inline void pumpMessagesFor (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        pumpMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; }, milliseconds + 1000);
    }

    /** A fresh folder under the system's temporary folder, removed with everything in it. The name is random,
        because test processes run side by side and would otherwise pick the same free name. */
    struct TemporaryFolder
    {
        TemporaryFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("brivox-signup-test-"
                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                                    {}, false))
        {
            folder.createDirectory();
        }

        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File folder;
    };

    /** Sets an environment variable for one scope and puts the old value back. */
    struct ScopedEnvironment
    {
        ScopedEnvironment (const char* variableName, const juce::String& value)
            : name (variableName)
        {
            if (const char* old = std::getenv (name))
            {
                hadValue = true;
                oldValue = old;
            }

            set (value.toRawUTF8());
        }

        ~ScopedEnvironment()
        {
            set (hadValue ? oldValue.toRawUTF8() : nullptr);
        }

        void set (const char* value)
        {
           #if JUCE_WINDOWS
            ::_putenv_s (name, value != nullptr ? value : "");
           #else
            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
           #endif
        }

        const char* name;
        bool hadValue = false;
        juce::String oldValue;
    };

    /** Lets this scope send to loopback relays only, and gives new sign-up states the given relay;
        afterwards nothing may be sent again, as the test program has it. */
    struct ScopedLoopbackSending
    {
        explicit ScopedLoopbackSending (const SignUpRelay& relay)
            : oldRelay (SignUpRelay::getDefault())
        {
            SignUpRelay::setDefault (relay);
            SignUpRelay::setPolicy (SignUpRelay::Policy::loopbackOnly);
        }

        ~ScopedLoopbackSending()
        {
            SignUpRelay::setPolicy (SignUpRelay::Policy::never);
            SignUpRelay::setDefault (oldRelay);
        }

        SignUpRelay oldRelay;
    };

    inline SignUpRelay relayAt (const juce::String& endpoint, int timeoutMs = SignUpRelay::defaultConnectionTimeoutMs)
    {
        SignUpRelay relay;
        relay.endpoint = endpoint;
        relay.siteUrl = "https://quenloft.example.com";
        relay.connectionTimeoutMs = timeoutMs;
        return relay;
    }

    /** The relay settings for a local relay, plain or TLS: a TLS one's test certificate is trusted. */
    inline SignUpRelay relayFor (const LocalRelay& relay, int timeoutMs = SignUpRelay::defaultConnectionTimeoutMs)
    {
        auto settings = relayAt (relay.getEndpoint(), timeoutMs);
        settings.loopbackCertificateAuthority = LocalRelay::getCertificateAuthority();
        return settings;
    }

    inline juce::MemoryBlock readBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    inline juce::String bytesAsText (const juce::MemoryBlock& bytes)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }
}
