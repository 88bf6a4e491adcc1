/*
 * Tests the backdrop cache through its render counter, which shows whether a request was drawn
 * anew or served from the cache, and through the size and pixel colours of the image it returns.
 */
#include "gui/BackdropCache.h"
#include "gui/Palette.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

TEST (BackdropCacheTest, RendersOncePerSizeAndGlow)
{
    neon::BackdropCache cache;
    EXPECT_EQ (cache.getRenderCount(), 0);

    const auto& first = cache.getImage (940, 700, neon::Palette::orange);
    EXPECT_EQ (first.getWidth(), 940);
    EXPECT_EQ (first.getHeight(), 700);
    EXPECT_EQ (first.getFormat(), juce::Image::RGB);

    cache.getImage (940, 700, neon::Palette::orange);
    EXPECT_EQ (cache.getRenderCount(), 1);

    // Same size with another glow colour, so the colour has to be part of what the cache compares.
    cache.getImage (940, 700, neon::Palette::teal);
    EXPECT_EQ (cache.getRenderCount(), 2);

    cache.getImage (600, 400, neon::Palette::teal);
    EXPECT_EQ (cache.getRenderCount(), 3);
    // Repeating the latest request must return the stored image, so the count stays at 3.
    EXPECT_EQ (cache.getImage (600, 400, neon::Palette::teal).getWidth(), 600);
    EXPECT_EQ (cache.getRenderCount(), 3);
}

TEST (BackdropCacheTest, EmptySizeGivesOnePixel)
{
    neon::BackdropCache cache;
    const auto& image = cache.getImage (0, 0, neon::Palette::orange);
    EXPECT_EQ (image.getWidth(), 1);
    EXPECT_EQ (image.getHeight(), 1);

    cache.getImage (0, 0, neon::Palette::orange);
    // A negative width ends up as the same one-pixel image as 0 by 0, so three requests cost one
    // render.
    cache.getImage (-5, 0, neon::Palette::orange);
    EXPECT_EQ (cache.getRenderCount(), 1);
}

TEST (BackdropCacheTest, GradientRunsFromTopToBackground)
{
    neon::BackdropCache cache;
    const auto image = cache.getImage (940, 700, neon::Palette::orange);
    guitest::savePng (image, "backdrop");

    // The corners lie outside both radial lights (the upper one reaches 564 px from (282, 105), the glow
    // 455 px from (470, 770)), so they show the plain vertical gradient.
    EXPECT_LE (guitest::distance (image.getPixelAt (939, 0), neon::Palette::backgroundTop), 2);
    // Row 350 of 700 is halfway down, hence the even mix of the two colours; the point is about
    // 701 px from the upper light and 629 px from the glow, beyond both radii.
    EXPECT_LE (guitest::distance (image.getPixelAt (939, 350), neon::Palette::backgroundTop.interpolatedWith (neon::Palette::background, 0.5f)), 2);

    // The upper light brightens its centre above the plain gradient there.
    const auto plain = neon::Palette::backgroundTop.interpolatedWith (neon::Palette::background, 105.0f / 700.0f);
    // The plain colour is taken at the light's own row, 105 / 700 = 0.15 of the way down, so the
    // gradient itself cannot account for the difference.
    EXPECT_GT (image.getPixelAt (282, 105).getBrightness(), plain.getBrightness());
}
