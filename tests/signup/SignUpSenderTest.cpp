#include "plugin/BrivoxProcessor.h"
#include "signup/LocalRelay.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpSender.h"
#include "signup/SignUpTestSupport.h"
#include "signup/UnacceptingListener.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>

using namespace brivox;

using namespace signUpTest;

namespace
{
    bool ownerExists()
    {
        return juce::SharedResourcePointer<SignUpSender>::getSharedObjectWithoutCreating().has_value();
    }

    double millisecondsSince (double start)
    {
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    // A host removing its last instance, or the standalone program quitting, must not wait longer than this,
    // whatever the send is doing; an uncancelled send would wait for its whole 30 s deadline.
    constexpr double promptlyMs = 500.0;

    const juce::String markerNotSent { "{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": false\r\n}" };
}

/** Sends that wait on a relay which accepts the request and never answers, with the full time-outs. */
class SignUpSenderUnload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (relay.isRunning());
        ASSERT_FALSE (ownerExists()) << "another test still holds the send owner";
        relay.setMode (LocalRelay::Mode::neverAnswer);
        ASSERT_TRUE (writeSignUpMarker (marker, "name@example.com", false));
    }

    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    LocalRelay relay;
    ScopedLoopbackSending sending { relayAt (relay.getEndpoint()) };
};

#if JUCE_LINUX || JUCE_BSD   // where the processors' marker can be moved to a test folder
TEST_F (SignUpSenderUnload, LastProcessorCancelsAndJoinsTheWaitingSends)
{
    const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());

    // A host scan: processors come and go while their sends hang.
    auto first = std::make_unique<BrivoxProcessor>();
    ASSERT_TRUE (relay.waitForRequests (1, 10000));

    for (int i = 2; i <= 4; ++i)
    {
        auto scanned = std::make_unique<BrivoxProcessor>();
        ASSERT_TRUE (relay.waitForRequests (i, 10000));
        scanned.reset();

        // Other instances remain: the owner and its sends stay.
        EXPECT_TRUE (ownerExists());
    }

    EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 4);

    // The last instance goes, as before the host unloads the library.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    first.reset();
    const auto elapsed = millisecondsSince (started);

    EXPECT_LT (elapsed, promptlyMs);
    EXPECT_FALSE (ownerExists());
    EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 0);
    EXPECT_EQ (relay.getNumRequests(), 4);
    EXPECT_EQ (bytesAsText (readBytes (marker)), markerNotSent);
}

TEST_F (SignUpSenderUnload, LastProcessorGoesAtOnceWhileTheHandshakeHangsAndTheNextOneSendsAgain)
{
    const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());
    LocalRelay tlsRelay { LocalRelay::Security::tls };
    ASSERT_TRUE (tlsRelay.isRunning());
    tlsRelay.setMode (LocalRelay::Mode::neverHandshake);
    SignUpRelay::setDefault (relayFor (tlsRelay));

    auto processor = std::make_unique<BrivoxProcessor>();
    ASSERT_TRUE (tlsRelay.waitForConnections (1, 10000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.reset();

    EXPECT_LT (millisecondsSince (started), promptlyMs);
    EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 0);
    EXPECT_EQ (bytesAsText (readBytes (marker)), markerNotSent);

    // Not sent, so the next start tries again, and this time the relay answers.
    tlsRelay.setMode (LocalRelay::Mode::reply);
    processor = std::make_unique<BrivoxProcessor>();
    ASSERT_TRUE (tlsRelay.waitForRequests (1, 10000));
    EXPECT_TRUE (juce::SharedResourcePointer<SignUpSender>()->waitUntilIdle (10000));
    processor.reset();

    EXPECT_EQ (bytesAsText (readBytes (marker)), "{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": true\r\n}");
}
#endif

TEST_F (SignUpSenderUnload, OwnerGoingAwayEndsASendAtAnyStage)
{
    // Each stage at which a relay can leave a send waiting, with the full time-outs in force.
    enum class Stage
    {
        connectionDropped,   // the connection attempt is never answered
        handshakeUnanswered, // TCP is accepted, the TLS hello gets no answer
        afterHandshake,      // TLS is up, the relay reads nothing
        requestUnanswered,   // the relay has the whole request and says nothing
        replyTrickling       // the relay answers a byte every 100 ms
    };

    struct StageCase
    {
        const char* name;
        Stage stage;
        LocalRelay::Security security;
    };

    const StageCase cases[] = {
        { "request unanswered over HTTP", Stage::requestUnanswered, LocalRelay::Security::plain },
        { "connection dropped", Stage::connectionDropped, LocalRelay::Security::tls },
        { "handshake unanswered", Stage::handshakeUnanswered, LocalRelay::Security::tls },
        { "after the handshake", Stage::afterHandshake, LocalRelay::Security::tls },
        { "request unanswered over TLS", Stage::requestUnanswered, LocalRelay::Security::tls },
        { "reply trickling over HTTP", Stage::replyTrickling, LocalRelay::Security::plain },
        { "reply trickling over TLS", Stage::replyTrickling, LocalRelay::Security::tls },
    };

    // A few rounds each: a wait that only polls now and then would sometimes be caught just before it wakes.
    constexpr int rounds = 5;

    for (int round = 0; round < rounds * (int) std::size (cases); ++round)
    {
        const auto& c = cases[round / rounds];
        std::optional<UnacceptingListener> unaccepting;
        LocalRelay stageRelay { c.security };
        ASSERT_TRUE (stageRelay.isRunning()) << c.name;
        auto settings = relayFor (stageRelay);

        auto sender = std::make_unique<SignUpSender>();

        switch (c.stage)
        {
            case Stage::connectionDropped:
                unaccepting.emplace();
                ASSERT_TRUE (unaccepting->isRunning()) << c.name;
                settings.endpoint = "https://127.0.0.1:" + juce::String (unaccepting->getPort()) + "/ajax/hello@quenloft.example.com";
                sender->launch ("name@example.com", marker, settings);
                // Nothing to observe from outside: give the send time to reach its connection attempt.
                juce::Thread::sleep (200);
                break;

            case Stage::handshakeUnanswered:
                stageRelay.setMode (LocalRelay::Mode::neverHandshake);
                sender->launch ("name@example.com", marker, settings);
                ASSERT_TRUE (stageRelay.waitForConnections (1, 10000)) << c.name;
                break;

            case Stage::afterHandshake:
                stageRelay.setMode (LocalRelay::Mode::stallAfterHandshake);
                sender->launch ("name@example.com", marker, settings);
                ASSERT_TRUE (stageRelay.waitForHandshakes (1, 10000)) << c.name;
                break;

            case Stage::requestUnanswered:
                stageRelay.setMode (LocalRelay::Mode::neverAnswer);
                sender->launch ("name@example.com", marker, settings);
                ASSERT_TRUE (stageRelay.waitForRequests (1, 10000)) << c.name;
                break;

            case Stage::replyTrickling:
                stageRelay.setMode (LocalRelay::Mode::streamReply);
                stageRelay.setStreamedPadding (600, 1, 100);
                sender->launch ("name@example.com", marker, settings);
                ASSERT_TRUE (stageRelay.waitForRequests (1, 10000)) << c.name;
                break;
        }

        EXPECT_EQ (sender->getNumRunning(), 1) << c.name;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        sender.reset();

        EXPECT_LT (millisecondsSince (started), promptlyMs) << c.name;
        EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 0) << c.name;
        EXPECT_EQ (bytesAsText (readBytes (marker)), markerNotSent) << c.name;
    }
}

TEST_F (SignUpSenderUnload, OwnerGoingAwayEndsItsSends)
{
    auto sender = std::make_unique<SignUpSender>();

    for (int i = 1; i <= 3; ++i)
    {
        sender->launch ("name@example.com", marker, relayAt (relay.getEndpoint()));
        ASSERT_TRUE (relay.waitForRequests (i, 10000));
    }

    EXPECT_EQ (sender->getNumRunning(), 3);
    EXPECT_FALSE (sender->waitUntilIdle (50));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    sender.reset();

    EXPECT_LT (millisecondsSince (started), promptlyMs);
    EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 0);
}

TEST_F (SignUpSenderUnload, OwnerGoingAwayBeforeTheRequestIsOpenEndsToo)
{
    // Launch and destroy at once: the send may not have reached the network yet.
    for (int round = 0; round < 5; ++round)
    {
        SignUpSender sender;
        sender.launch ("name@example.com", marker, relayAt (relay.getEndpoint()));
    }

    EXPECT_EQ (SignUpSender::getNumLiveSendThreads(), 0);
}

TEST (SignUpSender, FinishedSendsAreCleanedUp)
{
    TemporaryFolder temp;
    const auto marker = temp.folder.getChildFile ("Brivox.signup");
    const int closedPort = LocalRelay::findUnusedPort();
    const ScopedLoopbackSending sending { relayAt ("http://127.0.0.1:" + juce::String (closedPort) + "/ajax/x@y.z") };

    SignUpSender sender;

    for (int i = 0; i < 5; ++i)
        sender.launch ("name@example.com", marker, SignUpRelay::getDefault());

    EXPECT_TRUE (sender.waitUntilIdle (15000));
    EXPECT_EQ (sender.getNumRunning(), 0);
    EXPECT_FALSE (marker.exists());
}
