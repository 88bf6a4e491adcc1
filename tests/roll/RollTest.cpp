/*
 * Pins down makeRoll, which turns a roll number, a wild amount and a twin switch into effect flags
 * and settings. The tests go from the framework's random generator, through exact values for
 * chosen rolls, to rules checked over the numbers 1 to 9999 and beyond that range. Floats are
 * compared exactly, so a changed order of draws or a different rounding fails even when the result
 * would sound the same. Flags are read in two groups of six, die 1 at index 0 and die 2 at index
 * 6.
 */
#include "roll/Roll.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace brivox;

namespace
{
    // Walks the flags by index, so an expected list must be written in EffectId order whatever
    // order the dice drew the effects in.
    std::vector<EffectId> enabledEffects (const Roll& roll)
    {
        std::vector<EffectId> ids;

        for (int i = 0; i < numEffects; ++i)
            if (roll.enabled[(size_t) i])
                ids.push_back ((EffectId) i);

        return ids;
    }

    // Pass 0 for die 1 or 6 for die 2; six flags are read from there without a bounds check.
    int countOn (const Roll& roll, int firstIndex)
    {
        int n = 0;

        for (int i = firstIndex; i < firstIndex + 6; ++i)
            n += roll.enabled[(size_t) i] ? 1 : 0;

        return n;
    }

    /** Every setting (not the flags) equal, bit for bit. */
    void expectSameSettings (const Roll& a, const Roll& b)
    {
        // Plain equality rather than a tolerance, even for floats. The fields are listed by hand,
        // so a setting added to Roll goes uncompared until it gets a line here. Flags stay out so
        // that rolls with twin on and off can be compared.
        EXPECT_EQ (a.filterType, b.filterType);
        EXPECT_EQ (a.filterCutoff, b.filterCutoff);
        EXPECT_EQ (a.filterResonance, b.filterResonance);
        EXPECT_EQ (a.filterSweepOctaves, b.filterSweepOctaves);
        EXPECT_EQ (a.filterSweepBeats, b.filterSweepBeats);
        EXPECT_EQ (a.driveAmount, b.driveAmount);
        EXPECT_EQ (a.crushFactor, b.crushFactor);
        EXPECT_EQ (a.chorusRate, b.chorusRate);
        EXPECT_EQ (a.chorusDepth, b.chorusDepth);
        EXPECT_EQ (a.chorusMix, b.chorusMix);
        EXPECT_EQ (a.echoTimeIndex, b.echoTimeIndex);
        EXPECT_EQ (a.echoFeedback, b.echoFeedback);
        EXPECT_EQ (a.echoLevel, b.echoLevel);
        EXPECT_EQ (a.echoPingPong, b.echoPingPong);
        EXPECT_EQ (a.spaceSize, b.spaceSize);
        EXPECT_EQ (a.spaceDamping, b.spaceDamping);
        EXPECT_EQ (a.spaceAmount, b.spaceAmount);
        EXPECT_EQ (a.pulseRateIndex, b.pulseRateIndex);
        EXPECT_EQ (a.pulseDepth, b.pulseDepth);
        EXPECT_EQ (a.pulseCurve, b.pulseCurve);
        EXPECT_EQ (a.phaserRate, b.phaserRate);
        EXPECT_EQ (a.phaserDepth, b.phaserDepth);
        EXPECT_EQ (a.phaserCentre, b.phaserCentre);
        EXPECT_EQ (a.phaserFeedback, b.phaserFeedback);
        EXPECT_EQ (a.phaserMix, b.phaserMix);
        EXPECT_EQ (a.flangeRate, b.flangeRate);
        EXPECT_EQ (a.flangeDepth, b.flangeDepth);
        EXPECT_EQ (a.flangeDelayMs, b.flangeDelayMs);
        EXPECT_EQ (a.flangeFeedback, b.flangeFeedback);
        EXPECT_EQ (a.flangeMix, b.flangeMix);
        EXPECT_EQ (a.ringFreq, b.ringFreq);
        EXPECT_EQ (a.ringDepth, b.ringDepth);
        EXPECT_EQ (a.panBeats, b.panBeats);
        EXPECT_EQ (a.panWidth, b.panWidth);
        EXPECT_EQ (a.tapeWobble, b.tapeWobble);
        EXPECT_EQ (a.tapeWarmth, b.tapeWarmth);
        EXPECT_EQ (a.tapeTone, b.tapeTone);
        EXPECT_EQ (a.stutterSliceIndex, b.stutterSliceIndex);
        EXPECT_EQ (a.stutterEveryBeats, b.stutterEveryBeats);
    }

    // Die 1 must have at least two effects on in either case. For die 2 the comparison works both
    // ways: two or more with twin on, fewer than two with it off.
    void expectWellFormed (const Roll& roll, bool twin)
    {
        EXPECT_GE (countOn (roll, 0), 2);
        EXPECT_EQ (countOn (roll, 6) >= 2, twin);
        // These ranges are the valid choices for each index. For the filter, 0 reads as low pass,
        // 1 as band pass and 2 as high pass in the chain descriptions. A crush factor of 1 means
        // no crushing.
        EXPECT_TRUE (roll.filterType >= 0 && roll.filterType <= 2);
        EXPECT_TRUE (roll.echoTimeIndex >= 0 && roll.echoTimeIndex <= 5);
        EXPECT_TRUE (roll.pulseRateIndex >= 0 && roll.pulseRateIndex <= 3);
        EXPECT_TRUE (roll.stutterSliceIndex >= 0 && roll.stutterSliceIndex <= 2);
        EXPECT_TRUE (roll.crushFactor >= 1 && roll.crushFactor <= 9);
    }
}

// Tests the library's generator apart from makeRoll. If this fails together with the exact-value
// tests below, the random sequence itself has changed rather than the way a roll uses it.
TEST (RollGenerator, FrameworkGeneratorFollowsTheFixedRule)
{
    // Roll 1: seed 7919 + 12345 = 20264; after 16 discarded draws come these six.
    juce::Random random (20264);

    for (int i = 0; i < 16; ++i)
        random.nextInt();

    const juce::uint32 expected[] = { 2421752302u, 1068549415u, 2977295635u, 4095423042u, 869848865u, 1384754686u };

    // nextInt returns a signed int, so the cast is needed: 2421752302 lies above 2^31 and would
    // otherwise come back negative.
    for (auto value : expected)
        EXPECT_EQ ((juce::uint32) random.nextInt(), value);

    // The same state again, read as floats: u * 2^-32.
    juce::Random again (20264);

    // A second generator is needed because the first has already moved on by 22 draws. With the
    // same seed and the same 16 discards, the first float is 2421752302 / 2^32 = 0.56385815.
    for (int i = 0; i < 16; ++i)
        again.nextInt();

    const float floats[] = { 0.56385815f, 0.24879105f, 0.69320565f, 0.95353997f, 0.20252748f, 0.32241333f };

    for (auto value : floats)
        EXPECT_EQ (again.nextFloat(), value);
}

TEST (RollGenerator, RollOneMatchesItsVector)
{
    // Settings of effects that are off are checked as well, such as the chorus rate, phaser centre
    // and ring frequency. They get their values whether or not the effect is on, so makeRoll must
    // not skip them for a disabled effect.
    const auto roll = makeRoll (1, 0.5f, true);

    EXPECT_EQ (enabledEffects (roll),
               (std::vector<EffectId> { EffectId::filter, EffectId::grit, EffectId::space, EffectId::autoPan, EffectId::tape }));
    EXPECT_EQ (roll.filterType, 2);
    EXPECT_EQ (roll.filterCutoff, 313.08875f);
    EXPECT_EQ (roll.filterResonance, 2.6654627f);
    EXPECT_EQ (roll.filterSweepOctaves, 0.7535841f);
    EXPECT_EQ (roll.filterSweepBeats, 1.0f);
    EXPECT_EQ (roll.driveAmount, 0.265316f);
    EXPECT_EQ (roll.crushFactor, 3);
    EXPECT_EQ (roll.chorusRate, 1.980255f);
    EXPECT_EQ (roll.echoTimeIndex, 4);
    EXPECT_FALSE (roll.echoPingPong);
    EXPECT_EQ (roll.spaceSize, 0.7680149f);
    EXPECT_EQ (roll.spaceDamping, 0.17085822f);
    EXPECT_EQ (roll.spaceAmount, 0.21746942f);
    EXPECT_EQ (roll.pulseRateIndex, 0);
    EXPECT_EQ (roll.phaserCentre, 431.1499f);
    EXPECT_EQ (roll.ringFreq, 760.8869f);
    EXPECT_EQ (roll.panBeats, 4.0f);
    EXPECT_EQ (roll.panWidth, 0.43844637f);
    EXPECT_EQ (roll.tapeWobble, 0.26902223f);
    EXPECT_EQ (roll.tapeWarmth, 0.41971722f);
    EXPECT_EQ (roll.tapeTone, 3990.3208f);
    EXPECT_EQ (roll.stutterSliceIndex, 1);
    EXPECT_EQ (roll.stutterEveryBeats, 8);
}

TEST (RollGenerator, TwinOffKeepsDieOneAndEverySetting)
{
    // 6285 and 1179 are the rolls with the longest top-ups for die 1 and die 2, so a twin switch
    // that disturbed the settings after extra draws would show here.
    for (int rollNumber : { 1, 7, 1179, 6285, 9999 })
    {
        const auto on = makeRoll (rollNumber, 0.5f, true);
        const auto off = makeRoll (rollNumber, 0.5f, false);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (on.enabled[(size_t) i], off.enabled[(size_t) i]) << rollNumber;

        for (int i = 6; i < numEffects; ++i)
            EXPECT_FALSE (off.enabled[(size_t) i]) << rollNumber;

        // This holds only if switching twin off clears the die 2 flags without changing the values
        // drawn for the settings.
        expectSameSettings (on, off);
    }

    // With twin on, roll 1 also has auto pan and tape; both belong to die 2 and drop out.
    EXPECT_EQ (enabledEffects (makeRoll (1, 0.5f, false)),
               (std::vector<EffectId> { EffectId::filter, EffectId::grit, EffectId::space }));
}

TEST (RollGenerator, WildScalesDepthsOnly)
{
    // The two ends of the wild range on one roll number. Flags, types, frequencies and rates must
    // not move between them.
    const auto low = makeRoll (1, 0.0f, true);
    const auto high = makeRoll (1, 1.0f, true);

    EXPECT_EQ (enabledEffects (low), enabledEffects (high));
    EXPECT_EQ (low.filterType, high.filterType);
    EXPECT_EQ (low.filterCutoff, high.filterCutoff);
    EXPECT_EQ (low.chorusRate, high.chorusRate);
    EXPECT_EQ (low.echoTimeIndex, high.echoTimeIndex);
    EXPECT_EQ (low.tapeTone, high.tapeTone);

    // The depth runs in a straight line between the ends: the middle of 1.9199424 and 3.410983 is
    // 2.6654627, the value RollOneMatchesItsVector expects at 0.5. The space amount behaves the
    // same way.
    EXPECT_EQ (low.filterResonance, 1.9199424f);
    EXPECT_EQ (high.filterResonance, 3.410983f);
    // A whole number, so it moves in steps: 2 here, and already 3 at wild 0.5.
    EXPECT_EQ (low.crushFactor, 2);
    EXPECT_EQ (high.crushFactor, 3);
    EXPECT_EQ (low.spaceAmount, 0.134981f);
    EXPECT_EQ (high.spaceAmount, 0.2999578f);

    // WILD is held to 0..1 before anything else.
    expectSameSettings (makeRoll (1, -1.0f, true), low);
    expectSameSettings (makeRoll (1, 2.0f, true), high);
}

TEST (RollGenerator, DefaultRollSeven)
{
    EXPECT_EQ (enabledEffects (makeRoll (7, 0.5f, true)),
               (std::vector<EffectId> { EffectId::filter, EffectId::grit, EffectId::space, EffectId::pulse,
                                        EffectId::flange, EffectId::autoPan, EffectId::tape, EffectId::stutter }));
    // The same first four effects as with twin on; flange, auto pan, tape and stutter came from
    // die 2.
    EXPECT_EQ (enabledEffects (makeRoll (7, 0.5f, false)),
               (std::vector<EffectId> { EffectId::filter, EffectId::grit, EffectId::space, EffectId::pulse }));
}

TEST (RollGenerator, RollWithNoDieOneHitsTopsUp)
{
    // Roll 6285: no die-1 draw hits; the top-up draws GRIT four times, then PULSE.
    RollDrawCounts counts;
    const auto roll = makeRoll (6285, 0.5f, true, counts);

    // Repeated hits count as draws. Four draws of GRIT switch on one effect, and the fifth draw
    // brings the second that die 1 needs.
    EXPECT_EQ (counts.dieOneTopUp, 5);
    EXPECT_EQ (enabledEffects (roll),
               (std::vector<EffectId> { EffectId::grit, EffectId::pulse, EffectId::phaser, EffectId::tape }));
}

TEST (RollGenerator, EveryRollNumberHasTwoEffectsPerDieAndBoundedTopUps)
{
    int maxDieOne = 0, maxDieTwo = 0, maxDieTwoRoll = 0;

    for (int rollNumber = 1; rollNumber <= 9999; ++rollNumber)
    {
        RollDrawCounts counts;
        const auto roll = makeRoll (rollNumber, 0.5f, true, counts);

        // ASSERT stops the test at the first bad roll number instead of reporting thousands of
        // failures.
        ASSERT_GE (countOn (roll, 0), 2) << rollNumber;
        ASSERT_GE (countOn (roll, 6), 2) << rollNumber;

        maxDieOne = std::max (maxDieOne, counts.dieOneTopUp);
        // Strictly greater, so the first roll number to reach the maximum is the one kept.
        if (counts.dieTwoTopUp > maxDieTwo) { maxDieTwo = counts.dieTwoTopUp; maxDieTwoRoll = rollNumber; }
    }

    // Die 1 tops up with at most 5 draws (6285 is one such roll), die 2 with at most 6, only for 1179.
    EXPECT_EQ (maxDieOne, 5);
    EXPECT_EQ (maxDieTwo, 6);
    EXPECT_EQ (maxDieTwoRoll, 1179);
}

TEST (RollGenerator, OutOfRangeRollNumbersStillGiveWellFormedRolls)
{
    // 0 and 10000 sit just outside the normal range, and the two int limits put signed arithmetic
    // on the roll number at the edge of overflow.
    for (int rollNumber : { 0, -1, -9999, 10000, 123456, INT_MAX, INT_MIN })
    {
        // The checks in expectWellFormed carry no message of their own; the trace adds the roll
        // number to their failures.
        SCOPED_TRACE (rollNumber);
        expectWellFormed (makeRoll (rollNumber, 0.5f, true), true);
        expectWellFormed (makeRoll (rollNumber, 0.5f, false), false);
    }
}

TEST (RollGenerator, SameInputsSameBits)
{
    // A generator that kept state between calls would give the second call different settings.
    for (int rollNumber : { 1, 42, 777, 9999 })
        expectSameSettings (makeRoll (rollNumber, 0.37f, true), makeRoll (rollNumber, 0.37f, true));
}
