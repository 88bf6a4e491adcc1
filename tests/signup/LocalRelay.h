#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/** A tiny HTTP server on 127.0.0.1 that stands in for the form relay: it records every request it gets
    and answers as the test tells it. Nothing ever leaves the machine. */
class LocalRelay
{
public:
    enum class Mode
    {
        reply,            // answer every request with the set status and body
        redirectOnce,     // answer the first request with a redirect to /final, later ones with the reply
        redirectAlways,   // answer every request with a redirect to a new path
        neverAnswer       // read the request, then keep the connection open without a word
    };

    struct Request
    {
        juce::String method;
        juce::String path;
        juce::StringArray headerLines;   // as received, in order, without the request line
        juce::MemoryBlock body;
    };

    LocalRelay();
    ~LocalRelay();

    bool isRunning() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** The relay's endpoint with the path shape of the real one. */
    juce::String getEndpoint() const;

    void setMode (Mode newMode);
    void setReply (int status, const juce::String& body);
    void setRedirectStatus (int status);

    std::vector<Request> getRequests() const;
    int getNumRequests() const;

    /** Waits until at least this many requests have come in. */
    bool waitForRequests (int count, int timeoutMs) const;

    /** A loopback port on which nothing listens (bound once, then closed). */
    static int findUnusedPort();

private:
    void serve();
    void handle (std::unique_ptr<juce::StreamingSocket> connection);
    bool readRequest (juce::StreamingSocket& connection, Request& request);
    static void sendText (juce::StreamingSocket& connection, const juce::String& text);

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread server;

    mutable juce::CriticalSection lock;
    Mode mode = Mode::reply;
    int replyStatus = 200;
    juce::String replyBody { "{\"success\": true}" };
    std::vector<Request> requests;
    std::vector<std::unique_ptr<juce::StreamingSocket>> heldConnections;
    int redirectStatus = 302;
    int redirectCount = 0;
};
