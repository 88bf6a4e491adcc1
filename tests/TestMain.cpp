#include <gtest/gtest.h>

#include "signup/SignUpState.h"

#include <juce_events/juce_events.h>

// The framework is set up once per test process, with the message manager on the main thread,
// the way a host or the standalone program has it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    // No test may post a sign-up anywhere; the sign-up tests open a loopback relay of their own.
    SignUpState::setSendingEnabled (false);

    return RUN_ALL_TESTS();
}
