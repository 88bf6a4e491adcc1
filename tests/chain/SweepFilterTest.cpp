/*
 * Tests a swept filter by calling it directly, without the render driver. Rendering and sweep
 * movement are separate calls: advance moves the phase by a sample count and tempo, and process
 * then filters a chunk in place at the phase it finds. The expected audio comes from a JUCE state
 * variable filter set by hand to the cutoff the sweep should have reached. Each case prepares a
 * filter before using it, since its phase checks count from zero.
 */
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;

    Roll filterRoll (int type, float cutoff, float octaves, float resonance = 0.9f)
    {
        auto roll = soloRoll (EffectId::filter);
        roll.filterType = type;
        roll.filterCutoff = cutoff;
        roll.filterSweepOctaves = octaves;
        // The fixed 4 beats are what advanceQuarters relies on: one beat is then a quarter of the
        // cycle. Another length here would move every expected phase.
        roll.filterSweepBeats = 4.0f;
        roll.filterResonance = resonance;
        return roll;
    }

    /** Moves the sweep to a quarter-cycle point: at 120 bpm a 4-beat cycle lasts 2 s, a quarter 22050 samples. */
    void advanceQuarters (SweepFilter& filter, const Roll& roll, int quarters)
    {
        // The buffers are null because only the count, the roll and the tempo matter for moving
        // the phase. Each step adds 22050 / 44100 x 2 / 4 = 0.25 of a cycle.
        for (int q = 0; q < quarters; ++q)
            filter.advance ({ nullptr, nullptr, (int) (sampleRate / 2.0), roll, 120.0 }, false);
    }

    /** Runs a filter and a framework filter set up by hand over the same noise; returns the largest difference. */
    float largestDifference (SweepFilter& filter, const Roll& roll, juce::dsp::StateVariableTPTFilterType type, float cutoff)
    {
        // The reference starts with empty memory, so the filter passed in must be freshly prepared
        // or reset, or the two outputs differ from the first sample.
        juce::dsp::StateVariableTPTFilter<float> reference;
        reference.prepare ({ sampleRate, 32, 2 });
        reference.setType (type);
        reference.setResonance (roll.filterResonance);
        reference.setCutoffFrequency (cutoff);

        auto signal = noise (32);
        // Copied before process overwrites signal, so both filters get the same noise.
        auto expected = signal;
        filter.process ({ signal.left.data(), signal.right.data(), 32, roll, 120.0 });

        float largest = 0.0f;

        for (size_t i = 0; i < 32; ++i)
        {
            expected.left[i] = reference.processSample (0, expected.left[i]);
            expected.right[i] = reference.processSample (1, expected.right[i]);
            largest = std::max ({ largest, std::abs (signal.left[i] - expected.left[i]), std::abs (signal.right[i] - expected.right[i]) });
        }

        return largest;
    }
}

TEST (SweepFilterTest, CutoffFollowsTheSweepAtQuarterAndThreeQuarters)
{
    const auto roll = filterRoll (0, 1000.0f, 1.5f);
    SweepFilter filter;
    filter.prepare (sampleRate);
    filter.applyRoll (roll);

    advanceQuarters (filter, roll, 1);
    EXPECT_DOUBLE_EQ (filter.getSweepPhase(), 0.25);
    // Low pass at 1000 x 2^1.5, about 2828 Hz: the rendered chunk matches a hand-set framework filter.
    const float up = (float) (1000.0 * std::pow (2.0, 1.5));
    EXPECT_LT (largestDifference (filter, roll, juce::dsp::StateVariableTPTFilterType::lowpass, up), 1e-5f);
    EXPECT_NEAR (filter.getCutoffFrequency(), up, up * 1e-6f);

    // Clears the memory left by the first comparison but keeps the phase at 0.25, so two more
    // quarters land on 0.75, the bottom of the sweep.
    filter.reset();
    advanceQuarters (filter, roll, 2);
    EXPECT_DOUBLE_EQ (filter.getSweepPhase(), 0.75);
    const float down = (float) (1000.0 / std::pow (2.0, 1.5));   // about 354 Hz
    EXPECT_LT (largestDifference (filter, roll, juce::dsp::StateVariableTPTFilterType::lowpass, down), 1e-5f);
    EXPECT_NEAR (filter.getCutoffFrequency(), down, down * 1e-6f);
}

TEST (SweepFilterTest, CutoffIsHeldBetween60HzAndPoint45OfTheSampleRate)
{
    struct Case { float cutoff; float octaves; int quarters; float expected; };
    const Case cases[] = {
        { 10000.0f, 2.0f, 1, (float) (0.45 * sampleRate) },   // 40 kHz wanted, held at 19845 Hz
        { 100.0f, 2.0f, 3, 60.0f },                           // 25 Hz wanted
        { 30.0f, 0.0f, 0, 60.0f },                            // no sweep, below the floor
        { 2500.0f, 0.0f, 1, 2500.0f },                        // no sweep: the cutoff whatever the phase
    };

    for (const auto& c : cases)
    {
        const auto roll = filterRoll (0, c.cutoff, c.octaves);
        SweepFilter filter;
        filter.prepare (sampleRate);
        filter.applyRoll (roll);
        advanceQuarters (filter, roll, c.quarters);
        auto signal = noise (8);
        filter.process ({ signal.left.data(), signal.right.data(), 8, roll, 120.0 });
        // Exact equality holds because the result is either a limit itself or, with zero octaves,
        // the cutoff times 2^0.
        EXPECT_EQ (filter.getCutoffFrequency(), c.expected) << "cutoff " << c.cutoff << ", " << c.quarters << " quarters";
    }
}

TEST (SweepFilterTest, TypeSelectsTheOutputAndUnknownTypesAreHighPass)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const std::pair<int, Type> cases[] = { { 0, Type::lowpass }, { 1, Type::bandpass }, { 2, Type::highpass }, { 5, Type::highpass } };

    for (const auto& [rollType, frameworkType] : cases)
    {
        const auto roll = filterRoll (rollType, 1500.0f, 0.0f, 2.0f);
        SweepFilter filter;
        filter.prepare (sampleRate);
        filter.applyRoll (roll);
        // With no sweep the cutoff is exactly 1500 Hz on both sides, so no rounding allowance is
        // needed, unlike in the swept comparisons.
        EXPECT_EQ (largestDifference (filter, roll, frameworkType, 1500.0f), 0.0f) << "type " << rollType;
    }
}

TEST (SweepFilterTest, SweepPhaseCountsBeatsAndWraps)
{
    // 32 samples at 44.1 kHz and 120 bpm over 4 beats: (32 / 44100) x 2 / 4 of a cycle.
    const auto roll = filterRoll (0, 1000.0f, 1.0f);
    SweepFilter filter;
    filter.prepare (sampleRate);
    filter.advance ({ nullptr, nullptr, 32, roll, 120.0 }, false);
    EXPECT_NEAR (filter.getSweepPhase(), 32.0 / 44100.0 * 2.0 / 4.0, 1e-15);

    // Four steps of 0.25 add 1.0, which must wrap away and leave the starting 0.00036; the wider
    // tolerance covers rounding in the sums.
    advanceQuarters (filter, roll, 4);   // one whole cycle more
    EXPECT_NEAR (filter.getSweepPhase(), 32.0 / 44100.0 * 2.0 / 4.0, 1e-12);

    filter.reset();   // a roll switch leaves the phase alone
    EXPECT_NEAR (filter.getSweepPhase(), 32.0 / 44100.0 * 2.0 / 4.0, 1e-12);

    // Unlike reset, prepare takes the phase back to exactly zero.
    filter.prepare (sampleRate);
    EXPECT_EQ (filter.getSweepPhase(), 0.0);
}
