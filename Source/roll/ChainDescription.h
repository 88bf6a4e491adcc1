#pragma once

#include "roll/Roll.h"

#include <juce_core/juce_core.h>

namespace brivox
{
    /** The short lower-case phrase that names how a roll set up one effect, for example
        "low pass 1.6 kHz, sweeping"; "off" for a switched-off effect. effectIndex is an EffectId, 0 to 11
        (anything else gives an empty phrase). */
    juce::String describeEffect (const Roll& roll, int effectIndex);

    /** "313 Hz" below 1000 Hz (rounded to nearest, ties to even), "1.6 kHz" from 1000 Hz up. */
    juce::String formatFrequency (float hz);

    /** "27%" for 0.265316: hundredths rounded to nearest, ties to even. */
    juce::String formatPercent (float value);
}
