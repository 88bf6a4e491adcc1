#include "signup/LocalRelay.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpRequest.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace brivox;

using namespace signUpTest;

namespace
{
    const juce::String address { "name@example.com" };

    /** The relay's usual answer, led by spaces (which JSON allows) to exactly this many bytes. */
    juce::String deliveredReplyOfLength (size_t bytes)
    {
        const juce::String reply { "{\"success\": true}" };
        return juce::String::repeatedString (" ", (int) bytes - reply.length()) + reply;
    }

   #if JUCE_LINUX
    /** A field of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 where there is none. */
    juce::int64 readStatusKiB (const std::string& field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field + ":", 0) == 0)
                return std::stoll (line.substr (field.size() + 1));

        return -1;
    }

    /** Starts the peak resident size (VmHWM) afresh from the present one. */
    bool resetPeakResidentSize()
    {
        std::ofstream clearRefs ("/proc/self/clear_refs");
        clearRefs << "5";
        clearRefs.flush();
        return clearRefs.good();
    }
   #endif

    juce::String markerText (bool sent)
    {
        // The marker as writeSignUpMarker writes it, worked out by hand.
        return juce::String ("{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": ") + (sent ? "true" : "false") + "\r\n}";
    }
}

/** Posts to a relay on 127.0.0.1, over HTTP and over HTTPS, with a marker that says "submitted, not sent". */
class SignUpRequestToRelay : public ::testing::TestWithParam<LocalRelay::Security>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (relay.isRunning());
        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
    }

    bool send (int timeoutMs = SignUpRelay::defaultConnectionTimeoutMs)
    {
        return sendSignUp (address, marker, relayFor (relay, timeoutMs));
    }

    juce::String markerNow() const { return bytesAsText (readBytes (marker)); }

    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    LocalRelay relay { GetParam() };
    ScopedLoopbackSending sending { relayFor (relay) };
};

INSTANTIATE_TEST_SUITE_P (OverHttpAndHttps, SignUpRequestToRelay,
                          ::testing::Values (LocalRelay::Security::plain, LocalRelay::Security::tls),
                          [] (const auto& info) { return info.param == LocalRelay::Security::tls ? "https" : "http"; });

TEST_P (SignUpRequestToRelay, PostsTheExactRequest)
{
    ASSERT_TRUE (send());

    const auto requests = relay.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];

    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/ajax/hello@quenloft.example.com");

    // Our four lines, in this order (the network layer adds Host, length and agent lines of its own around them).
    const juce::StringArray ours { "Content-Type: application/json",
                                   "Accept: application/json",
                                   "Origin: https://quenloft.example.com",
                                   "Referer: https://quenloft.example.com/" };
    int previous = -1;

    for (const auto& line : ours)
    {
        const int index = request.headerLines.indexOf (line);
        EXPECT_GT (index, previous) << line << "\nreceived:\n" << request.headerLines.joinIntoString ("\n");
        previous = index;
    }

    int contentTypes = 0;

    for (const auto& line : request.headerLines)
        if (line.startsWithIgnoreCase ("Content-Type:"))
            ++contentTypes;

    EXPECT_EQ (contentTypes, 1);

    static const char expectedBody[] = "{\"_subject\": \"Brivox: new free user\", \"email\": \"name@example.com\", \"system\": \"Linux\"}";
   #if JUCE_LINUX
    EXPECT_EQ (bytesAsText (request.body), expectedBody);
   #endif
    EXPECT_EQ (bytesAsText (request.body), SignUpRequest::makeBody (address));
}

TEST_P (SignUpRequestToRelay, OnlyASuccessOfTrueCountsAsDelivered)
{
    struct ReplyCase
    {
        int status;
        const char* body;
        bool delivered;
    };

    const ReplyCase cases[] = {
        { 200, "{\"success\": true}", true },
        { 200, "{\"success\": \"true\"}", true },
        { 200, "{\"ok\": 1, \"success\": true, \"next\": \"x\"}", true },
        { 500, "{\"success\": true}", true },          // the status code is not consulted
        { 200, "{\"success\": \"TRUE\"}", false },
        { 200, "{\"success\": \"True\"}", false },
        { 200, "{\"success\": 1}", false },
        { 200, "{\"success\": false}", false },
        { 200, "{\"ok\": true}", false },               // no "success" at all
        { 200, "[{\"success\": true}]", false },        // not an object
        { 200, "success: true", false },                // not JSON
        { 200, "", false },
        { 400, "{\"success\": false, \"error\": \"bad\"}", false },
    };

    int expectedRequests = 0;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
        relay.setReply (c.status, c.body);

        EXPECT_EQ (send(), c.delivered) << c.status << " " << c.body;
        EXPECT_EQ (markerNow(), markerText (c.delivered)) << c.status << " " << c.body;
        EXPECT_EQ (relay.getNumRequests(), ++expectedRequests);
    }
}

TEST_P (SignUpRequestToRelay, FollowsARedirect)
{
    relay.setMode (LocalRelay::Mode::redirectOnce);

    ASSERT_TRUE (send());
    EXPECT_EQ (markerNow(), markerText (true));

    // A 302 is followed to its target, where the relay's answer counts.
    const auto requests = relay.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/ajax/hello@quenloft.example.com");
    EXPECT_EQ (requests[1].path, "/final");
}

TEST_P (SignUpRequestToRelay, FollowsAtMostFiveRedirects)
{
    relay.setMode (LocalRelay::Mode::redirectAlways);
    int expectedRequests = 0;

    for (const int status : { 302, 307, 308 })
    {
        relay.setRedirectStatus (status);

        EXPECT_FALSE (send()) << status;
        expectedRequests += 6;   // the first request and five redirects
        EXPECT_EQ (relay.getNumRequests(), expectedRequests) << status;
        EXPECT_EQ (markerNow(), markerText (false)) << status;
    }
}

TEST_P (SignUpRequestToRelay, RedirectsAreFollowedByTheirStatus)
{
    // The second relay stands for another host: an absolute Location needs a new connection.
    LocalRelay elsewhere { GetParam() };
    ASSERT_TRUE (elsewhere.isRunning());

    ASSERT_TRUE (send());
    ASSERT_EQ (relay.getNumRequests(), 1);
    const auto original = relay.getRequests().back();   // the request as first posted, for comparison

    struct RedirectCase
    {
        int status;
        bool keepsPost;
        bool absolute;
    };

    const RedirectCase cases[] = {
        { 301, false, false }, { 302, false, false }, { 303, false, false }, { 307, true, false }, { 308, true, false },
        { 301, false, true },  { 302, false, true },  { 303, false, true },  { 307, true, true },  { 308, true, true },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.status) + (c.absolute ? " to another relay" : " on the same relay");
        auto& target = c.absolute ? elsewhere : relay;
        const int before = target.getNumRequests();

        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
        relay.setMode (LocalRelay::Mode::redirectOnce);
        relay.setRedirectStatus (c.status);
        relay.setRedirectTarget (c.absolute ? elsewhere.getOrigin() + "/final" : juce::String ("/final"));

        // Each relay reads exactly the declared body, so a follow-up that announces a body it does not send
        // gets no answer, and one that sends nothing is not delivered.
        EXPECT_TRUE (send()) << label;
        EXPECT_EQ (markerNow(), markerText (true)) << label;   // the relay's answer to a GET counts too

        const auto received = target.getRequests();
        ASSERT_EQ ((int) received.size(), before + 1 + (c.absolute ? 0 : 1)) << label;
        const auto& followUp = received.back();
        EXPECT_EQ (followUp.path, "/final") << label;

        if (c.keepsPost)
        {
            EXPECT_EQ (followUp.method, "POST") << label;
            EXPECT_EQ (bytesAsText (followUp.body), bytesAsText (original.body)) << label;

            for (const auto& line : original.headerLines)
                if (! line.startsWithIgnoreCase ("Host:"))
                    EXPECT_TRUE (followUp.headerLines.contains (line)) << label << ": " << line;
        }
        else
        {
            EXPECT_EQ (followUp.method, "GET") << label;
            EXPECT_EQ (followUp.body.getSize(), 0u) << label;

            for (const auto& line : followUp.headerLines)
            {
                EXPECT_FALSE (line.startsWithIgnoreCase ("Content-Length")) << label << ": " << line;
                EXPECT_FALSE (line.startsWithIgnoreCase ("Content-Type")) << label << ": " << line;
            }

            for (const auto* line : { "Accept: application/json", "Origin: https://quenloft.example.com",
                                      "Referer: https://quenloft.example.com/" })
                EXPECT_TRUE (followUp.headerLines.contains (line)) << label << ": " << line;
        }

        relay.setMode (LocalRelay::Mode::reply);
    }
}

TEST_P (SignUpRequestToRelay, RedirectOutsideTheAddressRuleConnectsNowhere)
{
    // Every target below would reach this plain relay if it were followed; it counts connections, not requests.
    LocalRelay witness;
    ASSERT_TRUE (witness.isRunning());
    const auto port = juce::String (witness.getPort());

    juce::StringArray targets { "http://0x7f000001:" + port + "/final",
                                "http://127.1:" + port + "/final",
                                "http://user@127.0.0.1:" + port + "/final",
                                "ftp://127.0.0.1:" + port + "/final",
                                "//0x7f000001:" + port + "/final" };

    // From HTTPS, plain HTTP is never taken, not even on loopback: the headers and body would go out in clear.
    if (GetParam() == LocalRelay::Security::tls)
        targets.add ("http://127.0.0.1:" + port + "/final");

    for (const int status : { 302, 307 })
    {
        for (const auto& target : targets)
        {
            relay.setMode (LocalRelay::Mode::redirectOnce);
            relay.setRedirectStatus (status);
            relay.setRedirectTarget (target);
            const int before = relay.getNumRequests();

            EXPECT_FALSE (send()) << status << " " << target;
            EXPECT_EQ (relay.getNumRequests(), before + 1) << status << " " << target;
            EXPECT_EQ (markerNow(), markerText (false)) << status << " " << target;
        }
    }

    // Nothing ever knocked.
    EXPECT_EQ (witness.getNumConnections(), 0);
    EXPECT_EQ (witness.getNumRequests(), 0);
}

TEST_P (SignUpRequestToRelay, GivesUpOnARelayThatNeverAnswers)
{
    relay.setMode (LocalRelay::Mode::neverAnswer);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (send (1000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (relay.getNumRequests(), 1);
    EXPECT_LT (elapsed, 15000.0);
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_P (SignUpRequestToRelay, AHugeReplyIsGivenUpAtTheLimit)
{
    // A first sign-up sets up the network and TLS libraries, so the figures below hold only the long reply.
    ASSERT_TRUE (send());
    ASSERT_TRUE (writeSignUpMarker (marker, address, false));

    // 256 MiB of spaces before an answer that counts: read to its end, it would be delivered.
    constexpr juce::int64 paddingBytes = 256 * 1024 * 1024;
    relay.setMode (LocalRelay::Mode::streamReply);
    relay.setStreamedPadding (paddingBytes, 64 * 1024, 0);

   #if JUCE_LINUX
    // The peak, not the size afterwards: a reply held whole and freed again leaves no trace in VmRSS.
    ASSERT_TRUE (resetPeakResidentSize());
    const auto residentBeforeKiB = readStatusKiB ("VmRSS");
    ASSERT_GT (residentBeforeKiB, 0);
   #endif

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (send());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

   #if JUCE_LINUX
    const auto growthKiB = readStatusKiB ("VmHWM") - residentBeforeKiB;
    EXPECT_LT (growthKiB, 4 * 1024) << "the peak resident size grew by " << growthKiB << " KiB";
   #endif

    EXPECT_EQ (markerNow(), markerText (false));
    EXPECT_EQ (relay.getNumRequests(), 2);

    // Given up at the limit, not read to the end: the relay got no further than the system's socket buffers.
    EXPECT_LT (relay.getNumPaddingBytesSent(), paddingBytes / 4);
    EXPECT_LT (elapsed, 15000.0);
}

TEST_P (SignUpRequestToRelay, AReplyUpToTheLimitIsRead)
{
    for (const auto length : { SignUpTransport::maxReplyBodyBytes, SignUpTransport::maxReplyBodyBytes + 1 })
    {
        const bool delivered = length <= SignUpTransport::maxReplyBodyBytes;
        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
        relay.setReply (200, deliveredReplyOfLength (length));

        EXPECT_EQ (send(), delivered) << length;
        EXPECT_EQ (markerNow(), markerText (delivered)) << length;
    }
}

#if JUCE_LINUX || JUCE_BSD   // elsewhere the system's own HTTP stack reads the headers, and bounds them by its own rules
TEST_P (SignUpRequestToRelay, LongHeadersAreGivenUpAtTheLimit)
{
    relay.setMode (LocalRelay::Mode::streamReply);

    // Header lines of 1 KiB: half the limit in all still counts. Twice the limit does not (though it is
    // under the cap of the libcurl versions that have one); nor do 64 MiB, which are not read to their end.
    struct HeaderCase
    {
        juce::int64 paddingBytes;
        bool delivered;
        bool notReadToTheEnd;   // far more than the system's socket buffers hold
    };

    constexpr auto limit = (juce::int64) SignUpTransport::maxReplyHeaderBytes;

    for (const auto& c : { HeaderCase { limit / 2, true, false }, HeaderCase { limit * 2, false, false },
                           HeaderCase { 64 * 1024 * 1024, false, true } })
    {
        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
        relay.setStreamedPadding (c.paddingBytes, 1024, 0, LocalRelay::Padding::headers);
        const auto sentBefore = relay.getNumPaddingBytesSent();

        EXPECT_EQ (send(), c.delivered) << c.paddingBytes;
        EXPECT_EQ (markerNow(), markerText (c.delivered)) << c.paddingBytes;

        if (c.notReadToTheEnd)
            EXPECT_LT (relay.getNumPaddingBytesSent() - sentBefore, c.paddingBytes / 4);
    }
}
#endif

TEST_P (SignUpRequestToRelay, AReplyThatTricklesEndsAtTheDeadline)
{
    // A byte every 100 ms: a minute to an answer that counts, inside the two minutes that the connection
    // time-out's low-speed rule allows.
    relay.setMode (LocalRelay::Mode::streamReply);
    relay.setStreamedPadding (600, 1, 100);

    auto settings = relayFor (relay);
    settings.totalTimeoutMs = 1500;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (sendSignUp (address, marker, settings));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    // It ended because the deadline came, while the reply was still trickling in.
    EXPECT_GT (relay.getNumPaddingBytesSent(), 0);
    EXPECT_LT (relay.getNumPaddingBytesSent(), 600);
    EXPECT_GE (elapsed, 1000.0);
    EXPECT_LT (elapsed, 15000.0);
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_P (SignUpRequestToRelay, RefusedConnectionChangesNothing)
{
    const int closedPort = LocalRelay::findUnusedPort();
    ASSERT_GT (closedPort, 0);

    EXPECT_FALSE (sendSignUp (address, marker, relayAt ("http://127.0.0.1:" + juce::String (closedPort) + "/ajax/x@y.z")));
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_P (SignUpRequestToRelay, RefusedEndpointsGetNoRequest)
{
    const auto port = juce::String (relay.getPort());

    // Both reach this relay if a request were made: 0x7f000001 is 127.0.0.1 to the network layer.
    {
        SignUpRelay::setPolicy (SignUpRelay::Policy::anywhere);
        EXPECT_FALSE (sendSignUp (address, marker, relayAt (relay.getOrigin().upToFirstOccurrenceOf (":", true, false)
                                                                 + "//0x7f000001:" + port + "/ajax/x@y.z")));
        SignUpRelay::setPolicy (SignUpRelay::Policy::loopbackOnly);
    }

    {
        SignUpRelay::setPolicy (SignUpRelay::Policy::never);
        EXPECT_FALSE (send());
        SignUpRelay::setPolicy (SignUpRelay::Policy::loopbackOnly);
    }

    EXPECT_EQ (relay.getNumRequests(), 0);
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_P (SignUpRequestToRelay, CancelledBeforeItStartsSendsNothing)
{
    SignUpRequest request (address, marker, relayFor (relay));
    request.cancel();

    EXPECT_FALSE (request.run());
    EXPECT_EQ (relay.getNumRequests(), 0);
}

TEST (SignUpRequestOverTls, RelayWhoseCertificateIsNotTrustedGetsNothing)
{
    TemporaryFolder temp;
    const auto marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    LocalRelay relay { LocalRelay::Security::tls };
    ASSERT_TRUE (relay.isRunning());
    const ScopedLoopbackSending sending { relayFor (relay) };
    ASSERT_TRUE (writeSignUpMarker (marker, address, false));

    // Without the test's certificate authority the relay's certificate is checked against the system's
    // certificates and refused: the handshake fails before a byte of the request is sent.
    EXPECT_FALSE (sendSignUp (address, marker, relayAt (relay.getEndpoint())));
    EXPECT_EQ (relay.getNumConnections(), 1);
    EXPECT_EQ (relay.getNumHandshakes(), 0);
    EXPECT_EQ (relay.getNumRequests(), 0);
    EXPECT_EQ (bytesAsText (readBytes (marker)), markerText (false));

    // With it, the same relay is reached through a checked handshake.
    EXPECT_TRUE (sendSignUp (address, marker, relayFor (relay)));
    EXPECT_EQ (relay.getNumHandshakes(), 1);
    EXPECT_EQ (relay.getNumRequests(), 1);
    EXPECT_EQ (bytesAsText (readBytes (marker)), markerText (true));
}
