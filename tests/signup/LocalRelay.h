#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct ssl_ctx_st;

/** A tiny HTTP or HTTPS server on 127.0.0.1 that stands in for the form relay: it records every request it
    gets and answers as the test tells it. It is strict: it reads exactly the body length a request
    declares, whatever the method, so a request that announces a body it never sends gets no answer.
    Nothing ever leaves the machine. */
class LocalRelay
{
public:
    enum class Security
    {
        plain,   // HTTP
        tls      // HTTPS with a certificate made for this test run (see getCertificateAuthority())
    };

    enum class Mode
    {
        reply,                // answer every request with the set status and body
        redirectOnce,         // answer the first request with a redirect to the set target, later ones with the reply
        redirectAlways,       // answer every request with a redirect to a new path
        neverAnswer,          // read the request, then keep the connection open without a word
        neverHandshake,       // TLS: accept the connection and never answer the client's hello
        stallAfterHandshake,  // TLS: complete the handshake, then neither read nor write
        streamReply           // answer with the reply after the set padding (see setStreamedPadding()), without a length
    };

    /** Where streamReply puts its padding. */
    enum class Padding
    {
        body,      // spaces before the reply's body, which JSON allows
        headers    // header lines before the blank line that ends the head
    };

    struct Request
    {
        juce::String method;
        juce::String path;
        juce::StringArray headerLines;   // as received, in order, without the request line
        juce::MemoryBlock body;
    };

    explicit LocalRelay (Security security = Security::plain);
    ~LocalRelay();

    bool isRunning() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** The relay's endpoint with the path shape of the real one. */
    juce::String getEndpoint() const;

    /** http://127.0.0.1:port or https://127.0.0.1:port, without a path. */
    juce::String getOrigin() const;

    void setMode (Mode newMode);
    void setReply (int status, const juce::String& body);
    void setRedirectStatus (int status);

    /** The Location that redirectOnce sends ("/final" unless set). */
    void setRedirectTarget (const juce::String& location);

    /** What streamReply writes before the reply's body: this many bytes of padding (rounded up to whole
        pieces), a piece of bytesPerWrite at a time with pauseMs after each. A header piece is one whole
        line, so it needs at least 16 bytes. While it streams, the relay takes no other connection; it stops
        as soon as the client goes away. */
    void setStreamedPadding (juce::int64 bytes, int bytesPerWrite, int pauseMs, Padding where = Padding::body);

    /** Padding bytes written to the clients' connections so far (into the system's buffers, read or not),
        over every streamed reply. */
    juce::int64 getNumPaddingBytesSent() const noexcept { return paddingBytesSent.load(); }

    std::vector<Request> getRequests() const;
    int getNumRequests() const;

    /** Connections accepted, whatever came of them. */
    int getNumConnections() const;

    /** TLS handshakes completed. */
    int getNumHandshakes() const;

    /** Waits until at least this many requests have come in. */
    bool waitForRequests (int count, int timeoutMs) const;

    /** Waits until at least this many connections (or, with TLS, handshakes) have been made. */
    bool waitForConnections (int count, int timeoutMs) const;
    bool waitForHandshakes (int count, int timeoutMs) const;

    /** A loopback port on which nothing listens (bound once, then closed). */
    static int findUnusedPort();

    /** The PEM certificate the TLS relays present, made once per test run; a client that trusts it can
        check the relay's certificate and host name (127.0.0.1 or localhost) as it would a real one's. */
    static juce::String getCertificateAuthority();

    class Connection;

private:
    void serve();
    void handle (std::unique_ptr<Connection> connection);
    bool readRequest (Connection& connection, Request& request);
    void stream (Connection& connection, int status, const juce::String& body);
    void hold (std::unique_ptr<Connection> connection);

    const Security security;
    juce::StreamingSocket listener;
    ssl_ctx_st* tlsContext = nullptr;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread server;

    mutable juce::CriticalSection lock;
    Mode mode = Mode::reply;
    int replyStatus = 200;
    juce::String replyBody { "{\"success\": true}" };
    juce::String redirectTarget { "/final" };
    std::vector<Request> requests;
    std::vector<std::unique_ptr<Connection>> heldConnections;
    int redirectStatus = 302;
    juce::int64 paddingBytes = 0;
    int paddingBytesPerWrite = 4096;
    int paddingPauseMs = 0;
    Padding paddingWhere = Padding::body;
    std::atomic<juce::int64> paddingBytesSent { 0 };
    int redirectCount = 0;
    int connections = 0;
    int handshakes = 0;
};
