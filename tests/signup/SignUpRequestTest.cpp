#include "signup/LocalRelay.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpRequest.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

using namespace signUpTest;

namespace
{
    const juce::String address { "name@example.com" };

    juce::String markerText (bool sent)
    {
        // The marker as writeSignUpMarker writes it, worked out by hand.
        return juce::String ("{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": ") + (sent ? "true" : "false") + "\r\n}";
    }
}

/** Posts to a relay on 127.0.0.1 with a marker that says "submitted, not sent". */
class SignUpRequestToRelay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (relay.isRunning());
        ASSERT_TRUE (writeSignUpMarker (marker, address, false));
    }

    bool send (int timeoutMs = SignUpRelay::defaultConnectionTimeoutMs)
    {
        return sendSignUp (address, marker, relayAt (relay.getEndpoint(), timeoutMs));
    }

    juce::String markerNow() const { return bytesAsText (readBytes (marker)); }

    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    LocalRelay relay;
    ScopedLoopbackSending sending { relayAt (relay.getEndpoint()) };
};

TEST_F (SignUpRequestToRelay, PostsTheExactRequest)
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

TEST_F (SignUpRequestToRelay, OnlyASuccessOfTrueCountsAsDelivered)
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

TEST_F (SignUpRequestToRelay, FollowsARedirect)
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

TEST_F (SignUpRequestToRelay, FollowsAtMostFiveRedirects)
{
    relay.setMode (LocalRelay::Mode::redirectAlways);

    EXPECT_FALSE (send());
    EXPECT_EQ (relay.getNumRequests(), 6);   // the first request and five redirects
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_F (SignUpRequestToRelay, GivesUpOnARelayThatNeverAnswers)
{
    relay.setMode (LocalRelay::Mode::neverAnswer);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (send (1000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (relay.getNumRequests(), 1);
    EXPECT_LT (elapsed, 15000.0);
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_F (SignUpRequestToRelay, RefusedConnectionChangesNothing)
{
    const int closedPort = LocalRelay::findUnusedPort();
    ASSERT_GT (closedPort, 0);

    EXPECT_FALSE (sendSignUp (address, marker, relayAt ("http://127.0.0.1:" + juce::String (closedPort) + "/ajax/x@y.z")));
    EXPECT_EQ (markerNow(), markerText (false));
}

TEST_F (SignUpRequestToRelay, RefusedEndpointsGetNoRequest)
{
    const auto port = juce::String (relay.getPort());

    // Both reach this relay if a request were made: 0x7f000001 is 127.0.0.1 to the network layer.
    {
        SignUpRelay::setPolicy (SignUpRelay::Policy::anywhere);
        EXPECT_FALSE (sendSignUp (address, marker, relayAt ("http://0x7f000001:" + port + "/ajax/x@y.z")));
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

TEST_F (SignUpRequestToRelay, CancelledBeforeItStartsSendsNothing)
{
    SignUpRequest request (address, marker, relayAt (relay.getEndpoint()));
    request.cancel();

    EXPECT_FALSE (request.run());
    EXPECT_EQ (relay.getNumRequests(), 0);
}
