// The delay line against the framework's: random pushes, delays, pops and resets, every result compared bit
// for bit.
#include "chain/QuickClearDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

using namespace brivox;

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    struct LinePair
    {
        explicit LinePair (int maxDelay) : framework (maxDelay)
        {
            framework.prepare ({ 48000.0, 32, 2 });
            ours.setMaximumDelayInSamples (maxDelay);
        }

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        QuickClearDelayLine ours;
    };
}

TEST (QuickClearDelayLineTest, PairedPushesAndPopsMatchTheFrameworkLineThroughResets)
{
    // The chorus's use: per sample a push, a new delay and a pop, channel after channel; resets at random
    // points, some before the line has been filled once and some long after. Lengths from the framework's
    // smallest (4) to a 110 ms chorus line at 192 kHz.
    struct Case { int maxDelay; uint32_t seed; };
    const Case cases[] = { { 0, 1u }, { 7, 2u }, { 300, 3u }, { 5293, 4u }, { 21120, 5u } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxDelay);
        LinePair lines (c.maxDelay);
        std::mt19937 random (c.seed);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        std::uniform_real_distribution<float> fraction (0.0f, 1.0f);
        const int total = 4 * (c.maxDelay + 2) + 20000;
        const float maxDelay = (float) lines.ours.getMaximumDelayInSamples();
        int mismatches = 0;

        for (int step = 0; step < total && mismatches < 5; ++step)
        {
            if (random() % 3000 == 0)
            {
                lines.framework.reset();
                lines.ours.reset();
            }

            // Mostly a moving delay, sometimes the ends and whole numbers.
            const auto pick = random() % 10;
            const float delay = pick == 0 ? maxDelay : pick == 1 ? 0.0f
                              : pick == 2 ? std::floor (fraction (random) * maxDelay) : fraction (random) * maxDelay;

            for (int channel = 0; channel < 2; ++channel)
            {
                const float x = random() % 50 == 0 ? 0.0f : sample (random);
                lines.framework.pushSample (channel, x);
                lines.ours.pushSample (channel, x);
                lines.framework.setDelay (delay);
                lines.ours.setDelay (delay);
                const float expected = lines.framework.popSample (channel);
                const float actual = lines.ours.popSample (channel);

                if (bitsOf (expected) != bitsOf (actual))
                {
                    ADD_FAILURE() << "step " << step << ", channel " << channel << ", delay " << delay << ": "
                                  << actual << " instead of " << expected;
                    ++mismatches;
                }
            }
        }
    }
}

TEST (QuickClearDelayLineTest, UnpairedPushesAndPopsMatchTooAndTheCountSaturates)
{
    // Pushes and pops in any order, so the read and write positions drift apart: a slot reads as data
    // exactly when it is among the pushes since the reset, wherever the read position is.
    LinePair lines (61);
    std::mt19937 random (99u);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<float> fraction (0.0f, 1.0f);
    int mismatches = 0;

    for (int step = 0; step < 200000 && mismatches < 5; ++step)
    {
        const int channel = (int) (random() % 2);

        switch (random() % 8)
        {
            case 0: case 1: case 2:
            {
                const float x = sample (random);
                lines.framework.pushSample (channel, x);
                lines.ours.pushSample (channel, x);
                break;
            }
            case 3:
            {
                const float delay = fraction (random) * 61.0f;
                lines.framework.setDelay (delay);
                lines.ours.setDelay (delay);
                break;
            }
            case 4:
                if (random() % 200 == 0)
                {
                    lines.framework.reset();
                    lines.ours.reset();
                    EXPECT_EQ (lines.ours.getPushedCount (channel), 0);
                }
                break;
            default:
            {
                const float expected = lines.framework.popSample (channel);
                const float actual = lines.ours.popSample (channel);

                if (bitsOf (expected) != bitsOf (actual))
                {
                    ADD_FAILURE() << "step " << step << ": " << actual << " instead of " << expected;
                    ++mismatches;
                }
            }
        }

        EXPECT_LE (lines.ours.getPushedCount (channel), 63);   // the line's length: 61 + 2
    }
}

TEST (QuickClearDelayLineTest, ResetForgetsEverythingWithoutTouchingTheLength)
{
    QuickClearDelayLine line;
    line.setMaximumDelayInSamples (10);

    for (int i = 0; i < 30; ++i)
    {
        line.pushSample (0, 1.0f);
        line.setDelay (5.5f);
        line.popSample (0);
    }

    line.reset();
    EXPECT_EQ (line.getMaximumDelayInSamples(), 10);

    // After one push only that sample is there: delay 0 gives it, anything older is silence; halfway
    // between the two, half of it.
    line.pushSample (0, 0.8f);
    line.setDelay (0.5f);
    EXPECT_EQ (line.popSample (0), 0.4f);
    line.pushSample (0, 0.2f);
    line.setDelay (2.0f);
    EXPECT_EQ (line.popSample (0), 0.0f);
}
