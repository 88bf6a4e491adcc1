#pragma once

#include "signup/SignUpRelay.h"
#include "signup/SignUpTransport.h"

#include <juce_core/juce_core.h>

namespace brivox
{
    /** One attempt to post a sign-up to the form relay, working on its own copies of the address,
        the marker path and the relay. Runs on a background thread; cancel() may come from any other. */
    class SignUpRequest
    {
    public:
        SignUpRequest (juce::String address, juce::File markerFile, SignUpRelay relay);

        /** Posts the address and, when the relay confirms it, marks the marker as sent.
            Returns true when the sign-up was delivered. Blocks for up to the relay's total time-out, redirects
            included.

            Redirects are followed by their status, at most SignUpRelay::maxRedirects of them: 307 and 308
            repeat the POST with its headers and body, 301, 302 and 303 become a GET without a body. A target
            the relay does not permit ends the attempt before any connection is made to it. */
        bool run();

        /** Any thread: ends a waiting request within a few milliseconds at any stage; a run that has not
            started yet then sends nothing. */
        void cancel();

        /** The one-line JSON body: "_subject", "email" and "system", in that order. */
        static juce::String makeBody (const juce::String& address);

        /** The relay's reply counts when it is a JSON object whose "success", as text, is exactly "true". */
        static bool isDelivered (const juce::String& replyText);

        /** The operating system named in the body. */
        static juce::String getSystemName();

    private:
        const juce::String address;
        const juce::File markerFile;
        const SignUpRelay relay;
        SignUpTransport transport;

        JUCE_DECLARE_NON_COPYABLE (SignUpRequest)
    };

    /** Posts a sign-up on the calling thread, without a way to cancel it; see SignUpRequest::run(). */
    bool sendSignUp (juce::String address, juce::File markerFile, SignUpRelay relay = SignUpRelay::getDefault());
}
