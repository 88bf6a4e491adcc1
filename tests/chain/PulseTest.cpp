#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    Roll pulseRoll (int rateIndex, float depth, float curve)
    {
        auto roll = soloRoll (EffectId::pulse);
        roll.pulseRateIndex = rateIndex;
        roll.pulseDepth = depth;
        roll.pulseCurve = curve;
        return roll;
    }

    /** The gain at a point p of the cycle, in double: a straight fall to 1 - depth over 2 %, then the power swell. */
    double expectedGain (double p, double depth, double curve)
    {
        const double e = p < 0.02 ? 1.0 - p / 0.02 : std::pow ((p - 0.02) / 0.98, 1.0 / curve);
        return 1.0 - (1.0 - e) * depth;
    }

    /** The gain curve, read off a constant input of 1. */
    std::vector<float> gains (const Roll& roll, double bpm, size_t length)
    {
        auto driver = preparedDriver<Pulse> (sampleRate, roll);
        return render (*driver, constant (length, 1.0f, 1.0f), roll, bpm).left;
    }
}

TEST (PulseTest, CycleLengthFollowsTheRateRowAndTheTempo)
{
    // At 120 bpm a beat is 0.5 s: "1/4" repeats every 22050 samples, "1/8 triplet" every 7350.
    struct Case { int rateIndex; double period; };

    for (const auto& c : { Case { 0, 22050.0 }, Case { 2, 7350.0 } })
    {
        const auto roll = pulseRoll (c.rateIndex, 0.7f, 2.0f);
        const auto g = gains (roll, 120.0, (size_t) (3.0 * c.period));

        for (size_t n = 0; n < g.size(); ++n)
        {
            const double p = std::fmod ((double) n / c.period, 1.0);
            ASSERT_NEAR (g[n], expectedGain (p, 0.7, 2.0), 2e-5) << "row " << c.rateIndex << ", sample " << n;
        }

        // The dip bottoms out at 2 % of every cycle.
        const auto dip = (size_t) std::llround (0.02 * c.period);
        EXPECT_NEAR (g[dip], 0.3f, 1e-4f);
        EXPECT_NEAR (g[dip + (size_t) c.period], 0.3f, 1e-4f);
    }
}

TEST (PulseTest, CurveShapesTheSwellBack)
{
    // Halfway through the cycle, at depth 1, the gain is (0.48 / 0.98)^(1 / curve):
    // a straight line for curve 1 (about 0.49), about 0.84 of the way back for curve 4.
    const size_t half = 11025;   // "1/4" at 120 bpm lasts 22050 samples

    for (float curve : { 1.0f, 4.0f })
    {
        const auto g = gains (pulseRoll (0, 1.0f, curve), 120.0, 22050);
        EXPECT_NEAR (g[half], std::pow (0.48 / 0.98, 1.0 / curve), 1e-5) << "curve " << curve;
    }

    EXPECT_NEAR (gains (pulseRoll (0, 1.0f, 4.0f), 120.0, 22050)[half], 0.84f, 0.005f);
}

TEST (PulseTest, DepthZeroLeavesTheSignalAloneAndDepthOneSilencesTheDip)
{
    const auto input = noise (22050, 0.6f);
    const auto roll = pulseRoll (0, 0.0f, 2.0f);
    auto driver = preparedDriver<Pulse> (sampleRate, roll);
    EXPECT_TRUE (render (*driver, input, roll, 120.0) == input);

    const auto g = gains (pulseRoll (0, 1.0f, 2.0f), 120.0, 22050);
    EXPECT_NEAR (g[441], 0.0f, 1e-6f);   // 2 % of 22050 samples
}

TEST (PulseTest, PhaseRunsOnWhileTheEffectIsOff)
{
    const auto roll = pulseRoll (0, 0.5f, 1.0f);
    Pulse pulse;
    pulse.prepare (sampleRate);

    for (int chunk = 0; chunk < 100; ++chunk)
        pulse.advance ({ nullptr, nullptr, 32, roll, 120.0 }, false);

    EXPECT_NEAR (pulse.getPhase(), 3200.0 / 22050.0, 1e-12);

    pulse.prepare (sampleRate);
    EXPECT_EQ (pulse.getPhase(), 0.0);
}
