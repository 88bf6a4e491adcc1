#include "gui/Palette.h"

namespace brivox::neon
{
    // The palette's inline members are defined above this line in this file, so they are initialised first.
    const std::array<juce::Colour, numEffects> effectColours {
        Palette::teal,   // FILTER
        Palette::pink,   // GRIT
        Palette::violet, // CHORUS
        Palette::orange, // ECHO
        Palette::blue,   // SPACE
        Palette::green,  // PULSE
        Palette::violet, // PHASER
        Palette::teal,   // FLANGE
        Palette::pink,   // RING MOD
        Palette::green,  // AUTO PAN
        Palette::yellow, // TAPE
        Palette::blue    // STUTTER
    };
}
