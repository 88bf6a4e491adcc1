/*
 * Draws rounded panels with an optional title, and a header with a logo, a title in two weights
 * and a subtitle. For the header, layoutHeader does the measuring and drawHeader paints from its
 * result, so the title's size and its words' positions come from one calculation. headerLogoPixels
 * gives the size of the logo in device pixels, and areaResample makes an image of a wanted size by
 * averaging areas. The functions keep no state between calls.
 */
#include "gui/Drawing.h"

#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <cmath>
#include <vector>

namespace brivox::neon
{
    namespace
    {
        const juce::Colour headerTop { 0xff2a3441 };
        const juce::Colour headerBottom { 0xff222a35 };

        constexpr float minimumTitleHeight = 14.0f;

        // Measuring and drawing both take the font from here; if their kerning differed, the
        // fitted title would not match the drawn one.
        juce::Font titleFont (float height, bool bold)
        {
            return makeFont (height, bold ? "Demi Bold" : "Ultra Light").withExtraKerningFactor (0.16f);
        }

        float lightWordWidth (const juce::String& word, float height)
        {
            if (word.isEmpty())
                return 0.0f;

            // The 0.35 adds the gap before the bold word, 7 pixels at height 20. An empty word
            // gets no gap, so a title without a light word starts right at the left edge.
            return juce::GlyphArrangement::getStringWidth (titleFont (height, false), word) + 0.35f * height;
        }

        /** For each of count new pixels along one axis of sourceCount old ones: the old pixels it covers and
            the share of the new pixel's width each of them fills (the shares add up to 1). */
        std::vector<std::vector<std::pair<int, double>>> coverage (int sourceCount, int count)
        {
            std::vector<std::vector<std::pair<int, double>>> result ((size_t) count);
            // Needs a count above 0. Five old pixels into two give a step of 2.5: the first new
            // pixel takes old 0 and 1 at 0.4 each and old 2 at 0.2, and the second takes old 2 at
            // 0.2 and old 3 and 4 at 0.4 each.
            const double step = (double) sourceCount / (double) count;

            for (int i = 0; i < count; ++i)
            {
                const double start = i * step;
                const double end = juce::jmin ((i + 1) * step, (double) sourceCount);
                // An old pixel that begins exactly at the end is left out: an end of 3.0 gives
                // last = 2. The jmin keeps the index inside the source.
                const int last = juce::jmin (sourceCount - 1, (int) std::ceil (end) - 1);

                for (int k = juce::jmax (0, (int) std::floor (start)); k <= last; ++k)
                {
                    const double covered = juce::jmin (end, k + 1.0) - juce::jmax (start, (double) k);

                    if (covered > 0.0)
                        result[(size_t) i].emplace_back (k, covered / step);
                }
            }

            return result;
        }
    }

    float panelAlpha (float opacity) noexcept
    {
        // An opacity of 0.95 gives 0.817, while 0.5 would give 0.43 and is raised to 0.45, so no
        // panel gets fainter than that.
        return juce::jlimit (0.45f, 0.9f, opacity * 0.86f);
    }

    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                    float cornerSize, float opacity)
    {
        const auto corner = juce::jmin (8.0f, cornerSize);

        g.setColour (Palette::panel.withAlpha (panelAlpha (opacity)));
        g.fillRoundedRectangle (area, corner);

        g.setColour (Palette::white.withAlpha (0.09f));
        // The half-pixel inset keeps the one-pixel line inside the panel instead of straddling its
        // edge.
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f,
                                juce::jmax (area.getWidth() - 1.0f, 0.0f), juce::jmax (area.getHeight() - 1.0f, 0.0f),
                                corner, 1.0f);

        if (title.isEmpty())
            return;

        g.setFont (makeFont (11.0f, "Demi Bold").withExtraKerningFactor (0.14f));
        g.setColour (Palette::textMuted);
        g.drawText (title.toUpperCase(),
                    juce::Rectangle<int> ((int) area.getX() + 14, (int) area.getY() + 7,
                                          juce::jmax ((int) area.getWidth() - 26, 0), 18),
                    juce::Justification::left, true);
    }

    HeaderLayout layoutHeader (juce::Rectangle<int> area, bool hasLogo, const juce::String& title)
    {
        HeaderLayout layout;
        const auto x = (float) area.getX();
        const auto w = (float) area.getWidth();
        const auto h = (float) area.getHeight();

        layout.left = x + 18.0f;
        layout.right = x + w - 10.0f;

        if (hasLogo)
        {
            layout.logoBox = headerLogoBox (area);
            // The logo's size is worked out as in headerLogoBox, and the two must change together.
            // A header 60 high has a logo of 46, so the text starts at x + 18 + 46 + 14 = x + 78.
            layout.left += juce::jmax (0.0f, juce::jmin (h - 14.0f, 52.0f)) + 14.0f;
        }

        const auto upper = title.toUpperCase();
        const int space = upper.indexOfChar (' ');

        // Only the first space splits, so "one two three" becomes ONE and TWO THREE. With no space
        // (-1) or a leading one (0) the whole title goes into the bold word.
        if (space > 0)
        {
            layout.lightWord = upper.substring (0, space);
            layout.boldWord = upper.substring (space + 1);
        }
        else
        {
            layout.boldWord = upper;
        }

        auto height = juce::jmin (0.4f * h, 27.0f);

        // Shrinks the title a pixel at a time until both words fit. The jmax lands exactly on 14,
        // which ends the loop, and the title keeps that height even if it is still too wide. A
        // header lower than 35 starts below 14 and skips the loop.
        while (height > minimumTitleHeight)
        {
            const auto needed = layout.left + lightWordWidth (layout.lightWord, height)
                              + juce::GlyphArrangement::getStringWidth (titleFont (height, true), layout.boldWord);

            if (needed <= layout.right)
                break;

            height = juce::jmax (minimumTitleHeight, height - 1.0f);
        }

        layout.titleHeight = height;
        layout.lightWordWidth = lightWordWidth (layout.lightWord, height);
        // Negative in a narrow header; drawHeader leaves the subtitle out at 30 or less.
        layout.subtitleWidth = juce::jmin ((int) layout.right - ((int) layout.left + 124), 380);
        return layout;
    }

    juce::Rectangle<int> headerLogoBox (juce::Rectangle<int> area) noexcept
    {
        const auto y = (float) area.getY();
        const auto h = (float) area.getHeight();
        const auto size = juce::jmax (0.0f, juce::jmin (h - 14.0f, 52.0f));
        return { (int) ((float) area.getX() + 18.0f), (int) (y + h / 2.0f - size / 2.0f), (int) size, (int) size };
    }

    juce::Point<int> headerLogoPixels (juce::Rectangle<int> area, int logoWidth, int logoHeight, float pixelScale) noexcept
    {
        const auto box = headerLogoBox (area);

        if (logoWidth <= 0 || logoHeight <= 0)
            return { 1, 1 };

        // Taking the smaller ratio keeps the logo's shape and fits it in the box. A 200 by 100
        // logo in a box of 46 fits at 0.23, and at a scale of 2 takes 92 by 46 pixels. The floor
        // of 1 keeps a very thin logo from rounding to nothing.
        const auto fit = juce::jmin ((float) box.getWidth() / (float) logoWidth, (float) box.getHeight() / (float) logoHeight);
        return { juce::jmax (1, juce::roundToInt ((float) logoWidth * fit * pixelScale)),
                 juce::jmax (1, juce::roundToInt ((float) logoHeight * fit * pixelScale)) };
    }

    // Each new pixel is the mean of the source area it covers. That can be done one axis at a
    // time, because a source pixel's share of the area is its column share times its row share.
    // Averaging premultiplied values keeps the hidden colour of clear pixels out: an opaque white
    // pixel and a clear one average to 127.5 in all four channels, stored as 128. Bad input gives
    // a null image.
    juce::Image areaResample (const juce::Image& source, int width, int height)
    {
        if (! source.isValid() || width <= 0 || height <= 0)
            return {};

        const auto argb = source.convertedToFormat (juce::Image::ARGB);
        const int sourceWidth = argb.getWidth();
        const int sourceHeight = argb.getHeight();
        const auto columns = coverage (sourceWidth, width);
        const auto rows = coverage (sourceHeight, height);

        // Across first, into premultiplied channels a, r, g, b per pixel; then down, into the new image.
        std::vector<double> across ((size_t) width * (size_t) sourceHeight * 4, 0.0);

        {
            const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < sourceHeight; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    // The buffer is already as wide as the new image but still as high as the
                    // source, with four values to a pixel.
                    auto* sum = &across[((size_t) y * (size_t) width + (size_t) x) * 4];

                    for (const auto& [k, share] : columns[(size_t) x])
                    {
                        const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (k, y));
                        sum[0] += share * pixel->getAlpha();
                        sum[1] += share * pixel->getRed();
                        sum[2] += share * pixel->getGreen();
                        sum[3] += share * pixel->getBlue();
                    }
                }
            }
        }

        juce::Image result (juce::Image::ARGB, width, height, true);
        const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                double channel[4] {};

                for (const auto& [k, share] : rows[(size_t) y])
                    for (size_t c = 0; c < 4; ++c)
                        channel[c] += share * across[((size_t) k * (size_t) width + (size_t) x) * 4 + c];

                // Rounding each mean keeps every colour channel at or below alpha, as premultiplied pixels must be.
                auto byte = [&channel] (size_t c) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (channel[c])); };
                reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))->setARGB (byte (0), byte (1), byte (2), byte (3));
            }
        }

        return result;
    }

    void drawHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& logo,
                     const juce::String& title, const juce::String& subtitle)
    {
        const auto y = (float) area.getY();
        const auto h = (float) area.getHeight();
        const auto layout = layoutHeader (area, logo.isValid(), title);

        g.setGradientFill (juce::ColourGradient (headerTop, 0.0f, y, headerBottom, 0.0f, y + h, false));
        g.fillRect (area);
        g.setColour (Palette::white.withAlpha (0.12f));
        g.fillRect (area.getX(), area.getBottom() - 1, area.getWidth(), 1);

        if (logo.isValid() && ! layout.logoBox.isEmpty())
        {
            // Images are drawn at the current opacity, which the thin line above has left at 0.12.
            g.setOpacity (1.0f);
            g.drawImageWithin (logo, layout.logoBox.getX(), layout.logoBox.getY(),
                               layout.logoBox.getWidth(), layout.logoBox.getHeight(), juce::RectanglePlacement::centred);
        }

        const juce::Rectangle<float> band (layout.left, y + 0.1f * h, 600.0f, 0.5f * h);
        g.setColour (Palette::text);

        if (layout.lightWord.isNotEmpty())
        {
            g.setFont (titleFont (layout.titleHeight, false));
            g.drawText (layout.lightWord, band, juce::Justification::centredLeft, true);
        }

        g.setFont (titleFont (layout.titleHeight, true));
        // The band moves past the light word and its gap but keeps its height, so both words are
        // centred on the same line.
        g.drawText (layout.boldWord, band.withX (layout.left + layout.lightWordWidth), juce::Justification::centredLeft, true);

        const int lineY = (int) (y + 0.64f * h);
        g.setFont (makeFont (10.5f, "Demi Bold").withExtraKerningFactor (0.16f));
        g.setColour (Palette::textMuted);
        g.drawText ("QUENLOFT", juce::Rectangle<int> ((int) layout.left + 1, lineY, 120, 14), juce::Justification::left, false);

        // The subtitle starts 124 pixels from the left, the figure layoutHeader subtracted for its
        // width, so the two have to agree. The small text before it has a box that ends 3 pixels
        // short of that.
        if (subtitle.isNotEmpty() && layout.subtitleWidth > 30)
        {
            g.setFont (makeFont (11.5f, "Regular"));
            g.setColour (Palette::textMuted.withAlpha (0.9f));
            g.drawText (subtitle, juce::Rectangle<int> ((int) layout.left + 124, lineY, layout.subtitleWidth, 14),
                        juce::Justification::left, true);
        }
    }
}
