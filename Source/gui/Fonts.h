#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brivox::neon
{
    /** The family the GUI asks for first; Windows has it. */
    inline constexpr const char* preferredFamily = "Segoe UI";

    /** The family that makeFont uses on this system: "Segoe UI" where it is installed, otherwise the
        nearest installed humanist sans-serif that the system's font matching offers. Never empty. */
    const juce::String& fontFamily();

    /** True for style names that ask for a bold weight ("Bold", "Demi Bold", "Heavy", any case). */
    bool isBoldStyle (const juce::String& style);

    /** The only way the GUI makes fonts: the given height (not a point size) in the GUI's family,
        bold or regular as the style asks. Callers add tracking with withExtraKerningFactor. */
    juce::Font makeFont (float height, const juce::String& style);
}
