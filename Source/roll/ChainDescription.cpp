/*
 * Builds the short text that names each effect's settings in a rolled chain. describeEffect is the
 * entry point: it refuses an index outside the chain, answers for switched-off effects, and only
 * then picks a phrase by effect. Frequencies and percentages go through the two public formatters,
 * and note lengths are looked up by the indices the roll holds. Nothing is kept between calls.
 */
#include "roll/ChainDescription.h"

#include "roll/NoteTables.h"
#include "roll/ParameterText.h"

namespace brivox
{
    namespace
    {
        /** A float in the shortest general form, as the framework writes it with 0 decimals (4.0 gives "4"). */
        juce::String plain (float value)
        {
            return juce::String ((double) value, 0);
        }

        juce::String decimals (float value, int places)
        {
            return juce::String ((double) value, places);
        }

        juce::String describeFilter (const Roll& roll)
        {
            // Anything but 0 and 1 reads as high pass, in line with the default branch that picks
            // the cutoff in makeRoll.
            const char* type = roll.filterType == 0 ? "low pass " : (roll.filterType == 1 ? "band pass " : "high pass ");
            return type + formatFrequency (roll.filterCutoff) + (roll.filterSweepOctaves > 0.0f ? ", sweeping" : "");
        }

        juce::String describeSpace (const Roll& roll)
        {
            // Both limits are exclusive: 0.625 gives "room", and a size equal to 0.5f still gives
            // "small room".
            const char* size = roll.spaceSize > 0.7f ? "hall " : (roll.spaceSize > 0.5f ? "room " : "small room ");
            return size + formatPercent (roll.spaceAmount);
        }

        juce::String describeAutoPan (const Roll& roll)
        {
            // makeRoll picks 1, 2 or 4 beats, so only 1 takes the singular.
            return "swirl every " + plain (roll.panBeats) + (roll.panBeats > 1.0f ? " beats, " : " beat, ")
                 + formatPercent (roll.panWidth);
        }
    }

    juce::String formatFrequency (float hz)
    {
        // The unit is chosen before rounding: 999.6 gives "1000 Hz", while 1000 gives "1.0 kHz".
        if (hz >= 1000.0f)
            return decimals (hz / 1000.0f, 1) + " kHz";

        return juce::String (juce::roundToInt (hz)) + " Hz";
    }

    juce::String formatPercent (float value)
    {
        return parameterText::percentText (value);
    }

    juce::String describeEffect (const Roll& roll, int effectIndex)
    {
        // This test has to come before the array access and the enum cast below, which both rely
        // on the index being in range.
        if (effectIndex < 0 || effectIndex >= numEffects)
            return {};

        if (! roll.enabled[(size_t) effectIndex])
            return "off";

        // There is no default label, so a compiler that checks enum switches can point out a new
        // effect without a phrase.
        switch (static_cast<EffectId> (effectIndex))
        {
            case EffectId::filter:
                return describeFilter (roll);

            case EffectId::grit:
                // A factor of 1 holds each sample for just its own length, so the word appears
                // from 2 up.
                return "drive " + formatPercent (roll.driveAmount) + (roll.crushFactor > 1 ? ", crushed" : "");

            case EffectId::chorus:
                return decimals (roll.chorusRate, 1) + " Hz, depth " + formatPercent (roll.chorusDepth);

            case EffectId::echo:
                return juce::String (noteValueAt (echoTimeTable, roll.echoTimeIndex).name)
                     + (roll.echoPingPong ? ", ping pong" : "");

            case EffectId::space:
                return describeSpace (roll);

            case EffectId::pulse:
                return juce::String (noteValueAt (pulseRateTable, roll.pulseRateIndex).name) + ", "
                     + formatPercent (roll.pulseDepth);

            case EffectId::phaser:
                return "sweep " + decimals (roll.phaserRate, 1) + " Hz around " + formatFrequency (roll.phaserCentre);

            case EffectId::flange:
                // Two decimals, because rolled rates start near 0.05 Hz, where one decimal would
                // hide the differences.
                return decimals (roll.flangeRate, 2) + " Hz, feedback " + formatPercent (roll.flangeFeedback);

            case EffectId::ringMod:
                return "tone " + formatFrequency (roll.ringFreq) + ", " + formatPercent (roll.ringDepth);

            case EffectId::autoPan:
                return describeAutoPan (roll);

            case EffectId::tape:
                return "wobble " + formatPercent (roll.tapeWobble) + ", warmth " + formatPercent (roll.tapeWarmth);

            case EffectId::stutter:
                return "repeat " + juce::String (noteValueAt (stutterSliceTable, roll.stutterSliceIndex).name) + " every "
                     + juce::String (roll.stutterEveryBeats) + " beats";
        }

        return {};
    }
}
