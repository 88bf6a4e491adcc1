/*
 * Holds the GUI's shared colours as inline constants, all fully opaque, so drawing code picks its
 * own transparency with withAlpha. They are built at start-up, so a file-level constant derived
 * from them needs this header included above it; effectColours has no such ordering towards other
 * files and should not be read while their globals initialise.
 */
#pragma once

#include "roll/Roll.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace brivox::neon
{
    /** The named colours of the whole GUI (ARGB, alpha in the top byte). */
    struct Palette
    {
        static inline const juce::Colour white { 0xffffffff };
        static inline const juce::Colour black { 0xff000000 };
        static inline const juce::Colour text { 0xffe9eef4 };
        /* Marks the processed sound in the scope, with teal for the input, so changing either also
           recolours the legend and effects sharing it. */
        static inline const juce::Colour orange { 0xfff2a33a };
        static inline const juce::Colour blue { 0xff4c8ad6 };
        static inline const juce::Colour buttonFace { 0xff2c3644 };
        /* The scope lays this behind both plots at alpha 0xcc (204 / 255 = 80%), letting the panel
           show through. */
        static inline const juce::Colour well { 0xff10151c };
        static inline const juce::Colour panel { 0xff18202a };
        static inline const juce::Colour outline { 0xff46536a };
        static inline const juce::Colour textMuted { 0xff9ba7b6 };
        static inline const juce::Colour background { 0xff1d242e };
        static inline const juce::Colour backgroundTop { 0xff3c4859 };
        static inline const juce::Colour teal { 0xff3fb7c9 };
        static inline const juce::Colour pink { 0xffe36aa6 };
        static inline const juce::Colour violet { 0xff8d86e6 };
        static inline const juce::Colour green { 0xff93dc7e };
        static inline const juce::Colour yellow { 0xffd8c25a };
    };

    /** One colour per effect, indexed by EffectId. */
    extern const std::array<juce::Colour, numEffects> effectColours;
}
