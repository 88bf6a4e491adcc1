#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;
    const size_t settle = samplesFor (0.02, sampleRate);   // the reverb's level smoothers take 10 ms

    Roll spaceRoll (float amount)
    {
        auto roll = soloRoll (EffectId::space);
        roll.spaceSize = 0.7f;
        roll.spaceDamping = 0.4f;
        roll.spaceAmount = amount;
        return roll;
    }
}

TEST (SpaceTest, AmountZeroPassesTheSignalAtUnity)
{
    // Wet level 0 and dry level 0.5, which the reverb doubles: exactly the input once the levels have settled.
    const auto roll = spaceRoll (0.0f);
    auto driver = preparedDriver<Space> (sampleRate, roll);
    render (*driver, silence (settle), roll, 120.0);
    const auto input = noise (samplesFor (0.5, sampleRate), 0.7f);
    EXPECT_TRUE (render (*driver, input, roll, 120.0) == input);
}

TEST (SpaceTest, FullAmountPassesTheDirectSignalAtHalfLevel)
{
    // Dry level 0.25 doubled is 0.5; the reverb's combs delay their output by over a thousand samples,
    // so at the impulse itself only the direct path sounds.
    const auto roll = spaceRoll (1.0f);
    auto driver = preparedDriver<Space> (sampleRate, roll);
    render (*driver, silence (settle), roll, 120.0);

    auto impulse = silence (2048);
    impulse.left[0] = 0.8f;
    impulse.right[0] = -0.6f;
    const auto output = render (*driver, impulse, roll, 120.0);
    EXPECT_EQ (output.left[0], 0.4f);
    EXPECT_EQ (output.right[0], -0.3f);
    EXPECT_GT (rms (output.left, 1, output.size()), 0.0);   // and a tail follows
}

TEST (SpaceTest, ResetSilencesTheTail)
{
    const auto roll = spaceRoll (0.6f);
    auto driver = preparedDriver<Space> (sampleRate, roll);
    render (*driver, noise (samplesFor (0.3, sampleRate)), roll, 120.0);
    driver->reset();
    EXPECT_EQ (peak (render (*driver, silence (4096), roll, 120.0)), 0.0f);
}
