#include "FuzzChecks.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The framework is set up once, with the message manager on the main thread, as in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    fuzzcheck::prepareProcess();
    return RUN_ALL_TESTS();
}
