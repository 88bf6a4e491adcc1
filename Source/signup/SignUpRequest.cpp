#include "signup/SignUpRequest.h"

#include "signup/SignUpMarker.h"

SignUpRequest::SignUpRequest (juce::String addressToSend, juce::File marker, SignUpRelay relayToUse)
    : address (std::move (addressToSend)),
      markerFile (std::move (marker)),
      relay (std::move (relayToUse))
{
}

juce::String SignUpRequest::getSystemName()
{
   #if JUCE_WINDOWS
    return "Windows";
   #elif JUCE_MAC
    return "macOS";
   #elif JUCE_LINUX
    return "Linux";
   #else
    return juce::SystemStats::getOperatingSystemName();
   #endif
}

juce::String SignUpRequest::makeBody (const juce::String& addressToSend)
{
    auto fields = std::make_unique<juce::DynamicObject>();
    fields->setProperty ("_subject", "Brivox: new free user");
    fields->setProperty ("email", addressToSend);
    fields->setProperty ("system", getSystemName());
    return juce::JSON::toString (juce::var (fields.release()), true);
}

bool SignUpRequest::isDelivered (const juce::String& replyText)
{
    const auto reply = juce::JSON::parse (replyText);

    if (! reply.isObject())
        return false;

    // "success" as JSON text must read true: the boolean true or the string "true". The framework's
    // var would turn the boolean into "1", the same text as the number 1, which does not count.
    const auto success = reply.getProperty ("success", {});

    if (success.isBool())
        return (bool) success;

    return success.isString() && success.toString() == "true";
}

bool SignUpRequest::run()
{
    if (! relay.isPermitted())
        return false;

    const auto url = juce::URL (relay.endpoint).withPOSTData (makeBody (address));

    juce::WebInputStream stream (url, true);
    stream.withExtraHeaders (relay.getHeaders())
          .withConnectionTimeout (relay.connectionTimeoutMs)
          .withNumRedirectsToFollow (SignUpRelay::maxRedirects);

    {
        const juce::ScopedLock hold (streamLock);

        if (cancelled)
            return false;

        openStream = &stream;
    }

    const bool opened = stream.connect (nullptr) && ! stream.isError();
    const auto reply = opened ? stream.readEntireStreamAsString() : juce::String();

    {
        const juce::ScopedLock hold (streamLock);
        openStream = nullptr;
    }

    // The status code is not looked at: only the reply's own "success" says whether it arrived.
    if (! opened || ! isDelivered (reply))
        return false;

    // A marker that cannot be written only means the next processor sends again.
    writeSignUpMarker (markerFile, address, true);
    return true;
}

void SignUpRequest::cancel()
{
    const juce::ScopedLock hold (streamLock);
    cancelled = true;

    if (openStream != nullptr)
        openStream->cancel();
}

bool sendSignUp (juce::String address, juce::File markerFile, SignUpRelay relay)
{
    SignUpRequest request (std::move (address), std::move (markerFile), std::move (relay));
    return request.run();
}
