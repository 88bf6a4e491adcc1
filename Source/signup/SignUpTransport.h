#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace brivox
{
    /** One HTTP exchange with the form relay: a single request and its reply, no redirect followed.

        perform() runs on a send thread and blocks; cancel() may come from any other thread and makes a
        running or later perform() return within a few milliseconds, whatever stage it is in (name lookup,
        TCP connect, TLS handshake, waiting for the reply). On Linux the request goes through libcurl
        directly (the library the framework uses there), so that it can be woken; elsewhere it goes through
        the framework's web stream, whose cancel() already aborts the system's own request at any stage.
    */
    class SignUpTransport
    {
    public:
        struct Exchange
        {
            juce::String method;        // "POST" (with body) or "GET" (without)
            juce::String url;
            juce::String headers;       // header lines joined by CR LF
            juce::String body;          // sent only with POST, as UTF-8
            int connectionTimeoutMs = 0;

            /** The whole exchange, from the start of perform() to the reply's last byte; 0 for no limit of its own. */
            int totalTimeoutMs = 0;

            /** PEM text trusted instead of the system's certificates; empty for the system's. The request
                decides when to give one (loopback test relays only). */
            juce::String certificateAuthority;
        };

        struct Reply
        {
            bool received = false;      // false: no usable reply (refused, timed out, TLS failure, cancelled, too long)
            int status = 0;
            juce::String location;      // the reply's Location header, empty when it has none
            juce::String body;
        };

        SignUpTransport() = default;
        ~SignUpTransport();

        /** Makes the request and waits for the whole reply, or until cancelled or timed out. A reply whose
            headers or body run past their limits below is given up at that byte and counts as none. */
        Reply perform (const Exchange& exchange);

        /** Any thread: ends the running exchange and every later one. */
        void cancel();

        bool isCancelled() const noexcept { return cancelled.load(); }

        /** How often a waiting exchange looks at the cancel flag even when no wake-up reaches it. */
        static constexpr int cancelPollMs = 50;

        /** The relay answers with a JSON object of a few hundred bytes; 16 KiB is room for a wordy one, and all
            that a relay sending without end can make this process hold. */
        static constexpr size_t maxReplyBodyBytes = 16 * 1024;

        /** Every header line of the exchange together, status lines included: a relay behind a CDN sends a few
            KB at most, and libcurl keeps every header it gets (from 7.84) but bounds them itself only from 8.3. */
        static constexpr size_t maxReplyHeaderBytes = 64 * 1024;

    private:
        std::atomic<bool> cancelled { false };

        juce::CriticalSection wakeLock;
        void* wakeTarget = nullptr;   // guarded by wakeLock: the running exchange's wait, to be woken by cancel()

        JUCE_DECLARE_NON_COPYABLE (SignUpTransport)
    };
}
