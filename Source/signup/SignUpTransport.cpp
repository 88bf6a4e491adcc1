#include "signup/SignUpTransport.h"

#include "signup/SignUpRelay.h"

#if JUCE_LINUX || JUCE_BSD
 #define BRIVOX_SIGNUP_USES_CURL 1
 #include <curl/curl.h>
 #include <dlfcn.h>
#else
 #define BRIVOX_SIGNUP_USES_CURL 0
 #include <system_error>
 #include <thread>
#endif

namespace brivox
{
    SignUpTransport::~SignUpTransport() = default;

    #if BRIVOX_SIGNUP_USES_CURL

    // The framework's own curl stream waits up to a second between looks at its state and cannot be woken
    // from another thread, so a cancel during the TCP or TLS stage went unnoticed until the time-out. Here
    // the wait is libcurl's multi poll, which cancel() wakes at once.

    namespace
    {
        /** A cancelled exchange does not wait for libcurl's name-lookup thread (see CURLOPT_QUICK_EXIT below),
            which then finishes on its own inside libcurl. Keeping libcurl loaded for good means a host that
            unloads the plug-in right away cannot pull that code out from under the thread. */
        void keepCurlLoaded()
        {
            Dl_info library {};

            if (dladdr (reinterpret_cast<void*> (&curl_easy_init), &library) != 0 && library.dli_fname != nullptr)
                dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);   // never closed
        }

        bool isCurlReady()
        {
            // Once per process; the libcurl we build against sets itself up thread-safely.
            static const bool ready = []
            {
                keepCurlLoaded();
                return curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
            }();

            return ready;
        }

        /** What the callbacks gather while the exchange runs (send thread only). */
        struct Collected
        {
            juce::MemoryOutputStream body;
            juce::String location;
            size_t headerBytes = 0;
            const std::atomic<bool>* cancelled = nullptr;
        };

        // Returning fewer bytes than were handed over makes libcurl end the transfer at once with an error,
        // so a reply past its limit is neither read further nor kept.

        size_t collectBody (char* data, size_t size, size_t count, void* userData)
        {
            auto& collected = *static_cast<Collected*> (userData);
            const auto bytes = size * count;

            if (collected.body.getDataSize() + bytes > SignUpTransport::maxReplyBodyBytes)
                return 0;

            collected.body.write (data, bytes);
            return bytes;
        }

        size_t collectHeader (char* data, size_t size, size_t count, void* userData)
        {
            auto& collected = *static_cast<Collected*> (userData);
            collected.headerBytes += size * count;

            if (collected.headerBytes > SignUpTransport::maxReplyHeaderBytes)
                return 0;

            const auto line = juce::String::fromUTF8 (data, (int) (size * count)).trim();

            // Each status line starts a new response (an interim 100 reply may come first).
            if (line.startsWithIgnoreCase ("HTTP/"))
                collected.location.clear();
            else if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("Location"))
                collected.location = line.fromFirstOccurrenceOf (":", false, false).trim();

            return size * count;
        }

        int abortWhenCancelled (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            return static_cast<Collected*> (userData)->cancelled->load() ? 1 : 0;
        }

        struct EasyHandle
        {
            EasyHandle() : handle (curl_easy_init()) {}
            ~EasyHandle() { if (handle != nullptr) curl_easy_cleanup (handle); }
            CURL* handle;
        };

        struct MultiHandle
        {
            MultiHandle() : handle (curl_multi_init()) {}
            ~MultiHandle() { if (handle != nullptr) curl_multi_cleanup (handle); }
            CURLM* handle;
        };

        struct HeaderList
        {
            ~HeaderList() { curl_slist_free_all (list); }

            bool add (const juce::String& line)
            {
                auto* longer = curl_slist_append (list, line.toRawUTF8());

                if (longer == nullptr)
                    return false;

                list = longer;
                return true;
            }

            curl_slist* list = nullptr;
        };

        template <typename Value>
        bool setOption (CURL* easy, CURLoption option, Value value)
        {
            return curl_easy_setopt (easy, option, value) == CURLE_OK;
        }
    }

    SignUpTransport::Reply SignUpTransport::perform (const Exchange& exchange)
    {
        Reply reply;

        if (cancelled.load() || ! isCurlReady())
            return reply;

        // Declared in this order so that each is released after everything that uses it.
        HeaderList headers;
        Collected collected;
        collected.cancelled = &cancelled;
        const bool post = exchange.method == "POST";
        const std::string body = post ? exchange.body.toStdString() : std::string();
        MultiHandle multi;
        EasyHandle easy;

        if (multi.handle == nullptr || easy.handle == nullptr)
            return reply;

        for (const auto& line : juce::StringArray::fromLines (exchange.headers))
            if (line.isNotEmpty() && ! headers.add (line))
                return reply;

        // No "Expect: 100-continue" round trip before the body.
        if (! headers.add ("Expect:"))
            return reply;

        const auto* version = curl_version_info (CURLVERSION_NOW);
        const auto userAgent = juce::String ("curl/") + (version != nullptr ? version->version : "");
        const auto timeoutSeconds = (long) (exchange.connectionTimeoutMs + 999) / 1000;
        auto* e = easy.handle;

        bool ready = setOption (e, CURLOPT_URL, exchange.url.toRawUTF8())
                     && setOption (e, CURLOPT_NOSIGNAL, 1L)
                     && setOption (e, CURLOPT_FOLLOWLOCATION, 0L)   // SignUpRequest follows redirects by its own rules
                    #if LIBCURL_VERSION_NUM >= 0x075500
                     && setOption (e, CURLOPT_PROTOCOLS_STR, "http,https")
                    #else
                     && setOption (e, CURLOPT_PROTOCOLS, (long) (CURLPROTO_HTTP | CURLPROTO_HTTPS))
                    #endif
                     && setOption (e, CURLOPT_USERAGENT, userAgent.toRawUTF8())
                     && setOption (e, CURLOPT_HTTPHEADER, headers.list)
                     && setOption (e, CURLOPT_WRITEFUNCTION, collectBody)
                     && setOption (e, CURLOPT_WRITEDATA, &collected)
                     && setOption (e, CURLOPT_HEADERFUNCTION, collectHeader)
                     && setOption (e, CURLOPT_HEADERDATA, &collected)
                     && setOption (e, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled)
                     && setOption (e, CURLOPT_XFERINFODATA, &collected)
                     && setOption (e, CURLOPT_NOPROGRESS, 0L)
                     && setOption (e, CURLOPT_SSL_VERIFYPEER, 1L)
                     && setOption (e, CURLOPT_SSL_VERIFYHOST, 2L);

       #if LIBCURL_VERSION_NUM >= 0x075700
        // A cancel during a name lookup that hangs (no answer from the DNS server) must not wait for the lookup
        // thread to come back.
        ready = ready && setOption (e, CURLOPT_QUICK_EXIT, 1L);
       #endif

        if (ready && exchange.connectionTimeoutMs > 0)
        {
            // The time-out covers the TCP connect and the TLS handshake; afterwards a transfer slower than
            // 100 bytes a second for as long ends the exchange too, as in the framework's stream.
            ready = setOption (e, CURLOPT_CONNECTTIMEOUT_MS, (long) exchange.connectionTimeoutMs)
                    && setOption (e, CURLOPT_LOW_SPEED_LIMIT, 100L)
                    && setOption (e, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
        }

        // The one deadline that a reply trickling in faster than the low-speed rule cannot stretch.
        if (ready && exchange.totalTimeoutMs > 0)
            ready = setOption (e, CURLOPT_TIMEOUT_MS, (long) exchange.totalTimeoutMs);

        if (ready && post)
            ready = setOption (e, CURLOPT_POST, 1L)
                    && setOption (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size())
                    && setOption (e, CURLOPT_POSTFIELDS, body.c_str());
        else if (ready)
            ready = setOption (e, CURLOPT_HTTPGET, 1L);

        // A proxy cannot reach this machine's loopback relay.
        if (ready && SignUpRelay::isLoopbackAddress (exchange.url))
            ready = setOption (e, CURLOPT_PROXY, "");

        if (ready && exchange.certificateAuthority.isNotEmpty())
        {
            const auto pem = exchange.certificateAuthority.toStdString();
            curl_blob authority { const_cast<char*> (pem.data()), pem.size(), CURL_BLOB_COPY };
            ready = setOption (e, CURLOPT_CAINFO_BLOB, &authority)
                    && setOption (e, CURLOPT_CAPATH, static_cast<const char*> (nullptr));
        }

        if (! ready || curl_multi_add_handle (multi.handle, e) != CURLM_OK)
            return reply;

        {
            const juce::ScopedLock hold (wakeLock);
            wakeTarget = multi.handle;
        }

        // cancel() sets the flag before it wakes the poll, so a cancel at any point ends this loop.
        int running = 1;

        while (! cancelled.load())
        {
            if (curl_multi_perform (multi.handle, &running) != CURLM_OK || running == 0)
                break;

            if (curl_multi_poll (multi.handle, nullptr, 0, cancelPollMs, nullptr) != CURLM_OK)
                break;
        }

        {
            const juce::ScopedLock hold (wakeLock);
            wakeTarget = nullptr;
        }

        bool completed = false;
        int messagesLeft = 0;

        while (auto* message = curl_multi_info_read (multi.handle, &messagesLeft))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                completed = message->data.result == CURLE_OK;

        curl_multi_remove_handle (multi.handle, e);

        if (! completed || cancelled.load())
            return reply;

        long status = 0;
        curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &status);

        reply.received = true;
        reply.status = (int) status;
        reply.location = collected.location;
        reply.body = collected.body.toUTF8();
        return reply;
    }

    void SignUpTransport::cancel()
    {
        cancelled.store (true);

        const juce::ScopedLock hold (wakeLock);

        if (wakeTarget != nullptr)
            curl_multi_wakeup (static_cast<CURLM*> (wakeTarget));
    }

    #else

    // WinINet and NSURLSession abort their own waits when the framework's stream is cancelled, so there
    // the framework's stream does the exchange; redirects are left to SignUpRequest. The certificate
    // authority is not used on this path (the loopback TLS tests run on Linux).

    namespace
    {
        /** Reads the reply's body up to the limit; false when it is longer, or its declared length is. */
        bool readBoundedBody (juce::WebInputStream& stream, juce::MemoryOutputStream& body, const std::atomic<bool>& expired)
        {
            if (stream.getTotalLength() > (juce::int64) SignUpTransport::maxReplyBodyBytes)
                return false;

            char piece[4096];

            while (! stream.isExhausted() && ! expired.load())
            {
                const int got = stream.read (piece, (int) sizeof (piece));

                if (got <= 0)
                    break;

                if (body.getDataSize() + (size_t) got > SignUpTransport::maxReplyBodyBytes)
                    return false;

                body.write (piece, (size_t) got);
            }

            return ! expired.load();
        }
    }

    SignUpTransport::Reply SignUpTransport::perform (const Exchange& exchange)
    {
        Reply reply;
        const bool post = exchange.method == "POST";
        auto url = juce::URL (exchange.url);

        if (post)
            url = url.withPOSTData (exchange.body);

        juce::WebInputStream stream (url, post);
        stream.withExtraHeaders (exchange.headers)
              .withConnectionTimeout (exchange.connectionTimeoutMs)
              .withNumRedirectsToFollow (0);

        {
            const juce::ScopedLock hold (wakeLock);

            if (cancelled.load())
                return reply;

            wakeTarget = &stream;
        }

        // The stream has no deadline of its own, and its connect() and read() may each wait for as long as the
        // relay keeps trickling; at the deadline a watchdog cancels it, just as cancel() would.
        juce::WaitableEvent finished;
        std::atomic<bool> expired { false };
        std::thread watchdog;
        const bool needsWatchdog = exchange.totalTimeoutMs > 0;

        if (needsWatchdog)
        {
            try
            {
                watchdog = std::thread ([this, &finished, &expired, timeoutMs = exchange.totalTimeoutMs]
                                        {
                                            if (finished.wait ((double) timeoutMs))
                                                return;

                                            const juce::ScopedLock hold (wakeLock);
                                            expired.store (true);

                                            if (wakeTarget != nullptr)
                                                static_cast<juce::WebInputStream*> (wakeTarget)->cancel();
                                        });
            }
            catch (const std::system_error&)
            {
                // Without a watchdog nothing would end a trickling reply: no exchange, sent again next time.
            }
        }

        if ((! needsWatchdog || watchdog.joinable()) && stream.connect (nullptr) && ! stream.isError())
        {
            juce::MemoryOutputStream body;
            const bool complete = readBoundedBody (stream, body, expired);

            if (complete && ! stream.isError())
            {
                reply.status = stream.getStatusCode();
                reply.location = stream.getResponseHeaders()["Location"];
                reply.body = body.toUTF8();
                reply.received = true;
            }
        }

        finished.signal();

        if (watchdog.joinable())
            watchdog.join();

        {
            const juce::ScopedLock hold (wakeLock);
            wakeTarget = nullptr;
        }

        if (cancelled.load() || expired.load())
            reply = {};

        return reply;
    }

    void SignUpTransport::cancel()
    {
        const juce::ScopedLock hold (wakeLock);
        cancelled.store (true);

        if (wakeTarget != nullptr)
            static_cast<juce::WebInputStream*> (wakeTarget)->cancel();
    }

    #endif
}
