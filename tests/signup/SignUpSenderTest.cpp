#include "engine/BrivoxProcessor.h"
#include "signup/LocalRelay.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpSender.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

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

    // A cancelled request winds down within the network layer's own poll interval (about a second);
    // an uncancelled one would wait for the full 120 s time-out.
    constexpr double promptlyMs = 5000.0;
}

/** Sends that wait on a relay which accepts the request and never answers, with the full 120 s time-out. */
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
    EXPECT_EQ (bytesAsText (readBytes (marker)), "{\r\n  \"email\": \"name@example.com\",\r\n  \"sent\": false\r\n}");
}
#endif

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
