#include <gtest/gtest.h>

#include "signup/SignUpState.h"

#include <juce_events/juce_events.h>

using namespace brivox;

// The framework is set up once, with the message manager on the main thread, as in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    // Nothing here may post a sign-up anywhere.
    SignUpState::setSendingEnabled (false);

    return RUN_ALL_TESTS();
}
