#pragma once

#include "signup/SignUpRelay.h"
#include "signup/SignUpSender.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace brivox
{
    /** The news sign-up of one processor: the stored address and whether it is a valid one.

        Construction reads the marker file and, when it holds a valid address that the relay has not
        confirmed yet, starts one background send. The panel calls submit() on the message thread.
    */
    class SignUpState
    {
    public:
        /** Reads the marker; posts to the default relay. */
        explicit SignUpState (const juce::File& markerFileToUse);

        /** Reads the marker; posts to the given relay. */
        SignUpState (const juce::File& markerFileToUse, const SignUpRelay& relayToUse);

        /** Message thread: stores the trimmed address in the marker (not yet sent) and starts a send. */
        void submit (const juce::String& address);

        /** Sends copies of the address and marker path on a background thread. */
        void startSend();

        /** Process-wide: false keeps every sign-up of this process from being sent. Tools and tests call
            it before any processor exists. */
        static void setSendingEnabled (bool shouldSend) noexcept;

        const juce::File markerFile;
        juce::String email;
        std::atomic<bool> hasValidEmail { false };

    private:
        void readMarker();

        // Declared first: it must exist before the constructor can start a send.
        juce::SharedResourcePointer<SignUpSender> sender;
        const SignUpRelay relay;

        JUCE_DECLARE_NON_COPYABLE (SignUpState)
    };
}
