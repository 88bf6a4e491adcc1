#pragma once

#include <juce_core/juce_core.h>

namespace brivox
{
    /** The text forms of the WILD, MIX and OUTPUT parameters. */
}

namespace brivox::parameterText
{
    /** 0.5 gives "50%"; the hundredths are rounded to nearest, ties to even. */
    juce::String percentText (float value);

    /** "37%" and "37" both give 0.37. */
    float percentValue (const juce::String& text);

    /** One decimal and " dB": -3.46 gives "-3.5 dB". */
    juce::String decibelText (float value);
}
