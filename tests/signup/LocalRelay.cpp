/*
 * Runs a small HTTP or HTTPS server on the loopback address, so tests can see what a client sends
 * and how it copes with slow, silent or redirecting replies. One background thread accepts
 * connections and deals with them one at a time: handshake if TLS is on, read the request, record
 * it, then answer, stream, redirect or hold the connection open. The test thread sets the
 * behaviour and reads the counts and requests, and both sides share that state under one lock.
 * Blocking waits are cut into short slices so that the destructor can stop the thread and join it.
 */
#include "signup/LocalRelay.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace
{
    // The longest single wait before the server thread looks at the stop flag again.
    constexpr int pollIntervalMs = 20;
    // Also the time limit for the TLS handshake and for writing a reply.
    constexpr int requestReadTimeoutMs = 5000;

    // True also when the connection has failed or hung up, since poll reports those unasked; the
    // read or write that follows then finds the error. A timeout and a failed poll both give
    // false.
    bool waitForHandle (int handle, bool forWriting, int timeoutMs)
    {
        pollfd entry { handle, (short) (forWriting ? POLLOUT : POLLIN), 0 };
        return ::poll (&entry, 1, timeoutMs) > 0;
    }

    bool setNonBlocking (int handle)
    {
        // The current flags are read first so that the others survive when O_NONBLOCK is added.
        const int flags = ::fcntl (handle, F_GETFL, 0);
        return flags >= 0 && ::fcntl (handle, F_SETFL, flags | O_NONBLOCK) == 0;
    }

    /** The relays' key and self-signed certificate, for 127.0.0.1 and localhost. Made afresh in every test
        run and never written anywhere: this is test-only material, trusted by nothing but these tests. */
    struct TestCertificate
    {
        // Any failure leaves early with pem still empty, which is how the LocalRelay constructor
        // learns that the certificate cannot be used.
        TestCertificate()
        {
            key = EVP_EC_gen ("P-256");
            certificate = X509_new();

            if (key == nullptr || certificate == nullptr)
                return;

            // The mask clears the sign bit so that the serial number is never negative: a draw of
            // -1 becomes 2147483647.
            ASN1_INTEGER_set (X509_get_serialNumber (certificate), (long) (juce::Random::getSystemRandom().nextInt() & 0x7fffffff));
            // Versions count from zero, so 2 means X.509 version 3, the one that allows the
            // extensions added below.
            X509_set_version (certificate, 2);
            X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
            // Valid for a day from now, so a test process must not run longer than that.
            X509_gmtime_adj (X509_getm_notAfter (certificate), 24 * 3600);
            X509_set_pubkey (certificate, key);

            // This pointer belongs to the certificate and must not be freed. Using the same name
            // as the issuer makes the certificate self-signed.
            auto* name = X509_get_subject_name (certificate);
            X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, (const unsigned char*) "Brivox loopback test relay", -1, -1, 0);
            X509_set_issuer_name (certificate, name);

            X509V3_CTX context;
            X509V3_set_ctx_nodb (&context);
            // The certificate is both issuer and subject here. The "hash" key identifier below is
            // worked out from the subject's public key, so the key must be set before this point.
            X509V3_set_ctx (&context, certificate, certificate, nullptr, nullptr, 0);

            bool extended = true;

            // CA:TRUE and keyCertSign let a client take the certificate itself as its authority.
            // The alternative names must cover the address in getOrigin, or the client's host
            // check would fail.
            for (const auto& [nid, value] : { std::pair<int, const char*> { NID_basic_constraints, "critical,CA:TRUE" },
                                              { NID_key_usage, "critical,digitalSignature,keyCertSign" },
                                              { NID_subject_key_identifier, "hash" },
                                              { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" } })
            {
                auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
                // After one failure the remaining extensions are skipped. X509_add_ext stores a
                // copy, so the extension is freed on each pass, and freeing null does nothing.
                extended = extended && extension != nullptr && X509_add_ext (certificate, extension, -1) == 1;
                X509_EXTENSION_free (extension);
            }

            // Signing comes last because the signature covers the fields set above. On success the
            // call returns the signature's size, not 1.
            if (! extended || X509_sign (certificate, key, EVP_sha256()) <= 0)
                return;

            auto* memory = BIO_new (BIO_s_mem());

            if (memory != nullptr && PEM_write_bio_X509 (memory, certificate) == 1)
            {
                char* data = nullptr;
                // The pointer leads into the BIO's own memory, so the text is copied into pem
                // before BIO_free.
                const auto size = BIO_get_mem_data (memory, &data);
                pem = juce::String::fromUTF8 (data, (int) size);
            }

            BIO_free (memory);
        }

        ~TestCertificate()
        {
            X509_free (certificate);
            EVP_PKEY_free (key);
        }

        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        juce::String pem;   // empty when anything failed
    };

    const TestCertificate& getTestCertificate()
    {
        // Made on first use and shared by the relays of one run. A client given this certificate
        // therefore accepts any of them, and getCertificateAuthority works before a relay exists.
        static const TestCertificate made;
        return made;
    }

    juce::String reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 400: return "Bad Request";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

/** One accepted connection, read and written in plain text or through TLS. */
class LocalRelay::Connection
{
public:
    explicit Connection (std::unique_ptr<juce::StreamingSocket> acceptedSocket)
        : socket (std::move (acceptedSocket)) {}

    ~Connection()
    {
        // The SSL object does not own the socket handle; the socket member closes it afterwards.
        // In plain text tls is null and this does nothing.
        SSL_free (tls);
    }

    /** Completes the server side of a TLS handshake; false when it fails or the time is up. */
    bool acceptTls (ssl_ctx_st* context, const std::atomic<bool>& stopping)
    {
        const int handle = socket->getRawSocketHandle();

        // The handle must be non-blocking, or SSL_accept could sit waiting for a silent client and
        // never see the stop flag. Once tls is set, the destructor frees it even if a later step
        // fails.
        if (context == nullptr || ! setNonBlocking (handle) || (tls = SSL_new (context)) == nullptr
            || SSL_set_fd (tls, handle) != 1)
            return false;

        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + requestReadTimeoutMs;

        for (;;)
        {
            const int result = SSL_accept (tls);

            if (result == 1)
                return true;

            // Wanting to read or write only means the handshake needs another turn, and it also
            // tells which direction to wait for. Other errors end the attempt.
            const int error = SSL_get_error (tls, result);

            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                || stopping || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
                return false;

            waitForHandle (handle, error == SSL_ERROR_WANT_WRITE, pollIntervalMs);
        }
    }

    /** Bytes read; 0 when none came within the wait; -1 when the client has gone. */
    int read (char* buffer, int maxBytes, int waitMs)
    {
        if (tls == nullptr)
        {
            if (socket->waitUntilReady (true, waitMs) != 1)
                return 0;

            // Ready but nothing to read: the client has gone.
            const int got = socket->read (buffer, maxBytes, false);
            return got > 0 ? got : -1;
        }

        // Reads before waiting, because OpenSSL may already hold decrypted bytes that poll on the
        // socket would not show.
        const int got = SSL_read (tls, buffer, maxBytes);

        if (got > 0)
            return got;

        const int error = SSL_get_error (tls, got);

        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return -1;

        // Waits once and reports 0 without trying again, so the caller can check its deadline and
        // the stop flag between attempts.
        waitForHandle (socket->getRawSocketHandle(), error == SSL_ERROR_WANT_WRITE, waitMs);
        return 0;
    }

    /** Bytes written; 0 when the client took none within the wait; -1 when it has gone. After a 0 over TLS
        the same bytes must be offered again. */
    int writeSome (const char* data, int numBytes, int waitMs)
    {
        const int handle = socket->getRawSocketHandle();

        if (! waitForHandle (handle, true, waitMs))
            return 0;

        if (tls == nullptr)
        {
            // The plain socket is still in blocking mode, so MSG_DONTWAIT keeps this one call from
            // blocking. A partial count is normal, and the caller sends the rest.
            const auto sent = ::send (handle, data, (size_t) numBytes, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (sent >= 0)
                return (int) sent;

            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
        }

        const int sent = SSL_write (tls, data, numBytes);

        if (sent > 0)
            return sent;

        const int error = SSL_get_error (tls, sent);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }

    // Sends the whole text unless the client goes away or the time runs out. Failure is not
    // reported; the client then sees a reply cut short.
    void write (const juce::String& text)
    {
        const char* data = text.toRawUTF8();
        // Counted in UTF-8 bytes rather than characters, because the pointer moves on by bytes.
        auto remaining = (int) text.getNumBytesAsUTF8();
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + requestReadTimeoutMs;

        while (remaining > 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        {
            int sent = 0;

            if (tls == nullptr)
            {
                sent = socket->write (data, remaining);
            }
            else
            {
                sent = SSL_write (tls, data, remaining);

                if (sent <= 0)
                {
                    const int error = SSL_get_error (tls, sent);

                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                        return;

                    waitForHandle (socket->getRawSocketHandle(), error == SSL_ERROR_WANT_WRITE, pollIntervalMs);
                    // Goes round with data and remaining unchanged, as OpenSSL requires when a
                    // write is repeated.
                    continue;
                }
            }

            if (sent <= 0)
                return;

            data += sent;
            remaining -= sent;
        }
    }

private:
    std::unique_ptr<juce::StreamingSocket> socket;
    // Null means plain text; read, writeSome and write choose their path by it.
    SSL* tls = nullptr;
};

// If TLS setup or listening fails, the constructor returns without starting the thread, and the
// destructor then has nothing to join.
LocalRelay::LocalRelay (Security securityToUse)
    : security (securityToUse)
{
    // A reply written after the client gave up must not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    if (security == Security::tls)
    {
        const auto& made = getTestCertificate();
        tlsContext = SSL_CTX_new (TLS_server_method());

        if (tlsContext == nullptr || made.pem.isEmpty()
            || SSL_CTX_use_certificate (tlsContext, made.certificate) != 1
            || SSL_CTX_use_PrivateKey (tlsContext, made.key) != 1)
            return;
    }

    // Port 0 lets the system pick a free port, so relays in parallel test programs do not collide.
    // The chosen number is read back before the thread starts.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        server = std::thread ([this] { serve(); });
    }
}

LocalRelay::~LocalRelay()
{
    // The order matters. The thread uses the listener, the TLS context and the held connections,
    // so it must be told to stop and be joined before any of them is released.
    stopping = true;

    if (server.joinable())
        server.join();

    // Clients left waiting on a held connection see it close here.
    heldConnections.clear();
    listener.close();
    SSL_CTX_free (tlsContext);
}

juce::String LocalRelay::getCertificateAuthority()
{
    return getTestCertificate().pem;
}

juce::String LocalRelay::getOrigin() const
{
    return juce::String (security == Security::tls ? "https" : "http") + "://127.0.0.1:" + juce::String (port);
}

juce::String LocalRelay::getEndpoint() const
{
    return getOrigin() + "/ajax/hello@quenloft.example.com";
}

void LocalRelay::setRedirectTarget (const juce::String& location)
{
    const juce::ScopedLock hold (lock);
    // Copied as it stands into the Location header, and only in redirectOnce mode; redirectAlways
    // makes up its own targets.
    redirectTarget = location;
}

int LocalRelay::getNumConnections() const
{
    const juce::ScopedLock hold (lock);
    // Counted on accept, so connections that never finish a handshake or send a request are
    // included.
    return connections;
}

int LocalRelay::getNumHandshakes() const
{
    const juce::ScopedLock hold (lock);
    return handshakes;
}

bool LocalRelay::waitForConnections (int count, int timeoutMs) const
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // The count is a total for the relay's lifetime, not since this call. The lock is taken only
    // inside the getter, so the server thread can make progress between checks.
    while (getNumConnections() < count)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

bool LocalRelay::waitForHandshakes (int count, int timeoutMs) const
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (getNumHandshakes() < count)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

// Keeps a connection open and unanswered. Without this, handle would destroy it on return and the
// client would see a close instead of silence.
void LocalRelay::hold (std::unique_ptr<Connection> connection)
{
    const juce::ScopedLock hold (lock);
    heldConnections.push_back (std::move (connection));
}

void LocalRelay::setMode (Mode newMode)
{
    // A connection already accepted can still pick up the new mode, because handle reads it again
    // after the request has arrived.
    const juce::ScopedLock hold (lock);
    mode = newMode;
    redirectCount = 0;   // redirectOnce redirects the first request after this
}

void LocalRelay::setRedirectStatus (int status)
{
    const juce::ScopedLock hold (lock);
    redirectStatus = status;
}

void LocalRelay::setStreamedPadding (juce::int64 bytes, int bytesPerWrite, int pauseMs, Padding where)
{
    const juce::ScopedLock hold (lock);
    paddingBytes = bytes;
    // A header line needs 11 bytes for "X-Padding: " and 2 for its line end, so 16 leaves at least
    // three filler characters. For the body the minimum of 1 avoids an empty piece, which would
    // never bring the loop in stream to its end.
    paddingBytesPerWrite = juce::jmax (where == Padding::headers ? 16 : 1, bytesPerWrite);
    paddingPauseMs = pauseMs;
    paddingWhere = where;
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
    // Returns a copy, so the test can look through it while more requests come in.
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

    // A request is recorded before its reply is written, so this can return while the client is
    // still waiting for the answer.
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
    // Closed again so that nothing listens there and a connection attempt should be refused. The
    // port is not reserved, so another process could still take it.
    probe.close();
    return unused;
}

void LocalRelay::serve()
{
    // The next connection is accepted only after handle returns, so a long streamed reply keeps
    // later clients waiting.
    while (! stopping)
    {
        // Accept only what is already waiting, so the loop never blocks past a stop.
        if (listener.waitUntilReady (true, pollIntervalMs) != 1)
            continue;

        if (auto* socket = listener.waitForNextConnection())
            handle (std::make_unique<Connection> (std::unique_ptr<juce::StreamingSocket> (socket)));
    }
}

// Owns the connection: returning closes it, unless it was moved into heldConnections.
void LocalRelay::handle (std::unique_ptr<Connection> connection)
{
    Mode currentMode;

    {
        const juce::ScopedLock hold (lock);
        ++connections;
        currentMode = mode;
    }

    if (security == Security::tls)
    {
        // This mode and stallAfterHandshake only act under TLS; a plain relay in either mode gives
        // the ordinary reply.
        if (currentMode == Mode::neverHandshake)
            return hold (std::move (connection));

        if (! connection->acceptTls (tlsContext, stopping))
            return;

        {
            // Counted before the stall below, so a test can wait for the handshake and know the
            // client is now left without an answer.
            const juce::ScopedLock hold (lock);
            ++handshakes;
        }

        if (currentMode == Mode::stallAfterHandshake)
            return hold (std::move (connection));
    }

    Request request;

    // A request that stays incomplete is dropped without being recorded.
    if (! readRequest (*connection, request))
        return;

    int status;
    juce::String body;
    int redirectNumber;
    int redirectWith;
    juce::String redirectOnceTo;

    {
        // Recording the request and copying the settings happen under one lock, so a test that has
        // seen the request cannot change the reply meant for it.
        const juce::ScopedLock hold (lock);
        requests.push_back (request);
        currentMode = mode;
        status = replyStatus;
        body = replyBody;
        // Counts each recorded request since setMode, whatever the mode, so only the first one can
        // match redirectOnce.
        redirectNumber = ++redirectCount;
        redirectWith = redirectStatus;
        redirectOnceTo = redirectTarget;

        if (currentMode == Mode::neverAnswer)
        {
            // Stored directly because the lock is already taken, and in this block the name hold
            // means the lock object, not the method.
            heldConnections.push_back (std::move (connection));
            return;
        }
    }

    const bool redirect = currentMode == Mode::redirectAlways
                          || (currentMode == Mode::redirectOnce && redirectNumber == 1);

    if (currentMode == Mode::streamReply)
    {
        stream (*connection, status, body);
    }
    else if (redirect)
    {
        // redirectAlways gives a new path each time, /hop1, then /hop2, so a client cannot end the
        // chain by spotting a repeated address.
        const auto target = currentMode == Mode::redirectOnce ? redirectOnceTo
                                                              : "/hop" + juce::String (redirectNumber);
        connection->write ("HTTP/1.1 " + juce::String (redirectWith) + " " + reasonFor (redirectWith)
                           + "\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    else
    {
        // The length is in bytes; a character count would be too small for text outside ASCII, and
        // the client would stop reading early.
        connection->write ("HTTP/1.1 " + juce::String (status) + " " + reasonFor (status)
                           + "\r\nContent-Type: application/json\r\nContent-Length: " + juce::String ((int) body.getNumBytesAsUTF8())
                           + "\r\nConnection: close\r\n\r\n" + body);
    }
}

void LocalRelay::stream (Connection& connection, int status, const juce::String& body)
{
    juce::int64 padding;
    int bytesPerWrite;
    int pauseMs;
    Padding where;

    {
        const juce::ScopedLock hold (lock);
        padding = paddingBytes;
        bytesPerWrite = paddingBytesPerWrite;
        pauseMs = paddingPauseMs;
        where = paddingWhere;
    }

    // No length: the reply ends where the connection does, as it would from a relay that never stops.
    const auto head = "HTTP/1.1 " + juce::String (status) + " " + reasonFor (status)
                      + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    // For header padding the blank line is held back, so the client is still reading headers while
    // the padding arrives.
    connection.write (where == Padding::body ? head + "\r\n" : head);

    std::vector<char> piece ((size_t) bytesPerWrite, where == Padding::body ? ' ' : 'x');

    if (where == Padding::headers)
    {
        static constexpr char name[] = "X-Padding: ";
        // Leaves out the terminating zero. A 16-byte piece becomes the 11 characters of the name,
        // three x and the line end, which is a complete header line.
        std::copy (name, name + sizeof (name) - 1, piece.begin());
        piece[piece.size() - 2] = '\r';
        piece[piece.size() - 1] = '\n';
    }

    juce::int64 sent = 0;
    int offset = 0;   // into the piece being written

    // Stops only between pieces, so a header line is never cut in half. With 100 bytes of padding
    // in pieces of 64, 128 bytes are sent.
    while (sent < padding || offset != 0)
    {
        if (stopping)
            return;

        // When nothing was taken, offset stays put and the next round offers the same bytes, which
        // TLS needs for a repeated write.
        const int written = connection.writeSome (piece.data() + offset, (int) piece.size() - offset, pollIntervalMs);

        if (written < 0)
            return;   // the client has gone

        offset += written;
        sent += written;
        paddingBytesSent += written;

        if (offset < (int) piece.size())
            continue;

        offset = 0;

        // Sleeps in short slices to notice a stop: a pause of 50 ms becomes 20, 20 and 10.
        for (int waited = 0; waited < pauseMs && ! stopping; waited += pollIntervalMs)
            juce::Thread::sleep (juce::jmin (pollIntervalMs, pauseMs - waited));
    }

    // In header mode the blank line that ends the headers goes out only now, ahead of the body.
    connection.write (where == Padding::body ? body : "\r\n" + body);
}

bool LocalRelay::readRequest (Connection& connection, Request& request)
{
    juce::MemoryBlock received;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + requestReadTimeoutMs;
    int headerEnd = -1;
    int bodyLength = 0;

    for (;;)
    {
        // Searches the whole buffer again after each read until the blank line turns up, so it is
        // found even when split across two reads. Once found, the head is not parsed again.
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
                // "POST /form HTTP/1.1" gives the method POST and the path /form.
                request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
                request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
                lines.remove (0);
                request.headerLines = lines;

                // Strict, whatever the method: a declared body is waited for to its last byte, as a server
                // that honours the header would.
                for (const auto& line : lines)
                    if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("Content-Length"))
                        bodyLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            }
        }

        // Without a Content-Length header bodyLength stays 0 and the request is complete as soon
        // as its head is. With a 120-byte head and a declared length of 30, it waits for 150
        // bytes; anything beyond that is ignored.
        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + bodyLength)
        {
            request.body = juce::MemoryBlock (static_cast<const char*> (received.getData()) + headerEnd, (size_t) bodyLength);
            return true;
        }

        // Checked after the completeness test, so a request whose last bytes came in just before
        // the deadline still counts.
        if (stopping || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        char chunk[4096];
        const int got = connection.read (chunk, (int) sizeof (chunk), pollIntervalMs);

        if (got < 0)
            return false;

        if (got > 0)
            received.append (chunk, (size_t) got);
    }
}
