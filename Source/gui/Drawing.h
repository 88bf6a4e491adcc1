#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brivox::neon
{
    /** The fill alpha of a panel of this opacity: opacity x 0.86, held to 0.45 ... 0.9. */
    float panelAlpha (float opacity) noexcept;

    /** One translucent panel with an optional upper-case title at its top left. */
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                    float cornerSize, float opacity);

    /** Where the parts of the header band go, worked out before anything is drawn. */
    struct HeaderLayout
    {
        juce::Rectangle<int> logoBox;   // empty without a logo
        float left = 0.0f;              // where the title starts
        float right = 0.0f;             // where it must end
        juce::String lightWord;         // before the title's first space, drawn in the light weight
        juce::String boldWord;          // the rest, drawn in the bold weight
        float titleHeight = 0.0f;       // shrunk one pixel at a time until the title fits, not below 14
        float lightWordWidth = 0.0f;    // width of lightWord plus its gap, 0 when it is empty
        int subtitleWidth = 0;          // the subtitle is drawn only when this is above 30
    };

    HeaderLayout layoutHeader (juce::Rectangle<int> area, bool hasLogo, const juce::String& title);

    /** The square a header band of this area draws its logo into. */
    juce::Rectangle<int> headerLogoBox (juce::Rectangle<int> area) noexcept;

    /** How many pixels wide and high a logo of this size covers in the header's square, at this many
        display pixels per editor pixel: fitted, centred, at least 1 x 1. */
    juce::Point<int> headerLogoPixels (juce::Rectangle<int> area, int logoWidth, int logoHeight, float pixelScale) noexcept;

    /** The image shrunk to width x height: every new pixel is the mean of the source pixels it covers, each
        in proportion to the part of it covered (alpha premultiplied). Unlike the renderer's own scaling,
        which samples a few pixels, this keeps edges smooth and fine lines whole at any ratio. */
    juce::Image areaResample (const juce::Image& source, int width, int height);

    /** The editor's header band: logo, title, maker line and subtitle. An invalid logo is skipped. */
    void drawHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& logo,
                     const juce::String& title, const juce::String& subtitle);
}
