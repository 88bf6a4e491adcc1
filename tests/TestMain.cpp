#include <gtest/gtest.h>

#include "signup/SignUpState.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

using namespace brivox;

// The framework is set up once per test process, with the message manager on the main thread,
// the way a host or the standalone program has it.
int main (int argc, char** argv)
{
   #if defined (BRIVOX_TEST_CONFIG_DIR) && ! JUCE_WINDOWS
    // The user's own settings and sign-up marker stay out of reach: the tests' application-data folder
    // and home live in the build tree, however the program is started. Each test program is given its
    // own folders at build time, so neither CTest properties nor the caller's environment decide them.
    ::setenv ("XDG_CONFIG_HOME", BRIVOX_TEST_CONFIG_DIR, 1);
    ::setenv ("HOME", BRIVOX_TEST_HOME_DIR, 1);
   #endif

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    // No test may post a sign-up anywhere; the sign-up tests open a loopback relay of their own.
    SignUpState::setSendingEnabled (false);

    return RUN_ALL_TESTS();
}
