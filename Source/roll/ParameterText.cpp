/*
 * Converts parameter values to display text and back, with percentages held as fractions.
 */
#include "roll/ParameterText.h"

namespace brivox::parameterText
{
    juce::String percentText (float value)
    {
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";
    }

    float percentValue (const juce::String& text)
    {
        // Number parsing stops at the percent sign.
        return (float) text.getDoubleValue() / 100.0f;
    }

    juce::String decibelText (float value)
    {
        return juce::String (value, 1) + " dB";
    }
}
