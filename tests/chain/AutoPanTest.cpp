#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    Roll panRoll (float beats, float width)
    {
        auto roll = soloRoll (EffectId::autoPan);
        roll.panBeats = beats;
        roll.panWidth = width;
        return roll;
    }
}

TEST (AutoPanTest, FourBeatsAt120BpmSwingOnceEveryTwoSecondsWithConstantPower)
{
    // Gains sqrt 2 cos a and sqrt 2 sin a, a = (sin (2 pi t / 2 s) x width + 1) pi / 4, in double.
    const auto roll = panRoll (4.0f, 1.0f);
    auto driver = preparedDriver<AutoPan> (sampleRate, roll);
    const auto output = render (*driver, constant (samplesFor (2.5, sampleRate), 1.0f, 1.0f), roll, 120.0);
    const double pi = juce::MathConstants<double>::pi;

    for (size_t n = 0; n < output.size(); ++n)
    {
        const double angle = (std::sin (2.0 * pi * (double) n / 88200.0) + 1.0) * pi / 4.0;
        ASSERT_NEAR (output.left[n], std::sqrt (2.0) * std::cos (angle), 1e-5) << n;
        ASSERT_NEAR (output.right[n], std::sqrt (2.0) * std::sin (angle), 1e-5) << n;
        ASSERT_NEAR (output.left[n] * output.left[n] + output.right[n] * output.right[n], 2.0, 1e-5) << n;
    }

    // Full right at 0.5 s, full left at 1.5 s.
    EXPECT_NEAR (output.left[22050], 0.0f, 1e-6f);
    EXPECT_NEAR (output.right[66150], 0.0f, 1e-6f);
}

TEST (AutoPanTest, EachChannelIsPannedOnItsOwn)
{
    // A stereo input is not summed: at full left swing the right input is silenced, not moved left.
    const auto roll = panRoll (4.0f, 1.0f);
    auto driver = preparedDriver<AutoPan> (sampleRate, roll);
    const auto output = render (*driver, constant (70000, 0.0f, 0.5f), roll, 120.0);
    EXPECT_EQ (output.left[66150], 0.0f);
    EXPECT_NEAR (output.right[66150], 0.0f, 1e-6f);
}

TEST (AutoPanTest, WidthZeroKeepsBothGainsAtOne)
{
    const auto roll = panRoll (2.0f, 0.0f);
    auto driver = preparedDriver<AutoPan> (sampleRate, roll);
    const auto output = render (*driver, constant (4096, 1.0f, 1.0f), roll, 120.0);

    for (size_t n = 0; n < output.size(); ++n)
    {
        ASSERT_NEAR (output.left[n], 1.0f, 2e-7f);
        ASSERT_NEAR (output.right[n], 1.0f, 2e-7f);
    }
}
