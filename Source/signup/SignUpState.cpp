#include "signup/SignUpState.h"

#include "signup/SignUpMarker.h"

namespace brivox
{
    SignUpState::SignUpState (const juce::File& markerFileToUse)
        : SignUpState (markerFileToUse, SignUpRelay::getDefault())
    {
    }

    SignUpState::SignUpState (const juce::File& markerFileToUse, const SignUpRelay& relayToUse)
        : markerFile (markerFileToUse),
          relay (relayToUse)
    {
        readMarker();
    }

    void SignUpState::readMarker()
    {
        // A missing, empty or foreign file simply means that nobody has signed up. A real marker is a few dozen
        // bytes; anything far larger is not ours, and deeply nested text would exhaust the JSON reader's stack.
        constexpr juce::int64 largestMarker = 4096;
        const auto marker = markerFile.getSize() <= largestMarker ? juce::JSON::parse (markerFile.loadFileAsString())
                                                                   : juce::var();

        if (marker.isObject())
            email = marker.getProperty ("email", {}).toString();

        hasValidEmail = isValidEmail (email);

        // Submitted but never confirmed by the relay: every new processor tries once more.
        if (hasValidEmail && ! (bool) marker.getProperty ("sent", false))
            startSend();
    }

    void SignUpState::submit (const juce::String& address)
    {
        email = address.trim();
        writeSignUpMarker (markerFile, email, false);
        hasValidEmail = true;
        startSend();
    }

    void SignUpState::startSend()
    {
        if (SignUpRelay::getPolicy() == SignUpRelay::Policy::never)
            return;

        sender->launch (email, markerFile, relay);
    }

    void SignUpState::setSendingEnabled (bool shouldSend) noexcept
    {
        SignUpRelay::setPolicy (shouldSend ? SignUpRelay::Policy::anywhere : SignUpRelay::Policy::never);
    }
}
