/*
 * Derives a complete chain from a roll number by seeding a random generator with it and reading
 * the settings off one stream of draws. The order of the draws is therefore part of the result:
 * adding, removing or swapping one changes the settings that follow. WILD only scales drawn values
 * and TWIN DICE only masks the second die at the end, so neither shifts the stream. The overload
 * without counts runs the same code and drops the counts.
 */
#include "roll/Roll.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace brivox
{
    namespace
    {
        // Indexed by EffectId, so the names must stay in the order of the enum.
        constexpr std::array<const char*, numEffects> effectNames { "FILTER", "GRIT", "CHORUS", "ECHO", "SPACE", "PULSE",
                                                                    "PHASER", "FLANGE", "RING MOD", "AUTO PAN", "TAPE", "STUTTER" };

        // Probabilities of each die's six effects, in draw order.
        constexpr std::array<float, 6> dieOneOdds { 0.6f, 0.4f, 0.35f, 0.6f, 0.65f, 0.3f };
        constexpr std::array<float, 6> dieTwoOdds { 0.55f, 0.4f, 0.35f, 0.5f, 0.5f, 0.3f };

        /** Spreads f evenly on a log scale from lo up to just below hi. */
        float logMap (float f, float lo, float hi) noexcept
        {
            // Both limits must be above zero. Halfway gives the geometric mean: f = 0.5 between
            // 500 and 6000 gives about 1732, not 3250.
            const float a = std::log (lo);
            const float b = std::log (hi);
            return std::exp ((b - a) * f + a);
        }

        /** Draws the six hits of one die, then tops it up to at least two effects. */
        std::array<bool, 6> throwDie (juce::Random& random, const std::array<float, 6>& odds, int& topUpDraws) noexcept
        {
            std::array<bool, 6> hits {};

            for (size_t i = 0; i < hits.size(); ++i)
                hits[i] = random.nextFloat() < odds[i];

            auto countHits = [&hits] { int n = 0; for (auto h : hits) n += h ? 1 : 0; return n; };

            // A top-up may land on an effect that is already on; it changes nothing but still
            // counts. With no hits, the draws 3, 3, 5 switch on two effects and leave topUpDraws
            // at 3.
            for (topUpDraws = 0; countHits() < 2; ++topUpDraws)
                hits[(size_t) random.nextInt (6)] = true;

            return hits;
        }
    }

    const char* effectName (EffectId id) noexcept
    {
        return effectNames[(size_t) toIndex (id)];
    }

    Roll makeRoll (int32_t rollNumber, float wild, bool twinDice) noexcept
    {
        RollDrawCounts counts;
        return makeRoll (rollNumber, wild, twinDice, counts);
    }

    Roll makeRoll (int32_t rollNumber, float wild, bool twinDice, RollDrawCounts& counts) noexcept
    {
        const float w = wild < 0.0f ? 0.0f : (wild > 1.0f ? 1.0f : wild);
        // Maps WILD to a strength from 0.45 to 1, so the settings it scales keep some effect at
        // WILD 0; 0.5 gives 0.725.
        const float x = w * 0.55f + 0.45f;

        // The product is formed in 64 bits, so no 32-bit roll number can overflow it. Roll 1 gives
        // the seed 20264.
        juce::Random random ((juce::int64) 7919 * (juce::int64) rollNumber + 12345);

        // The sixteen discarded outputs belong to the sequence: another count would change the
        // chains that roll numbers stand for.
        for (int i = 0; i < 16; ++i)
            random.nextInt();

        Roll roll;
        auto next = [&random] { return random.nextFloat(); };

        const auto dieOne = throwDie (random, dieOneOdds, counts.dieOneTopUp);

        roll.filterType = random.nextInt (3);

        // Each branch takes exactly one draw, so the filter type does not move the later settings.
        switch (roll.filterType)
        {
            case 0:  roll.filterCutoff = logMap (next(), 500.0f, 6000.0f); break;
            case 1:  roll.filterCutoff = logMap (next(), 400.0f, 3000.0f); break;
            default: roll.filterCutoff = logMap (next(), 150.0f, 1500.0f); break;
        }

        roll.filterResonance = ((next() * 3.5f) * x) + 0.7f;
        // The depth is drawn only when the first draw passes, so a roll uses one or two draws
        // here. That choice depends on the roll number alone, not on WILD. Draws of 0.5 and 0.5 at
        // full strength give 1.2 octaves.
        roll.filterSweepOctaves = next() < 0.6f ? (0.4f + next() * 1.6f) * x : 0.0f;

        constexpr std::array<float, 5> sweepBeats { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };
        roll.filterSweepBeats = sweepBeats[(size_t) random.nextInt (5)];

        roll.driveAmount = (0.15f + next() * 0.85f) * x;
        // The cast cuts off the fraction after scaling: a second draw of 0.5 gives 2 + 4 = 6 at
        // full strength, but 2 + 1 = 3 at strength 0.45. The largest factor is 9.
        roll.crushFactor = next() < 0.35f ? 2 + (int32_t) ((next() * 8.0f) * x) : 1;

        roll.chorusRate = 0.1f + next() * 2.9f;
        roll.chorusDepth = (0.15f + next() * 0.65f) * x;
        // Constants such as 0.39999998f must stay as written; 0.4f is a different float and would
        // alter the bits of the result.
        roll.chorusMix = 0.3f + next() * 0.39999998f;

        roll.echoTimeIndex = random.nextInt (6);
        roll.echoFeedback = (0.2f + next() * 0.55f) * x;
        roll.echoLevel = (0.2f + next() * 0.35000002f) * x;
        roll.echoPingPong = random.nextBool();

        roll.spaceSize = 0.3f + next() * 0.65f;
        roll.spaceDamping = 0.1f + next() * 0.7f;
        roll.spaceAmount = (0.15f + next() * 0.45000002f) * x;

        roll.pulseRateIndex = random.nextInt (4);
        roll.pulseDepth = (0.4f + next() * 0.6f) * x;
        roll.pulseCurve = 0.5f + next() * 3.5f;

        // Die 2 is always thrown, so TWIN DICE never moves the draws of anything else.
        const auto dieTwo = throwDie (random, dieTwoOdds, counts.dieTwoTopUp);

        roll.phaserRate = 0.08f + next() * 1.92f;
        roll.phaserDepth = 0.5f + next() * 0.5f;
        roll.phaserCentre = logMap (next(), 300.0f, 2500.0f);
        roll.phaserFeedback = (0.1f + next() * 0.75f) * x;
        roll.phaserMix = 0.4f + next() * 0.35f;

        roll.flangeRate = 0.05f + next() * 1.1500001f;
        roll.flangeDepth = (0.3f + next() * 0.59999996f) * x;
        roll.flangeDelayMs = 1.0f + next() * 3.0f;
        roll.flangeFeedback = (0.2f + next() * 0.65000004f) * x;
        roll.flangeMix = 0.4f + next() * 0.20000002f;

        roll.ringFreq = logMap (next(), 60.0f, 1200.0f);
        roll.ringDepth = (0.2f + next() * 0.5f) * x;

        constexpr std::array<float, 3> panBeats { 1.0f, 2.0f, 4.0f };
        roll.panBeats = panBeats[(size_t) random.nextInt (3)];
        roll.panWidth = (0.4f + next() * 0.6f) * x;

        roll.tapeWobble = (0.2f + next() * 0.8f) * x;
        roll.tapeWarmth = (0.2f + next() * 0.7f) * x;
        roll.tapeTone = logMap (next(), 3500.0f, 12000.0f);

        roll.stutterSliceIndex = random.nextInt (3);
        constexpr std::array<int32_t, 3> stutterBeats { 2, 4, 8 };
        roll.stutterEveryBeats = stutterBeats[(size_t) random.nextInt (3)];

        // Die 2's settings are filled in even when TWIN DICE is off; only its switches are masked.
        for (size_t i = 0; i < 6; ++i)
        {
            roll.enabled[i] = dieOne[i];
            roll.enabled[i + 6] = twinDice && dieTwo[i];
        }

        return roll;
    }
}
