/*
 * Compares Flange with the framework's chorus, sample for sample on the same noise, to show that
 * the rolled centre delay is limited to 1 to 100 ms before it is used.
 */
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    // The centre delay comes separately because roll.flangeDelayMs holds the value before
    // limiting.
    Stereo renderByHand (const Stereo& input, const Roll& roll, float centreDelay)
    {
        return renderFrameworkChorus (input, sampleRate, { roll.flangeRate, roll.flangeDepth, centreDelay, roll.flangeFeedback,
                                                           roll.flangeMix });
    }
}

TEST (FlangeTest, CentreDelayReachesTheFrameworkWithinOneTo100Milliseconds)
{
    struct Case { float rolled; float arrives; };
    const Case cases[] = { { 0.5f, 1.0f }, { 2.5f, 2.5f }, { 150.0f, 100.0f } };
    // 13230 samples, three times the longest delay of 4410, so the delayed signal reaches the
    // output in every case.
    const auto input = noise (samplesFor (0.3, sampleRate), 0.5f);

    for (const auto& c : cases)
    {
        auto roll = soloRoll (EffectId::flange);
        roll.flangeDelayMs = c.rolled;
        roll.flangeFeedback = 0.6f;
        auto driver = preparedDriver<Flange> (sampleRate, roll);
        const auto output = render (*driver, input, roll, 120.0);
        EXPECT_TRUE (output == renderByHand (input, roll, c.arrives)) << c.rolled << " ms";
    }

    // The comparison can tell 1 ms from 1.5 ms.
    auto roll = soloRoll (EffectId::flange);
    roll.flangeDelayMs = 0.5f;
    auto driver = preparedDriver<Flange> (sampleRate, roll);
    // If the delay left no trace in the output, the loop above would pass for any value.
    EXPECT_FALSE (render (*driver, input, roll, 120.0) == renderByHand (input, roll, 1.5f));
}
