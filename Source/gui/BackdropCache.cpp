/*
 * Paints the window's backdrop into an image kept between calls: getImage compares the request
 * with what it holds and calls render only on a mismatch.
 */
#include "gui/BackdropCache.h"

#include "gui/Palette.h"

namespace brivox::neon
{
    const juce::Image& BackdropCache::getImage (int width, int height, juce::Colour glow)
    {
        // Clamped before the comparison, so a 0 x 0 window matches the 1 x 1 image already held
        // instead of rendering on every call.
        const int imageWidth = juce::jmax (width, 1);
        const int imageHeight = juce::jmax (height, 1);

        if (image.isNull() || image.getWidth() != imageWidth || image.getHeight() != imageHeight || glow != glowColour)
        {
            // Set first, because render reads the glow from this member.
            glowColour = glow;
            render (imageWidth, imageHeight);
        }

        return image;
    }

    void BackdropCache::render (int width, int height)
    {
        juce::Image fresh (juce::Image::RGB, width, height, true);
        const auto w = (float) width;
        const auto h = (float) height;

        {
            juce::Graphics g (fresh);

            g.setGradientFill (juce::ColourGradient (Palette::backgroundTop, 0.0f, 0.0f, Palette::background, 0.0f, h, false));
            g.fillAll();

            // A soft light from the upper left.
            g.setGradientFill (juce::ColourGradient (Palette::white.withAlpha (0.07f), 0.3f * w, 0.15f * h,
                                                     Palette::white.withAlpha (0.0f), 0.9f * w, 0.15f * h, true));
            g.fillAll();

            // The glow rising from below the window.
            g.setGradientFill (juce::ColourGradient (glowColour.withAlpha (0.05f), 0.5f * w, 1.1f * h,
                                                     juce::Colours::transparentBlack, 0.5f * w, 0.45f * h, true));
            // At height 700 the centre is at y = 770 and the radius 455, so the glow ends at y =
            // 315.
            g.fillAll();
        }

        image = fresh;
        // The editor compares this count to notice a new picture.
        ++renderCount;
    }
}
