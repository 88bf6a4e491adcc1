/*
 * Renders noise through the chorus effect with a roll and compares it, sample for sample, with the
 * framework's chorus given explicit settings; a second test checks that applying a changed roll
 * keeps the sound already in the delay line.
 */
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 48000.0;

    Stereo renderByHand (const Stereo& input, float rate, float depth, float centreDelay, float feedback, float mix)
    {
        return renderFrameworkChorus (input, sampleRate, { rate, depth, centreDelay, feedback, mix });
    }
}

TEST (ChorusTest, AlwaysRunsAt8MillisecondsWithoutFeedback)
{
    auto roll = soloRoll (EffectId::chorus);
    roll.chorusRate = 2.2f;
    roll.chorusDepth = 0.6f;
    roll.chorusMix = 0.45f;
    const auto input = noise (samplesFor (0.5, sampleRate), 0.8f);

    auto driver = preparedDriver<Chorus> (sampleRate, roll);
    const auto output = render (*driver, input, roll, 120.0);

    // The roll supplies only rate, depth and mix; the 8 ms centre delay and zero feedback must
    // come from the effect itself.
    EXPECT_TRUE (output == renderByHand (input, 2.2f, 0.6f, 8.0f, 0.0f, 0.45f));
    // The comparison can tell the centre delay and the feedback apart.
    EXPECT_FALSE (output == renderByHand (input, 2.2f, 0.6f, 7.0f, 0.0f, 0.45f));
    EXPECT_FALSE (output == renderByHand (input, 2.2f, 0.6f, 8.0f, 0.2f, 0.45f));
}

TEST (ChorusTest, NewSettingsWithoutResetCarryTheDelayLineOn)
{
    // A WILD change re-applies the settings without a reset: the line keeps its contents.
    auto roll = soloRoll (EffectId::chorus);
    const auto input = noise (samplesFor (0.2, sampleRate), 0.5f);
    auto driver = preparedDriver<Chorus> (sampleRate, roll);
    render (*driver, input, roll, 120.0);

    roll.chorusDepth = 0.2f;
    driver->applyRoll (roll);
    // With silence going in, any non-zero output must come from the noise rendered earlier; 64
    // samples last only about 1.3 ms at 48 kHz.
    const auto carriedOn = render (*driver, silence (64), roll, 120.0);
    EXPECT_GT (peak (carriedOn), 0.0f);
}
