#pragma once

#include <juce_core/juce_core.h>

namespace brivox
{
    /** Where a news sign-up is posted to, and the process-wide rule for whether it may be posted at all.

        The endpoint is the form-relay's JSON endpoint (path "/ajax/" and the recipient address); the site is the
        maker's web site, which the request names in its "Origin" and "Referer" headers. The build sets both.
    */
    struct SignUpRelay
    {
        /** Which requests this process may make. */
        enum class Policy
        {
            anywhere,       // HTTPS to any host, plain HTTP only to a loopback address
            loopbackOnly,   // HTTP or HTTPS to a loopback address only (tests)
            never           // nothing is sent (renderer, tests)
        };

        static constexpr int defaultConnectionTimeoutMs = 120000;

        /** A post of a hundred bytes and an answer of a few hundred take well under a second on a working link;
            30 s leaves room for a slow name lookup and handshake, and ends a relay that trickles its answer long
            before the low-speed rule of the connection time-out would (two minutes). */
        static constexpr int defaultTotalTimeoutMs = 30000;

        static constexpr int maxRedirects = 5;

        juce::String endpoint;
        juce::String siteUrl;
        int connectionTimeoutMs = defaultConnectionTimeoutMs;

        /** The whole attempt, redirects included, from its first connection to the last byte of the last reply. */
        int totalTimeoutMs = defaultTotalTimeoutMs;

        /** PEM certificates trusted for loopback addresses only, so that tests can run a TLS relay of their own.
            Empty in every program; any other address is always checked against the system's certificates. */
        juce::String loopbackCertificateAuthority;

        /** The endpoint and site this program was built with. */
        static SignUpRelay fromBuild();

        /** The relay that new sign-up states use: the build's, unless a program has set another. Any thread. */
        static SignUpRelay getDefault();
        static void setDefault (const SignUpRelay& relay);

        /** Set once by tools and tests before any processor exists. Any thread. */
        static void setPolicy (Policy newPolicy) noexcept;
        static Policy getPolicy() noexcept;

        /** The site's origin: scheme and host (and port), no trailing slash. */
        juce::String getOrigin() const;

        /** The site's root address, with a trailing slash. */
        juce::String getReferer() const;

        /** The four request header lines, joined by CR LF. */
        juce::String getHeaders() const;

        /** The header lines of a request without a body (a redirect turned into a GET): no Content-Type. */
        juce::String getHeadersWithoutBody() const;

        /** True when the current policy allows a request to this endpoint. */
        bool isPermitted() const;

        /** True when a redirect from one address to another may be followed: the target must pass the same
            checks as an endpoint, it must be HTTPS unless both addresses are plain HTTP on loopback (an
            exchange never drops from HTTPS to plain text), and the policy must allow its host. */
        bool permitsRedirect (const juce::String& from, const juce::String& to) const;

        /** The absolute address a Location header names, read against the address that sent it; empty when
            it names none. */
        static juce::String resolveLocation (const juce::String& base, const juce::String& location);

        /** True for an http or https address whose host is 127.0.0.0/8, ::1 or localhost. */
        static bool isLoopbackAddress (const juce::String& url);
    };
}
