#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    Roll tapeRoll (float wobble, float warmth, float tone)
    {
        auto roll = soloRoll (EffectId::tape);
        roll.tapeWobble = wobble;
        roll.tapeWarmth = warmth;
        roll.tapeTone = tone;
        return roll;
    }

    /** The one-pole coefficient for a tone cutoff, in double. */
    double toneCoefficient (double tone, double sampleRate)
    {
        return 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * tone / sampleRate);
    }
}

TEST (TapeTest, NoWobbleIsAFixedEightMillisecondDelay)
{
    // At 48 kHz, 8 ms is exactly 384 samples: an impulse of 0.01 comes out at 384 samples as
    // s tanh (0.01) (warmth 0: k = 1, s = 0.5 / tanh 0.5) through the one-pole: a s0 (1 - a)^j.
    constexpr double sampleRate = 48000.0;
    const auto roll = tapeRoll (0.0f, 0.0f, 9000.0f);
    auto driver = preparedDriver<Tape> (sampleRate, roll);
    auto input = silence (2000);
    input.left[100] = 0.01f;
    input.right[100] = -0.01f;
    const auto output = render (*driver, input, roll, 120.0);

    const double saturated = 0.5 / std::tanh (0.5) * std::tanh (0.01);
    const double a = toneCoefficient (9000.0, sampleRate);

    for (size_t n = 0; n < 484; ++n)
        ASSERT_EQ (output.left[n], 0.0f) << n;

    for (size_t j = 0; j < 40; ++j)
    {
        const double expected = a * saturated * std::pow (1.0 - a, (double) j);
        EXPECT_NEAR (output.left[484 + j], expected, 1e-6 * saturated) << j;
        EXPECT_NEAR (output.right[484 + j], -expected, 1e-6 * saturated) << j;
    }
}

TEST (TapeTest, SmallSignalsPassWithAGainOfAbout108AtNoWarmth)
{
    // Warmth 0: small-signal gain s k = 0.5 / tanh (0.5), about 1.082; a 50 Hz tone sits far below the
    // 12 kHz tone cutoff, so it comes out at that gain, 8 ms late (352.8 samples at 44.1 kHz).
    constexpr double sampleRate = 44100.0;
    const auto roll = tapeRoll (0.0f, 0.0f, 12000.0f);
    auto driver = preparedDriver<Tape> (sampleRate, roll);
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double amplitude = 0.001;

    auto input = silence (samplesFor (0.5, sampleRate));
    for (size_t n = 0; n < input.size(); ++n)
        input.left[n] = input.right[n] = (float) (amplitude * std::sin (twoPi * 50.0 * (double) n / sampleRate));

    const auto output = render (*driver, input, roll, 120.0);
    const double gain = 0.5 / std::tanh (0.5);
    EXPECT_NEAR (gain, 1.08, 0.005);

    for (size_t n = 2000; n < output.size(); ++n)
    {
        const double expected = gain * amplitude * std::sin (twoPi * 50.0 * ((double) n - 352.8) / sampleRate);
        ASSERT_NEAR (output.left[n], expected, 0.005 * amplitude) << n;
    }
}

TEST (TapeTest, WowAndFlutterMoveTheDelayAroundEightMilliseconds)
{
    // A slow ramp x[n] = c n read at n - d comes back as c (n - d), so undoing the tone filter and the
    // saturation gives the delay at every sample: 384 + 144 sin (2 pi 0.7 t) + 19.2 sin (2 pi 7.3 t)
    // samples at 48 kHz and full wobble (3 ms and 0.4 ms of depth).
    constexpr double sampleRate = 48000.0;
    const auto roll = tapeRoll (1.0f, 0.0f, 12000.0f);
    auto driver = preparedDriver<Tape> (sampleRate, roll);
    const double slope = 1e-6;
    auto input = silence (samplesFor (1.5, sampleRate));

    for (size_t n = 0; n < input.size(); ++n)
        input.left[n] = input.right[n] = (float) (slope * (double) n);

    const auto output = render (*driver, input, roll, 120.0);
    const double a = toneCoefficient (12000.0, sampleRate);
    const double scale = 0.5 / std::tanh (0.5);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double longest = 0.0, shortest = 1e9;

    for (size_t n = 1000; n < output.size(); ++n)
    {
        const double saturated = (double) output.left[n - 1] + ((double) output.left[n] - (double) output.left[n - 1]) / a;
        const double read = std::atanh (saturated / scale);
        const double delay = (double) n - read / slope;
        const double t = (double) n / sampleRate;
        const double expected = 384.0 + 144.0 * std::sin (twoPi * 0.7 * t) + 19.2 * std::sin (twoPi * 7.3 * t);
        ASSERT_NEAR (delay, expected, 0.1) << n;
        longest = std::max (longest, delay);
        shortest = std::min (shortest, delay);
    }

    EXPECT_LE (longest, 384.0 + 163.2 + 0.1);    // 8 + 3.4 ms
    EXPECT_GE (shortest, 384.0 - 163.2 - 0.1);   // 8 - 3.4 ms
    EXPECT_GT (longest - shortest, 250.0);
}

TEST (TapeTest, ResetGivesWhatAReallyClearedLineGives)
{
    // Fill the line many times over, reset, and go on past a whole line length: every sample must equal
    // a tape that ran the same time on silence (same wow and flutter phases, nothing in its memory).
    constexpr double sampleRate = 44100.0;
    const auto roll = tapeRoll (0.7f, 0.5f, 7000.0f);
    const size_t fill = samplesFor (0.2, sampleRate);
    const auto after = noise (samplesFor (0.2, sampleRate), 0.8f, 99u);

    auto used = preparedDriver<Tape> (sampleRate, roll);
    render (*used, noise (fill), roll, 120.0);
    used->reset();

    auto clean = preparedDriver<Tape> (sampleRate, roll);
    render (*clean, silence (fill), roll, 120.0);
    clean->reset();

    EXPECT_EQ (used->effect.getWowPhase(), clean->effect.getWowPhase());
    EXPECT_GT (used->effect.getWowPhase(), 0.0);   // the reset left the phases where they were
    EXPECT_TRUE (render (*used, after, roll, 120.0) == render (*clean, after, roll, 120.0));
}
