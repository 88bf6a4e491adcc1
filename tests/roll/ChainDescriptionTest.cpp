/*
 * Checks the phrases that describe a roll's effects, and the two number formats used in them.
 * Rolls reach describeEffect in three ways: generated by makeRoll and compared with whole rows of
 * fixed phrases, left at their defaults, or built with one effect switched on and a few fields set
 * by hand. The hand-built cases pin the exact values at which the wording changes, so moving a
 * threshold or a rounding rule in the code under test shows up here as a changed string.
 */
#include "roll/ChainDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brivox;

namespace
{
    // The wild value is stored beside the roll number because it scales depths, so the same number
    // reads differently at another value. A row with too few phrases still compiles and leaves
    // null pointers at its end.
    struct RollPhrases
    {
        int rollNumber;
        float wild;
        std::array<const char*, numEffects> phrases;
    };

    // The published phrases of three rolls, one per effect in EffectId order.
    const RollPhrases knownRolls[] {
        { 1, 0.5f, { "high pass 313 Hz, sweeping", "drive 27%, crushed", "off", "off", "hall 22%", "off",
                     "off", "off", "off", "swirl every 4 beats, 44%", "wobble 27%, warmth 42%", "off" } },
        { 7, 0.5f, { "low pass 1.6 kHz, sweeping", "drive 72%, crushed", "off", "off", "hall 36%", "1/8, 54%",
                     "off", "1.20 Hz, feedback 31%", "off", "swirl every 4 beats, 36%", "wobble 46%, warmth 33%",
                     "repeat 1/8 every 8 beats" } },
        { 1179, 0.0f, { "high pass 304 Hz, sweeping", "off", "2.2 Hz, depth 33%", "1/4 triplet", "hall 23%", "off",
                        "sweep 0.2 Hz around 861 Hz", "off", "off", "off", "off", "repeat 1/32 every 4 beats" } },
    };

    /** A roll with one effect switched on and its phrase fields at plain values. */
    Roll rollWith (EffectId id)
    {
        // Relies on a default Roll having its flags off, which SwitchedOffEffectsReadOff checks
        // through the phrases.
        Roll roll;
        roll.enabled[(size_t) toIndex (id)] = true;
        return roll;
    }
}

TEST (ChainDescriptionTest, PhrasesOfKnownRolls)
{
    for (const auto& known : knownRolls)
    {
        // Twin is on, so the second six effects can appear too: roll 1 has phrases at indexes 9
        // and 10.
        const auto roll = makeRoll (known.rollNumber, known.wild, true);

        for (int e = 0; e < numEffects; ++e)
            EXPECT_EQ (describeEffect (roll, e), juce::String (known.phrases[(size_t) e]))
                << "roll " << known.rollNumber << ", " << effectName (static_cast<EffectId> (e));
    }
}

TEST (ChainDescriptionTest, FrequencyForms)
{
    // From 1000 Hz up the value is divided by 1000 and given one decimal: 1569.8 becomes 1.5698
    // and reads 1.6 kHz.
    const std::pair<float, const char*> cases[] {
        { 1569.8f, "1.6 kHz" }, { 1000.0f, "1.0 kHz" }, { 12000.0f, "12.0 kHz" },
        { 313.09f, "313 Hz" },  { 999.4f, "999 Hz" },   { 999.6f, "1000 Hz" },   // Hz form: the test is on the unrounded value
        { 60.5f, "60 Hz" },     { 61.5f, "62 Hz" },                                // ties go to even
    };

    for (const auto& [hz, text] : cases)
        EXPECT_EQ (formatFrequency (hz), juce::String (text)) << hz;
}

TEST (ChainDescriptionTest, PercentForms)
{
    // 0.375 and 0.125 are exact in binary, so times 100 they are true ties, 37.5 and 12.5. Both go
    // to the even neighbour, 38 and 12; rounding halves up would give 13 for the second.
    const std::pair<float, const char*> cases[] {
        { 0.265316f, "27%" }, { 0.375f, "38%" }, { 0.125f, "12%" }, { 0.0f, "0%" }, { 1.0f, "100%" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatPercent (value), juce::String (text)) << value;
}

TEST (ChainDescriptionTest, SwitchedOffEffectsReadOff)
{
    const Roll allOff;

    for (int e = 0; e < numEffects; ++e)
        EXPECT_EQ (describeEffect (allOff, e), "off");
}

TEST (ChainDescriptionTest, WordBoundaries)
{
    struct Case
    {
        const char* what;
        EffectId id;
        std::function<void (Roll&)> set;
        const char* phrase;
    };

    // Each lambda sets the fields its phrase depends on. The space cases fix both limits as
    // inclusive: 0.5 is still a small room and 0.7 still a room, while the very next float above
    // 0.7 is already a hall.
    const Case cases[] {
        { "one pan beat is singular", EffectId::autoPan, [] (Roll& r) { r.panBeats = 1.0f; r.panWidth = 0.5f; }, "swirl every 1 beat, 50%" },
        { "two pan beats are plural", EffectId::autoPan, [] (Roll& r) { r.panBeats = 2.0f; r.panWidth = 0.5f; }, "swirl every 2 beats, 50%" },
        { "no crushing", EffectId::grit, [] (Roll& r) { r.driveAmount = 0.5f; r.crushFactor = 1; }, "drive 50%" },
        { "crush factor 2", EffectId::grit, [] (Roll& r) { r.driveAmount = 0.5f; r.crushFactor = 2; }, "drive 50%, crushed" },
        { "no sweep", EffectId::filter, [] (Roll& r) { r.filterType = 1; r.filterCutoff = 800.0f; r.filterSweepOctaves = 0.0f; }, "band pass 800 Hz" },
        { "a small sweep", EffectId::filter, [] (Roll& r) { r.filterType = 0; r.filterCutoff = 2500.0f; r.filterSweepOctaves = 0.01f; }, "low pass 2.5 kHz, sweeping" },
        { "size 0.7 is a room", EffectId::space, [] (Roll& r) { r.spaceSize = 0.7f; r.spaceAmount = 0.3f; }, "room 30%" },
        { "just over 0.7 is a hall", EffectId::space, [] (Roll& r) { r.spaceSize = std::nextafter (0.7f, 1.0f); r.spaceAmount = 0.3f; }, "hall 30%" },
        { "size 0.5 is a small room", EffectId::space, [] (Roll& r) { r.spaceSize = 0.5f; r.spaceAmount = 0.3f; }, "small room 30%" },
        { "ping pong echo", EffectId::echo, [] (Roll& r) { r.echoTimeIndex = 2; r.echoPingPong = true; }, "1/8 dotted, ping pong" },
        { "ring mod in kHz", EffectId::ringMod, [] (Roll& r) { r.ringFreq = 1100.0f; r.ringDepth = 0.25f; }, "tone 1.1 kHz, 25%" },
        { "pulse table", EffectId::pulse, [] (Roll& r) { r.pulseRateIndex = 3; r.pulseDepth = 0.6f; }, "1/16, 60%" },
        { "stutter table", EffectId::stutter, [] (Roll& r) { r.stutterSliceIndex = 1; r.stutterEveryBeats = 2; }, "repeat 1/16 every 2 beats" },
    };

    for (const auto& c : cases)
    {
        // A fresh roll for each case, so settings from one case cannot leak into the next.
        auto roll = rollWith (c.id);
        c.set (roll);
        EXPECT_EQ (describeEffect (roll, toIndex (c.id)), juce::String (c.phrase)) << c.what;
    }
}
