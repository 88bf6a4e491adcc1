#include "gui/Drawing.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace brivox;

TEST (DrawingTest, PanelAlphaMapping)
{
    const std::pair<float, float> cases[] { { 1.0f, 0.86f }, { 0.72f, 0.6192f }, { 0.2f, 0.45f }, { 0.0f, 0.45f }, { 2.0f, 0.9f } };

    for (const auto& [opacity, alpha] : cases)
        EXPECT_FLOAT_EQ (neon::panelAlpha (opacity), alpha) << opacity;

    // Painted over black, the fill is the panel colour times its alpha byte: opacity 1 gives round (0.86 x 255) = 219.
    for (const auto& [opacity, alphaByte] : { std::pair<float, int> { 1.0f, 219 }, { 0.2f, 115 } })
    {
        const auto image = guitest::draw (100, 60, neon::Palette::black, [opacity = opacity] (juce::Graphics& g)
        {
            neon::drawPanel (g, { 0.0f, 0.0f, 100.0f, 60.0f }, {}, 9.0f, opacity);
        });

        const auto expected = neon::Palette::black.overlaidWith (neon::Palette::panel.withAlpha ((juce::uint8) alphaByte));
        EXPECT_LE (guitest::distance (image.getPixelAt (50, 40), expected), 1) << opacity;
    }
}

TEST (DrawingTest, PanelTitleIsOptional)
{
    auto panel = [] (const juce::String& title)
    {
        return guitest::draw (200, 60, neon::Palette::black, [&title] (juce::Graphics& g)
        {
            neon::drawPanel (g, { 0.0f, 0.0f, 200.0f, 60.0f }, title, 9.0f, 0.72f);
        });
    };

    const auto untitled = panel ({});
    const auto titled = panel ("Your say");
    const juce::Rectangle<int> titleBox (14, 7, 174, 18);

    EXPECT_EQ (guitest::countDifferent (untitled, titleBox, untitled.getPixelAt (100, 40), 0), 0);
    EXPECT_GT (guitest::countNear (titled, titleBox, neon::Palette::textMuted, 40), 5);
}

TEST (DrawingTest, HeaderTitleShrinksToFourteenAndNoFurther)
{
    const auto wide = neon::layoutHeader ({ 0, 0, 940, 70 }, true, "Brivox");
    EXPECT_FLOAT_EQ (wide.titleHeight, 27.0f);       // 0.4 x 70 = 28, held to 27
    EXPECT_FLOAT_EQ (wide.left, 18.0f + 52.0f + 14.0f);
    EXPECT_EQ (wide.logoBox, juce::Rectangle<int> (18, 9, 52, 52));

    const auto narrow = neon::layoutHeader ({ 0, 0, 120, 70 }, true, "Brivox");
    EXPECT_FLOAT_EQ (narrow.titleHeight, 14.0f);

    // In between, the height is the first whole step down from 27 at which the title fits.
    for (int width = 140; width <= 400; width += 20)
    {
        const auto layout = neon::layoutHeader ({ 0, 0, width, 70 }, false, "Quenloft Brivox");
        const auto fits = [&] (float height)
        {
            const auto light = neon::makeFont (height, "Ultra Light").withExtraKerningFactor (0.16f);
            const auto bold = neon::makeFont (height, "Demi Bold").withExtraKerningFactor (0.16f);
            return 18.0f + juce::GlyphArrangement::getStringWidth (light, "QUENLOFT") + 0.35f * height
                 + juce::GlyphArrangement::getStringWidth (bold, "BRIVOX") <= (float) width - 10.0f;
        };

        EXPECT_GE (layout.titleHeight, 14.0f);
        EXPECT_LE (layout.titleHeight, 27.0f);
        EXPECT_EQ (layout.titleHeight, std::floor (layout.titleHeight));

        if (layout.titleHeight > 14.0f)
            EXPECT_TRUE (fits (layout.titleHeight)) << width;

        if (layout.titleHeight < 27.0f)
            EXPECT_FALSE (fits (layout.titleHeight + 1.0f)) << width;
    }
}

TEST (DrawingTest, HeaderTitleSplitsAtItsFirstSpace)
{
    const auto oneWord = neon::layoutHeader ({ 0, 0, 940, 70 }, false, "Brivox");
    EXPECT_TRUE (oneWord.lightWord.isEmpty());
    EXPECT_EQ (oneWord.boldWord, "BRIVOX");
    EXPECT_FLOAT_EQ (oneWord.lightWordWidth, 0.0f);

    const auto twoWords = neon::layoutHeader ({ 0, 0, 940, 70 }, false, "Quenloft Brivox dice");
    EXPECT_EQ (twoWords.lightWord, "QUENLOFT");
    EXPECT_EQ (twoWords.boldWord, "BRIVOX DICE");
    EXPECT_GT (twoWords.lightWordWidth, 0.35f * twoWords.titleHeight);

    const auto leadingSpace = neon::layoutHeader ({ 0, 0, 940, 70 }, false, " brivox");
    EXPECT_TRUE (leadingSpace.lightWord.isEmpty());
    EXPECT_EQ (leadingSpace.boldWord, " BRIVOX");
}

TEST (DrawingTest, HeaderLeavesOutASubtitleWithoutRoom)
{
    // Without a logo the subtitle box starts at 18 + 124 = 142 and ends at W - 10, at most 380 wide.
    EXPECT_EQ (neon::layoutHeader ({ 0, 0, 940, 70 }, false, "Brivox").subtitleWidth, 380);
    EXPECT_EQ (neon::layoutHeader ({ 0, 0, 182, 70 }, false, "Brivox").subtitleWidth, 30);
    EXPECT_EQ (neon::layoutHeader ({ 0, 0, 183, 70 }, false, "Brivox").subtitleWidth, 31);

    auto header = [] (int width, const juce::String& subtitle)
    {
        return guitest::draw (width, 70, neon::Palette::black, [&] (juce::Graphics& g)
        {
            neon::drawHeader (g, { 0, 0, width, 70 }, {}, "Brivox", subtitle);
        });
    };

    const juce::Rectangle<int> subtitleBox (142, 44, 40, 14);
    EXPECT_EQ (guitest::countChanged (header (182, "free dice effect"), header (182, {}), subtitleBox, 0), 0);
    EXPECT_GT (guitest::countChanged (header (400, "free dice effect"), header (400, {}), subtitleBox, 8), 5);
}

TEST (DrawingTest, HeaderDrawsLogoBandAndText)
{
    juce::Image logo (juce::Image::ARGB, 320, 310, true);
    logo.clear (logo.getBounds(), neon::Palette::teal);

    const auto image = guitest::draw (940, 70, neon::Palette::black, [&] (juce::Graphics& g)
    {
        neon::drawHeader (g, { 0, 0, 940, 70 }, logo, "Brivox", "free dice effect   v2.0.1");
    });
    guitest::savePng (image, "header");

    // The 320 x 310 logo is fitted into the 52 x 52 square at (18, 9), centred: 52 wide, 50.4 high.
    EXPECT_LE (guitest::distance (image.getPixelAt (44, 35), neon::Palette::teal), 1);
    EXPECT_LE (guitest::distance (image.getPixelAt (5, 35), juce::Colour (0xff2a3441).interpolatedWith (juce::Colour (0xff222a35), 35.5f / 70.0f)), 2);
    EXPECT_LE (guitest::distance (image.getPixelAt (500, 69), juce::Colour (0xff222a35).overlaidWith (neon::Palette::white.withAlpha (0.12f))), 2);

    // Title in the text colour in its band; the maker line and the subtitle in muted text.
    EXPECT_GT (guitest::countNear (image, { 84, 7, 200, 35 }, neon::Palette::text, 30), 20);
    EXPECT_GT (guitest::countNear (image, { 85, 44, 120, 14 }, neon::Palette::textMuted, 40), 5);
    EXPECT_GT (guitest::countNear (image, { 208, 44, 380, 14 }, neon::Palette::textMuted, 50), 5);
}

TEST (DrawingTest, AreaResampleAveragesWhatEachPixelCovers)
{
    // A 6 x 2 source of columns with alpha 0, 60, 120, 180, 240, 255 (white, premultiplied: each channel equals
    // alpha), the top row and the bottom row alike.
    const int alphas[] { 0, 60, 120, 180, 240, 255 };
    juce::Image source (juce::Image::ARGB, 6, 2, true);

    {
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
            {
                const auto a = (juce::uint8) alphas[x];
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setARGB (a, a, a, a);
            }
    }

    // Each new pixel is the mean over its footprint: to 3 wide, pairs of columns; to 4 wide, 1.5 columns each,
    // so the second takes half of column 1, all of column 2; to 1 x 1, the mean of all six.
    struct Case { int width, height; std::vector<double> expected; };
    const Case cases[] {
        { 3, 1, { 30.0, 150.0, 247.5 } },
        { 4, 2, { (0 + 0.5 * 60) / 1.5, (0.5 * 60 + 120) / 1.5, (180 + 0.5 * 240) / 1.5, (0.5 * 240 + 255) / 1.5 } },
        { 1, 1, { (0 + 60 + 120 + 180 + 240 + 255) / 6.0 } },
        { 6, 2, { 0, 60, 120, 180, 240, 255 } },
    };

    for (const auto& c : cases)
    {
        const auto result = neon::areaResample (source, c.width, c.height);
        ASSERT_EQ (result.getWidth(), c.width);
        ASSERT_EQ (result.getHeight(), c.height);
        const juce::Image::BitmapData data (result, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
                const auto expected = (int) std::lround (c.expected[(size_t) x]);
                EXPECT_EQ (pixel->getAlpha(), expected) << c.width << " x " << c.height << " at " << x << ", " << y;
                EXPECT_EQ (pixel->getRed(), expected) << c.width << " x " << c.height << " at " << x << ", " << y;
            }
        }
    }

    // A picture that is not one to begin with, or no pixels at all, gives no picture.
    EXPECT_FALSE (neon::areaResample ({}, 4, 4).isValid());
    EXPECT_FALSE (neon::areaResample (source, 0, 1).isValid());
}

TEST (DrawingTest, HeaderLogoPixelsFitTheSquare)
{
    // A 70 high band has the 52 x 52 square at (18, 9): 320 x 310 fits as 52 x 50.4, so 52 x 50; twice that
    // on a display of scale 2; a header of 20 has a square of 6.
    EXPECT_EQ (neon::headerLogoBox ({ 0, 0, 940, 70 }), juce::Rectangle<int> (18, 9, 52, 52));
    EXPECT_EQ (neon::headerLogoPixels ({ 0, 0, 940, 70 }, 320, 310, 1.0f), juce::Point<int> (52, 50));
    EXPECT_EQ (neon::headerLogoPixels ({ 0, 0, 940, 70 }, 320, 310, 2.0f), juce::Point<int> (104, 101));
    EXPECT_EQ (neon::headerLogoPixels ({ 0, 0, 940, 20 }, 310, 320, 1.0f), juce::Point<int> (6, 6));
    EXPECT_EQ (neon::headerLogoBox ({ 0, 0, 940, 10 }).getWidth(), 0);
}

namespace
{
    /** Gives every pixel a random colour and alpha (premultiplied where the image has alpha). */
    void fillWithRandomPixels (juce::Image& image, juce::Random& random)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));
    }
}

// The editor's cached picture has no alpha and the window it is drawn into has: each pixel drawn must simply
// replace the one beneath, whatever that held (the renderer sets these pixels rather than blending them).
TEST (DrawingTest, AnImageWithoutAlphaReplacesThePixelsBeneath)
{
    juce::Random random (20261221);

    // Rows of every length up to a few pixels past a multiple of four, and a long one.
    for (const int sourceWidth : { 5, 6, 7, 8, 9, 10, 11, 12, 61 })
    {
        juce::Image source (juce::Image::RGB, sourceWidth, 23, false);
        juce::Image target (juce::Image::ARGB, 80, 40, false);

        fillWithRandomPixels (source, random);
        fillWithRandomPixels (target, random);

        const auto before = target.createCopy();

        {
            juce::Graphics g (target);
            g.reduceClipRegion (juce::Rectangle<int> (0, 0, 80, 40).withTrimmedLeft (9));   // a clip edge across the image
            g.drawImageAt (source, 5, 11);
        }

        const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData now (target, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData old (before, juce::Image::BitmapData::readOnly);
        int wrong = 0;

        for (int y = 0; y < target.getHeight(); ++y)
        {
            for (int x = 0; x < target.getWidth(); ++x)
            {
                const bool covered = x >= 9 && x < 5 + sourceWidth && y >= 11 && y < 11 + 23;
                const auto expected = covered ? src.getPixelColour (x - 5, y - 11) : old.getPixelColour (x, y);
                const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (now.getPixelPointer (x, y));
                const auto* oldPixel = reinterpret_cast<const juce::PixelARGB*> (old.getPixelPointer (x, y));

                const bool right = covered ? (pixel->getAlpha() == 0xff && pixel->getRed() == expected.getRed()
                                              && pixel->getGreen() == expected.getGreen() && pixel->getBlue() == expected.getBlue())
                                           : pixel->getNativeARGB() == oldPixel->getNativeARGB();
                wrong += right ? 0 : 1;
            }
        }

        EXPECT_EQ (wrong, 0) << "source width " << sourceWidth;
    }
}

// A translucent colour, a vertical gradient (one colour along each row) and an image with alpha, drawn over an
// image with alpha where they cover whole pixels, must change each pixel beneath exactly as blending that one
// pixel does (the renderer blends runs of them several pixels at a time, and stores or skips runs of opaque or
// clear pixels of an image: the last fill has runs of opaque, clear and translucent pixels).
TEST (DrawingTest, TranslucentRunsBlendEachPixelAsOnItsOwn)
{
    enum class Fill { colour, gradient, image, patchyImage };
    juce::Random random (20261222);
    const auto randomColour = [&random] { return juce::Colour ((juce::uint32) random.nextInt()); };
    constexpr int height = 24;
    constexpr int left = 3;

    for (const auto fill : { Fill::colour, Fill::gradient, Fill::image, Fill::patchyImage })
    {
        // Runs of every length up to a few pixels past a multiple of four, and longer ones around sixteen.
        for (const int width : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 33, 61 })
        {
            juce::Image target (juce::Image::ARGB, 80, height, false);
            juce::Image source (juce::Image::ARGB, width, height, true);

            fillWithRandomPixels (target, random);
            fillWithRandomPixels (source, random);

            if (fill == Fill::patchyImage)
            {
                for (int y = 0; y < height; ++y)
                {
                    for (int x = 0; x < width;)
                    {
                        const int kind = random.nextInt (3);

                        // Short runs in even rows; in odd ones runs long enough to fill whole blocks of sixteen.
                        for (int end = juce::jmin (width, x + 1 + random.nextInt (y % 2 == 0 ? 9 : 48)); x < end; ++x)
                            if (kind < 2)
                                source.setPixelAt (x, y, kind == 0 ? randomColour().withAlpha ((juce::uint8) 255) : juce::Colour());
                    }
                }
            }

            const auto colour = randomColour();
            const juce::ColourGradient gradient (randomColour(), 0.0f, 2.0f, randomColour(), 0.0f, (float) height - 3.0f, false);

            // Each row's colour of the gradient, as a one-pixel column of it over nothing shows it.
            juce::Image rowColours (juce::Image::ARGB, 1, height, true);

            {
                juce::Graphics column (rowColours);
                column.setGradientFill (gradient);
                column.fillRect (0, 0, 1, height);
            }

            const auto before = target.createCopy();

            {
                juce::Graphics g (target);

                if (fill == Fill::image || fill == Fill::patchyImage)
                {
                    g.drawImageAt (source, left, 0);
                }
                else
                {
                    if (fill == Fill::colour)
                        g.setColour (colour);
                    else
                        g.setGradientFill (gradient);

                    g.fillRect (left, 0, width, height);
                }
            }

            const juce::Image::BitmapData now (target, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData old (before, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData rows (rowColours, juce::Image::BitmapData::readOnly);
            int wrong = 0;

            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < target.getWidth(); ++x)
                {
                    auto expected = *reinterpret_cast<const juce::PixelARGB*> (old.getPixelPointer (x, y));

                    if (x >= left && x < left + width)
                    {
                        const auto over = fill == Fill::colour ? colour.getPixelARGB()
                                        : *reinterpret_cast<const juce::PixelARGB*> (fill != Fill::gradient ? src.getPixelPointer (x - left, y)
                                                                                                        : rows.getPixelPointer (0, y));
                        expected.blend (over);
                    }

                    const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (now.getPixelPointer (x, y));
                    wrong += pixel->getNativeARGB() == expected.getNativeARGB() ? 0 : 1;
                }
            }

            EXPECT_EQ (wrong, 0) << "fill " << (int) fill << ", run of " << width;
        }
    }
}

// A window repaints a list of areas: an image drawn through such a clip must change the pixels inside the
// areas (touching or overlapping ones once each) exactly as drawing it pixel by pixel does, and nothing outside;
// drawn translucent, exactly as through the same areas given as a shape.
TEST (DrawingTest, AnImageDrawnThroughAListOfAreasChangesOnlyThem)
{
    juce::Random random (20261223);
    juce::RectangleList<int> apart, overlapping;

    for (auto* areas : { &apart, &overlapping })
    {
        areas->addWithoutMerging ({ 3, 2, 20, 9 });
        areas->addWithoutMerging ({ 45, 6, 7, 12 });
        areas->addWithoutMerging ({ 60, 25, 40, 10 });   // reaches past the image
    }

    apart.addWithoutMerging ({ 23, 6, 22, 12 });         // touches the first and the second
    overlapping.addWithoutMerging ({ 15, 6, 30, 12 });   // overlaps the first

    struct Case
    {
        const juce::RectangleList<int>* areas;
        juce::Image::PixelFormat format;
        float opacity;
    };

    for (const auto& [areas, format, opacity] : { Case { &apart, juce::Image::ARGB, 1.0f }, Case { &apart, juce::Image::RGB, 1.0f },
                                                  Case { &apart, juce::Image::ARGB, 0.5f }, Case { &apart, juce::Image::RGB, 0.5f },
                                                  Case { &overlapping, juce::Image::ARGB, 1.0f }, Case { &overlapping, juce::Image::RGB, 1.0f },
                                                  Case { &overlapping, juce::Image::ARGB, 0.5f } })
    {
        juce::Image source (format, 70, 30, false);
        juce::Image target (juce::Image::ARGB, 90, 40, false);

        fillWithRandomPixels (source, random);
        fillWithRandomPixels (target, random);

        const auto before = target.createCopy();
        constexpr int left = 4, top = 1;

        {
            juce::Graphics g (target);
            g.reduceClipRegion (*areas);
            g.setOpacity (opacity);
            g.drawImageAt (source, left, top);
        }

        // Translucent, as through a clip of any other shape: the same areas as a path.
        auto reference = before.createCopy();

        if (opacity < 1.0f)
        {
            juce::Path shape;

            for (const auto& area : *areas)
                shape.addRectangle (area);

            juce::Graphics g (reference);
            g.reduceClipRegion (shape);
            g.setOpacity (opacity);
            g.drawImageAt (source, left, top);
        }

        const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData now (target, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData old (reference, juce::Image::BitmapData::readOnly);
        int wrong = 0;

        for (int y = 0; y < target.getHeight(); ++y)
        {
            for (int x = 0; x < target.getWidth(); ++x)
            {
                auto expected = *reinterpret_cast<const juce::PixelARGB*> (old.getPixelPointer (x, y));

                if (opacity >= 1.0f && areas->containsPoint ({ x, y }) && source.getBounds().contains (x - left, y - top))
                {
                    const auto* from = src.getPixelPointer (x - left, y - top);

                    if (format == juce::Image::ARGB)
                        expected.blend (*reinterpret_cast<const juce::PixelARGB*> (from));
                    else
                        expected.set (*reinterpret_cast<const juce::PixelRGB*> (from));
                }

                wrong += reinterpret_cast<const juce::PixelARGB*> (now.getPixelPointer (x, y))->getNativeARGB() == expected.getNativeARGB() ? 0 : 1;
            }
        }

        EXPECT_EQ (wrong, 0) << (format == juce::Image::ARGB ? "ARGB" : "RGB") << " at opacity " << opacity
                             << (areas == &apart ? ", areas apart" : ", areas overlapping");
    }
}
