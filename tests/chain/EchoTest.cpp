#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    Roll echoRoll (int timeIndex, float feedback, float level, bool pingPong)
    {
        auto roll = soloRoll (EffectId::echo);
        roll.echoTimeIndex = timeIndex;
        roll.echoFeedback = feedback;
        roll.echoLevel = level;
        roll.echoPingPong = pingPong;
        return roll;
    }

    /** Every sample that is not zero, as (index, value) pairs. */
    std::vector<std::pair<size_t, float>> nonZero (const std::vector<float>& samples)
    {
        std::vector<std::pair<size_t, float>> found;

        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                found.emplace_back (i, samples[i]);

        return found;
    }

    using Hits = std::vector<std::pair<size_t, float>>;
}

TEST (EchoTest, QuarterNoteAt120BpmRepeatsOnceAfter22050Samples)
{
    // "1/4" at 120 bpm is 0.5 s; with feedback 0 and ping-pong off there is exactly one repeat, on the same side.
    const auto roll = echoRoll (3, 0.0f, 0.4f, false);
    auto driver = preparedDriver<Echo> (sampleRate, roll);
    auto input = silence (60000);
    input.left[100] = 1.0f;
    input.right[200] = -0.5f;
    const auto output = render (*driver, input, roll, 120.0);

    EXPECT_EQ (nonZero (output.left), (Hits { { 100, 1.0f }, { 22150, 0.4f } }));
    EXPECT_EQ (nonZero (output.right), (Hits { { 200, -0.5f }, { 22250, -0.2f } }));
}

TEST (EchoTest, LongDelaysAreHeldAtThreeSeconds)
{
    // "1/4 dotted" at 21 bpm asks for 1.5 x 60 / 21 s, about 4.29 s; the line allows 3 s (132300 samples).
    const auto roll = echoRoll (5, 0.0f, 0.5f, false);
    auto driver = preparedDriver<Echo> (sampleRate, roll);
    auto input = silence (140000);
    input.left[10] = 1.0f;
    const auto output = render (*driver, input, roll, 21.0);

    EXPECT_EQ (driver->effect.getLineLength(), 132304);
    EXPECT_EQ (driver->effect.getCurrentDelay(), 132300.0f);
    EXPECT_EQ (nonZero (output.left), (Hits { { 10, 1.0f }, { 132310, 0.5f } }));
}

TEST (EchoTest, PingPongSendsTheFirstRepeatLeftAtHalfLevel)
{
    // A right-only impulse: the line takes the mono sum, so the first repeat is 0.5 x level on the left,
    // the second 0.5 x feedback x level on the right one delay later, and so on, alternating.
    const float feedback = 0.5f;
    const float level = 0.8f;
    const auto roll = echoRoll (0, feedback, level, true);   // "1/16"
    auto driver = preparedDriver<Echo> (sampleRate, roll);
    auto input = silence (30000);
    input.right[0] = 1.0f;
    const auto output = render (*driver, input, roll, 240.0);   // at 240 bpm "1/16" is 2756.25 samples

    // With a fractional delay each pass of the interpolation spreads a repeat over one more sample while
    // keeping its sum; compare the sums around each repeat.
    auto energyNear = [] (const std::vector<float>& x, double centre)
    {
        float sum = 0.0f;
        for (size_t i = (size_t) centre - 5; i <= (size_t) centre + 5; ++i)
            sum += x[i];
        return sum;
    };

    const double delay = 0.25 * 60.0 / 240.0 * sampleRate;
    EXPECT_NEAR (energyNear (output.left, delay), 0.5f * level, 1e-6f);
    EXPECT_NEAR (energyNear (output.right, delay), 0.0f, 1e-9f);
    EXPECT_NEAR (energyNear (output.left, 2.0 * delay), 0.0f, 1e-9f);
    EXPECT_NEAR (energyNear (output.right, 2.0 * delay), 0.5f * feedback * level, 1e-6f);
    EXPECT_NEAR (energyNear (output.left, 3.0 * delay), 0.5f * feedback * feedback * level, 1e-6f);
}

TEST (EchoTest, TempoChangeGlidesAndARollSwitchJumps)
{
    // From 120 to 60 bpm the "1/4" delay moves from 22050 to 44100 samples with a 2000-sample time
    // constant: after k samples it is 44100 - 22050 x 0.9995^k.
    const auto roll = echoRoll (3, 0.3f, 0.3f, false);
    auto driver = preparedDriver<Echo> (sampleRate, roll);
    auto input = noise (4096, 0.3f);
    render (*driver, input, roll, 120.0);
    EXPECT_EQ (driver->effect.getCurrentDelay(), 22050.0f);

    size_t done = 0;

    for (size_t k : { 32u, 2000u, 8000u, 30000u })
    {
        render (*driver, silence (k - done), roll, 60.0);
        done = k;
        const double expected = 44100.0 - 22050.0 * std::pow (0.9995, (double) k);
        EXPECT_NEAR (driver->effect.getCurrentDelay(), expected, expected * 1e-4) << "after " << k;
    }

    EXPECT_LT (driver->effect.getCurrentDelay(), 44100.0f);

    // A roll switch resets the echo: its next chunk starts right at the target.
    driver->reset();
    EXPECT_EQ (driver->effect.getCurrentDelay(), 0.0f);
    render (*driver, silence (32), roll, 120.0);
    EXPECT_EQ (driver->effect.getCurrentDelay(), 22050.0f);
}

TEST (EchoTest, ResetGivesWhatAReallyClearedLineGives)
{
    // Fill the whole line with signal at the longest delay, reset, and go on for longer than the line:
    // every sample must equal an echo whose line only ever held real zeros. Its twin ran the same
    // time on silence, so it stands at the same place with nothing in its memory.
    const auto roll = echoRoll (5, 0.7f, 0.6f, false);
    const double bpm = 21.0;   // the 3 s cap
    const size_t fill = samplesFor (3.5, sampleRate);
    const auto after = noise (samplesFor (4.0, sampleRate), 0.8f, 4242u);

    for (bool pingPong : { false, true })
    {
        auto r = roll;
        r.echoPingPong = pingPong;

        auto used = preparedDriver<Echo> (sampleRate, r);
        render (*used, noise (fill), r, bpm);
        used->reset();

        auto clean = preparedDriver<Echo> (sampleRate, r);
        render (*clean, silence (fill), r, bpm);
        clean->reset();

        const auto expected = render (*clean, after, r, bpm);
        EXPECT_TRUE (render (*used, after, r, bpm) == expected) << "ping-pong " << pingPong;
        EXPECT_GT (rms (expected.left, samplesFor (3.0, sampleRate), expected.size()), 0.0);
    }
}
