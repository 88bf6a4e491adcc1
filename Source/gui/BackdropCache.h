#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brivox::neon
{
    /** The window backdrop, rendered once per size and glow colour and then only blitted. */
    class BackdropCache
    {
    public:
        /** The backdrop for a window of this size (at least 1 x 1), rendered first if the size or glow changed. */
        const juce::Image& getImage (int width, int height, juce::Colour glow);

        /** How many times the backdrop has been rendered. */
        int getRenderCount() const noexcept { return renderCount; }

    private:
        void render (int width, int height);

        juce::Image image;
        juce::Colour glowColour;
        int renderCount = 0;
    };
}
