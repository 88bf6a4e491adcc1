/*
 * Checks how the stored sign-up marker decides whether an address counts as entered and whether it
 * is sent again, using a relay on the loopback interface. Most tests put a marker in place or
 * leave it out, build a state or a whole processor over it, and compare the relay's request count
 * and the marker's text. Waiting for the shared sender comes before those checks, because a send
 * may outlast the call that started it. The last test stands apart and checks how the processor
 * reports its wrapper.
 */
#include "plugin/BrivoxProcessor.h"
#include "signup/LocalRelay.h"
#include "signup/SignUpMarker.h"
#include "signup/SignUpState.h"
#include "signup/SignUpTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brivox;

using namespace signUpTest;

namespace
{
    // Whole files are compared with this text, so key order, spacing, line ends and the missing
    // final line break all count.
    juce::String markerText (const juce::String& address, bool sent)
    {
        // The marker as the framework's multi-line JSON writes it, worked out by hand.
        return "{\r\n  \"email\": \"" + address + "\",\r\n  \"sent\": " + (sent ? "true" : "false") + "\r\n}";
    }
}

/** A marker in a temporary folder and a loopback relay that confirms every sign-up. */
class SignUpStateWithRelay : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (relay.isRunning()); }

    bool waitForSends() { return sender->waitUntilIdle (15000); }

    juce::String markerNow() const { return bytesAsText (readBytes (marker)); }

    // The declaration order matters: marker needs temp, and sending needs the relay's endpoint.
    // Destruction runs backwards, so sending is switched off and the old default relay restored
    // before the relay and the folder go away.
    TemporaryFolder temp;
    juce::File marker = temp.folder.getChildFile ("Quenloft/Brivox.signup");
    LocalRelay relay;
    ScopedLoopbackSending sending { relayAt (relay.getEndpoint()) };
    // Shares one instance with every other such pointer in the process and keeps it alive, so a
    // send can be waited for after its state is gone.
    juce::SharedResourcePointer<SignUpSender> sender;
};

TEST_F (SignUpStateWithRelay, MarkerDecidesTheStateAndTheResend)
{
    struct MarkerCase
    {
        const char* name;
        const char* content;   // nullptr: no file
        bool validEmail;
        int requests;
    };

    // A request is expected only where the address is valid and sent is not true; a marker without
    // sent counts as undelivered. An address like name@example, with no dot in its domain, is not
    // accepted.
    const MarkerCase cases[] = {
        { "missing", nullptr, false, 0 },
        { "empty", "", false, 0 },
        { "not JSON", "name@example.com", false, 0 },
        { "JSON string", "\"name@example.com\"", false, 0 },
        { "JSON array", "[\"name@example.com\"]", false, 0 },
        { "no email", "{\"sent\": false}", false, 0 },
        { "invalid email", "{\"email\": \"name@example\", \"sent\": false}", false, 0 },
        { "delivered", "{\"email\": \"name@example.com\", \"sent\": true}", true, 0 },
        { "submitted", "{\"email\": \"name@example.com\", \"sent\": false}", true, 1 },
        { "submitted, no sent", "{\"email\": \"name@example.com\"}", true, 1 },
    };

    // Text nested far deeper than any marker: not read at all, so it cannot exhaust the JSON reader's stack.
    const juce::String deeplyNested = juce::String::repeatedString ("[", 100000);
    // The first 44 characters are the submitted case from above, and trailing spaces are legal
    // JSON, so only the total of 5044 can be why this marker is ignored.
    const juce::String padded = "{\"email\": \"name@example.com\", \"sent\": false}" + juce::String::repeatedString (" ", 5000);
    const MarkerCase oversized[] = { { "deeply nested", deeplyNested.toRawUTF8(), false, 0 },
                                     { "valid but oversized", padded.toRawUTF8(), false, 0 } };

    std::vector<MarkerCase> all (std::begin (cases), std::end (cases));
    all.insert (all.end(), std::begin (oversized), std::end (oversized));

    for (const auto& c : all)
    {
        marker.deleteFile();

        if (c.content != nullptr)
            ASSERT_TRUE (marker.getParentDirectory().createDirectory() && marker.replaceWithText (c.content));

        // The relay keeps counting across cases, so each is judged by the difference, taken before
        // the constructor can start a resend.
        const int before = relay.getNumRequests();

        {
            // The state is destroyed before the wait, so the resend and the marker update have to
            // finish without it.
            SignUpState state (marker);
            EXPECT_EQ (state.hasValidEmail.load(), c.validEmail) << c.name;

            if (c.validEmail)
                EXPECT_EQ (state.email, "name@example.com") << c.name;
        }

        ASSERT_TRUE (waitForSends()) << c.name;
        EXPECT_EQ (relay.getNumRequests() - before, c.requests) << c.name;

        // A confirmed resend completes the marker, so even the case without sent ends up with sent
        // true.
        if (c.requests > 0)
            EXPECT_EQ (markerNow(), markerText ("name@example.com", true)) << c.name;
    }
}

TEST_F (SignUpStateWithRelay, SubmitStoresTheTrimmedAddressAndSendsOnce)
{
    relay.setReply (500, "{\"success\": false}");   // not delivered: the marker stays as submit wrote it

    SignUpState state (marker);
    ASSERT_FALSE (state.hasValidEmail.load());

    state.submit ("  name@example.com \t");

    // Checked before the wait: submit itself sets the flag, whatever becomes of the delivery.
    EXPECT_TRUE (state.hasValidEmail.load());
    EXPECT_EQ (state.email, "name@example.com");
    ASSERT_TRUE (waitForSends());

    EXPECT_EQ (markerNow(), markerText ("name@example.com", false));
    const auto requests = relay.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (bytesAsText (requests[0].body).contains ("\"email\": \"name@example.com\""));
}

TEST_F (SignUpStateWithRelay, DeliveredSubmissionIsNotSentAgain)
{
    {
        SignUpState state (marker);
        state.submit ("name@example.com");
        ASSERT_TRUE (waitForSends());
    }

    EXPECT_EQ (markerNow(), markerText ("name@example.com", true));

    // Stands for a later start: sent is true by now, so the total stays at the first state's one
    // request.
    SignUpState later (marker);
    ASSERT_TRUE (waitForSends());
    EXPECT_TRUE (later.hasValidEmail.load());
    EXPECT_EQ (relay.getNumRequests(), 1);
}

TEST_F (SignUpStateWithRelay, SubmitWithoutAWritableMarkerStillHidesThePanel)
{
    const auto blocker = temp.folder.getChildFile ("Quenloft");
    // A plain file takes the name of the marker's parent folder, so neither that folder nor the
    // marker can be created.
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    SignUpState state (marker);
    state.submit ("name@example.com");

    EXPECT_TRUE (state.hasValidEmail.load());
    ASSERT_TRUE (waitForSends());
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (relay.getNumRequests(), 1);   // sent all the same; it just cannot be remembered
}

TEST_F (SignUpStateWithRelay, NothingIsSentWhileSendingIsOff)
{
    ASSERT_TRUE (writeSignUpMarker (marker, "name@example.com", false));
    // Has to come before the state is built, since its constructor would otherwise resend this
    // undelivered marker.
    SignUpState::setSendingEnabled (false);

    {
        SignUpState state (marker);
        EXPECT_TRUE (state.hasValidEmail.load());
        state.submit ("other@example.com");
        EXPECT_EQ (sender->getNumRunning(), 0);
    }

    ASSERT_TRUE (waitForSends());
    EXPECT_EQ (relay.getNumRequests(), 0);
    EXPECT_EQ (markerNow(), markerText ("other@example.com", false));
}

// The processor finds its marker through the application-data folder, which a test can move only where
// it comes from the environment.
#if JUCE_LINUX || JUCE_BSD
TEST_F (SignUpStateWithRelay, ProcessorResendsOnceAtConstruction)
{
    const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());
    // Fatal, and before any processor exists, so that none is built on a marker outside the
    // temporary folder.
    ASSERT_EQ (getSignUpMarkerFile(), marker);
    ASSERT_TRUE (writeSignUpMarker (marker, "name@example.com", false));

    {
        BrivoxProcessor processor;
        EXPECT_TRUE (processor.getSignUp().hasValidEmail.load());
        EXPECT_EQ (processor.getSignUp().markerFile, marker);
        ASSERT_TRUE (waitForSends());
    }

    EXPECT_EQ (relay.getNumRequests(), 1);
    EXPECT_EQ (markerNow(), markerText ("name@example.com", true));

    {
        BrivoxProcessor again;
        EXPECT_TRUE (again.getSignUp().hasValidEmail.load());
        ASSERT_TRUE (waitForSends());
    }

    EXPECT_EQ (relay.getNumRequests(), 1);
}

TEST_F (SignUpStateWithRelay, ProcessorWithoutMarkerOffersTheSignUp)
{
    const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());

    BrivoxProcessor processor;
    EXPECT_FALSE (processor.getSignUp().hasValidEmail.load());
    ASSERT_TRUE (waitForSends());
    EXPECT_EQ (relay.getNumRequests(), 0);
}
#endif

TEST (ProcessorWrapperFlag, TellsWhetherAWrapperMadeTheProcessor)
{
    // Nothing is sent here; the marker is read from a folder of its own all the same.
    TemporaryFolder temp;
    const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName());

    auto& wrapperType = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    // The wrapper type is a static of the framework, which later tests see too. The checks below
    // are EXPECTs, which carry on after a failure, so the restore at the end is still reached.
    const auto original = wrapperType;

    wrapperType = juce::AudioProcessor::wrapperType_Undefined;
    EXPECT_TRUE (BrivoxProcessor().wasCreatedOutsideWrapper());

    wrapperType = juce::AudioProcessor::wrapperType_Standalone;
    EXPECT_FALSE (BrivoxProcessor().wasCreatedOutsideWrapper());

    wrapperType = juce::AudioProcessor::wrapperType_VST3;
    EXPECT_FALSE (BrivoxProcessor().wasCreatedOutsideWrapper());

    wrapperType = original;
}
