#include "signup/LocalRelay.h"

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

namespace
{
    constexpr int pollIntervalMs = 20;
    constexpr int requestReadTimeoutMs = 5000;

    juce::String reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 400: return "Bad Request";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

LocalRelay::LocalRelay()
{
   #if ! JUCE_WINDOWS
    // A reply written after the client gave up must not end the test program.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        server = std::thread ([this] { serve(); });
    }
}

LocalRelay::~LocalRelay()
{
    stopping = true;

    if (server.joinable())
        server.join();

    heldConnections.clear();
    listener.close();
}

juce::String LocalRelay::getEndpoint() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/ajax/hello@quenloft.example.com";
}

void LocalRelay::setMode (Mode newMode)
{
    const juce::ScopedLock hold (lock);
    mode = newMode;
}

void LocalRelay::setRedirectStatus (int status)
{
    const juce::ScopedLock hold (lock);
    redirectStatus = status;
}

void LocalRelay::setReply (int status, const juce::String& body)
{
    const juce::ScopedLock hold (lock);
    replyStatus = status;
    replyBody = body;
}

std::vector<LocalRelay::Request> LocalRelay::getRequests() const
{
    const juce::ScopedLock hold (lock);
    return requests;
}

int LocalRelay::getNumRequests() const
{
    const juce::ScopedLock hold (lock);
    return (int) requests.size();
}

bool LocalRelay::waitForRequests (int count, int timeoutMs) const
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (getNumRequests() < count)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

int LocalRelay::findUnusedPort()
{
    juce::StreamingSocket probe;

    if (! probe.createListener (0, "127.0.0.1"))
        return 0;

    const int unused = probe.getBoundPort();
    probe.close();
    return unused;
}

void LocalRelay::serve()
{
    while (! stopping)
    {
        // Accept only what is already waiting, so the loop never blocks past a stop.
        if (listener.waitUntilReady (true, pollIntervalMs) != 1)
            continue;

        if (auto* connection = listener.waitForNextConnection())
            handle (std::unique_ptr<juce::StreamingSocket> (connection));
    }
}

void LocalRelay::handle (std::unique_ptr<juce::StreamingSocket> connection)
{
    Request request;

    if (! readRequest (*connection, request))
        return;

    Mode currentMode;
    int status;
    juce::String body;
    int redirectNumber;
    int redirectWith;

    {
        const juce::ScopedLock hold (lock);
        requests.push_back (request);
        currentMode = mode;
        status = replyStatus;
        body = replyBody;
        redirectNumber = ++redirectCount;
        redirectWith = redirectStatus;

        if (currentMode == Mode::neverAnswer)
        {
            heldConnections.push_back (std::move (connection));
            return;
        }
    }

    const bool redirect = currentMode == Mode::redirectAlways
                          || (currentMode == Mode::redirectOnce && redirectNumber == 1);

    if (redirect)
    {
        const auto target = currentMode == Mode::redirectOnce ? juce::String ("/final")
                                                              : "/hop" + juce::String (redirectNumber);
        sendText (*connection, "HTTP/1.1 " + juce::String (redirectWith) + " " + reasonFor (redirectWith)
                                   + "\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    else
    {
        sendText (*connection, "HTTP/1.1 " + juce::String (status) + " " + reasonFor (status)
                                   + "\r\nContent-Type: application/json\r\nContent-Length: " + juce::String ((int) body.getNumBytesAsUTF8())
                                   + "\r\nConnection: close\r\n\r\n" + body);
    }
}

bool LocalRelay::readRequest (juce::StreamingSocket& connection, Request& request)
{
    juce::MemoryBlock received;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + requestReadTimeoutMs;
    int headerEnd = -1;
    int bodyLength = 0;

    for (;;)
    {
        if (headerEnd < 0)
        {
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
            const int end = text.indexOf ("\r\n\r\n");

            if (end >= 0)
            {
                // The head is ASCII, so character and byte offsets agree.
                headerEnd = end + 4;
                auto lines = juce::StringArray::fromLines (text.substring (0, end));
                const auto requestLine = lines[0];
                request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
                request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
                lines.remove (0);
                request.headerLines = lines;

                // Only a POST carries a body (a redirected GET may still repeat the POST's length line).
                for (const auto& line : lines)
                    if (request.method == "POST" && line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("Content-Length"))
                        bodyLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            }
        }

        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + bodyLength)
        {
            request.body = juce::MemoryBlock (static_cast<const char*> (received.getData()) + headerEnd, (size_t) bodyLength);
            return true;
        }

        if (stopping || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        if (connection.waitUntilReady (true, pollIntervalMs) != 1)
            continue;

        char chunk[4096];
        const int got = connection.read (chunk, (int) sizeof (chunk), false);

        // Ready but nothing to read: the client has gone.
        if (got <= 0)
            return false;

        received.append (chunk, (size_t) got);
    }
}

void LocalRelay::sendText (juce::StreamingSocket& connection, const juce::String& text)
{
    const char* data = text.toRawUTF8();
    auto remaining = (int) text.getNumBytesAsUTF8();

    while (remaining > 0)
    {
        const int sent = connection.write (data, remaining);

        if (sent <= 0)
            return;

        data += sent;
        remaining -= sent;
    }
}
