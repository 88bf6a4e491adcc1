#include "signup/SignUpRequest.h"

#include "signup/SignUpMarker.h"

#include <cmath>

namespace brivox
{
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

        SignUpTransport::Exchange exchange;
        exchange.method = "POST";
        exchange.url = relay.endpoint;
        exchange.headers = relay.getHeaders();
        exchange.body = makeBody (address);
        exchange.connectionTimeoutMs = relay.connectionTimeoutMs;

        // One deadline for the whole attempt: each exchange of a redirect chain gets what is left of it.
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + relay.totalTimeoutMs;

        for (int redirects = 0;; ++redirects)
        {
            exchange.certificateAuthority = SignUpRelay::isLoopbackAddress (exchange.url) ? relay.loopbackCertificateAuthority
                                                                                           : juce::String();

            if (relay.totalTimeoutMs > 0)
            {
                const auto remainingMs = (int) std::ceil (giveUpAt - juce::Time::getMillisecondCounterHiRes());

                if (remainingMs <= 0)
                    return false;

                exchange.totalTimeoutMs = remainingMs;
            }

            const auto reply = transport.perform (exchange);

            // No usable reply (refused, timed out, cancelled, too long): the marker keeps "sent" false.
            if (! reply.received)
                return false;

            const bool keepsMethod = reply.status == 307 || reply.status == 308;
            const bool becomesGet = reply.status == 301 || reply.status == 302 || reply.status == 303;

            if ((keepsMethod || becomesGet) && reply.location.isNotEmpty())
            {
                if (redirects == SignUpRelay::maxRedirects)
                    return false;

                const auto target = SignUpRelay::resolveLocation (exchange.url, reply.location);

                if (! relay.permitsRedirect (exchange.url, target))
                    return false;

                if (becomesGet)
                {
                    exchange.method = "GET";
                    exchange.body = {};
                    exchange.headers = relay.getHeadersWithoutBody();
                }

                exchange.url = target;
                continue;
            }

            // Otherwise the status code is not looked at: only the reply's own "success" says whether it arrived.
            if (! isDelivered (reply.body))
                return false;

            // A marker that cannot be written only means the next processor sends again.
            writeSignUpMarker (markerFile, address, true);
            return true;
        }
    }

    void SignUpRequest::cancel()
    {
        transport.cancel();
    }

    bool sendSignUp (juce::String address, juce::File markerFile, SignUpRelay relay)
    {
        SignUpRequest request (std::move (address), std::move (markerFile), std::move (relay));
        return request.run();
    }
}
