#include "gui/EnvelopeRasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define BRIVOX_ENVELOPE_SSE2 1
 #include <emmintrin.h>
#endif

namespace brivox
{
    namespace
    {
        /** The spans of one envelope line (see EnvelopeRasteriser::addSpans), each handed to add as its x, y,
            width and height, empty ones too. */
        template <typename Add>
        void forEachWaveSpan (float areaX, const std::vector<float>& ys, float thickness, Add&& add)
        {
            // A stroke of a step from one column to the next is a band of this half thickness, cut square at both
            // points. Inside the step's own column it runs from one point to the other and reaches past each by
            // half / length (all of the half thickness when flat, almost nothing when steep). Sideways it spills
            // into the neighbouring columns, most when steep: a triangle at each point, depth half x rise / length,
            // height half x length towards the other point; a rectangle of that depth and half that height holds
            // the same ink. Filled, the spans look like the stroked line at a small part of the cost.
            const auto half = 0.5f * thickness;

            for (size_t column = 0; column + 1 < ys.size(); ++column)
            {
                const auto x = areaX + (float) column;
                const auto from = ys[column];
                const auto to = ys[column + 1];
                const auto rise = std::abs (to - from);
                const auto length = std::sqrt (1.0f + rise * rise);
                const auto past = half / length;
                add (x, juce::jmin (from, to) - past, 1.0f, rise + 2.0f * past);

                const auto depth = half * rise / length;

                if (depth < 1.0f / 64.0f)
                    continue;

                const auto spill = 0.5f * half * length;
                const auto down = to > from;
                add (x - depth, down ? from : from - spill, depth, spill);
                add (x + 1.0f, down ? to - spill : to, depth, spill);
            }
        }

        static_assert (sizeof (juce::PixelARGB) == sizeof (juce::uint32));

        /** floor and ceil to int of a value well inside int's range, without the library's rounding calls. */
        inline int floorToInt (float value) noexcept
        {
            const int truncated = (int) value;
            return truncated - (value < (float) truncated ? 1 : 0);
        }

        inline int ceilToInt (float value) noexcept
        {
            const int truncated = (int) value;
            return truncated + (value > (float) truncated ? 1 : 0);
        }

        /** A span's edges in the layer's pixels, ((edge - origin) * scale), and the pixels it reaches: from
            the floor of its left and top edges (at least 0) to the ceiling of its right and bottom edges (at
            most the layer's width and height). Where the processor has SSE2, all four at once with the same
            bits (the edges well inside int's range, as a layer's are). */
        template <typename Span>
        void placeSpan (Span& placed, float x, float y, float w, float h,
                       juce::Point<float> origin, float scale, int width, int height) noexcept
        {
            static_assert (offsetof (Span, right) == offsetof (Span, left) + sizeof (float)
                            && offsetof (Span, top) == offsetof (Span, left) + 2 * sizeof (float)
                            && offsetof (Span, bottom) == offsetof (Span, left) + 3 * sizeof (float)
                            && offsetof (Span, endX) == offsetof (Span, firstX) + sizeof (int)
                            && offsetof (Span, firstY) == offsetof (Span, firstX) + 2 * sizeof (int)
                            && offsetof (Span, endY) == offsetof (Span, firstX) + 3 * sizeof (int),
                           "the edges and the pixels they reach are expected in this order, each four in a row");

           #if BRIVOX_ENVELOPE_SSE2
            // Lanes from the lowest: left, right, top, bottom.
            const auto edges = _mm_mul_ps (_mm_sub_ps (_mm_setr_ps (x, x + w, y, y + h), _mm_setr_ps (origin.x, origin.x, origin.y, origin.y)),
                                           _mm_set1_ps (scale));
            _mm_storeu_ps (&placed.left, edges);

            // Truncated, then one down where that went up (left, top) or one up where it went down (right, bottom).
            const auto truncated = _mm_cvttps_epi32 (edges);
            const auto back = _mm_cvtepi32_ps (truncated);
            const auto startLanes = _mm_setr_epi32 (-1, 0, -1, 0);
            const auto wentUp = _mm_and_si128 (_mm_castps_si128 (_mm_cmplt_ps (edges, back)), startLanes);
            const auto wentDown = _mm_andnot_si128 (startLanes, _mm_castps_si128 (_mm_cmpgt_ps (edges, back)));
            auto reached = _mm_sub_epi32 (_mm_add_epi32 (truncated, wentUp), wentDown);

            // At least 0 (the starts), at most the width and height (the ends); the other lanes as they are.
            const auto lowest = _mm_setr_epi32 (0, std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::min());
            const auto highest = _mm_setr_epi32 (std::numeric_limits<int>::max(), width, std::numeric_limits<int>::max(), height);
            const auto below = _mm_cmpgt_epi32 (lowest, reached);
            reached = _mm_or_si128 (_mm_and_si128 (below, lowest), _mm_andnot_si128 (below, reached));
            const auto above = _mm_cmpgt_epi32 (reached, highest);
            reached = _mm_or_si128 (_mm_and_si128 (above, highest), _mm_andnot_si128 (above, reached));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (&placed.firstX), reached);
           #else
            placed.left = (x - origin.x) * scale;
            placed.right = ((x + w) - origin.x) * scale;
            placed.top = (y - origin.y) * scale;
            placed.bottom = ((y + h) - origin.y) * scale;
            placed.firstX = juce::jmax (0, floorToInt (placed.left));
            placed.endX = juce::jmin (width, ceilToInt (placed.right));
            placed.firstY = juce::jmax (0, floorToInt (placed.top));
            placed.endY = juce::jmin (height, ceilToInt (placed.bottom));
           #endif
        }

        /** Lays one line over a run of premultiplied pixels: each pixel's coverage picks the ink of its level,
            which is blended over the pixel as juce::PixelARGB::blend does, and is then cleared for the next
            line. The ink at a level is the opaque ink blended over nothing at that level, each component
            (component * level) >> 8 (inkAtLevel holds them). Where the processor has SSE2, four pixels at a
            time with the same bits: the ink's components worked out in 16-bit lanes, and each component of
            the pixel becomes min (255, ink + ((pixel * (256 - inkAlpha)) >> 8)), which 16-bit lanes hold
            without loss. */
        void layInk (float* amounts, juce::PixelARGB* pixels, int count, float lineAlpha,
                     const std::array<juce::PixelARGB, 256>& inkAtLevel, juce::PixelARGB opaqueInk) noexcept
        {
            int i = 0;

           #if BRIVOX_ENVELOPE_SSE2
            static_assert ((int) juce::PixelARGB::indexA == 3, "the alpha byte is expected in the top of each word");
            const auto one = _mm_set1_ps (1.0f);
            const auto alpha = _mm_set1_ps (lineAlpha);
            const auto half = _mm_set1_ps (0.5f);
            const auto zero = _mm_setzero_si128();
            const auto full = _mm_set1_epi16 (0x100);
            const auto inkComponents = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) opaqueInk.getNativeARGB()), zero);   // two pixels' worth

            for (; i + 4 <= count; i += 4)
            {
                // min (amount, 1) as jmin (1.0f, amount) takes it, then rounded to a level as below.
                const auto levels = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_min_ps (_mm_loadu_ps (amounts + i), one), alpha), half));
                _mm_storeu_ps (amounts + i, _mm_setzero_ps());

                // Each pixel's level over the four 16-bit lanes of its components, two pixels to a register; the
                // ink's components (component * level) >> 8 (at most 255 * 255, which a 16-bit lane holds).
                const auto levelShorts = _mm_packs_epi32 (levels, levels);
                const auto levelPairs = _mm_unpacklo_epi16 (levelShorts, levelShorts);
                const auto inkLo = _mm_srli_epi16 (_mm_mullo_epi16 (inkComponents, _mm_unpacklo_epi32 (levelPairs, levelPairs)), 8);
                const auto inkHi = _mm_srli_epi16 (_mm_mullo_epi16 (inkComponents, _mm_unpackhi_epi32 (levelPairs, levelPairs)), 8);

                // 256 - the ink's alpha (the fourth lane of each pixel), spread over its four lanes.
                const auto spreadAlpha = [] (__m128i lanes) { return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (lanes, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3)); };
                const auto keptLo = _mm_sub_epi16 (full, spreadAlpha (inkLo));
                const auto keptHi = _mm_sub_epi16 (full, spreadAlpha (inkHi));

                auto* p = reinterpret_cast<__m128i*> (pixels + i);
                const auto d = _mm_loadu_si128 (p);
                const auto lo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keptLo), 8);
                const auto hi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keptHi), 8);
                _mm_storeu_si128 (p, _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), _mm_packus_epi16 (inkLo, inkHi)));
            }
           #endif

            for (; i < count; ++i)
            {
                const auto level = (juce::uint32) (juce::jmin (1.0f, amounts[i]) * lineAlpha + 0.5f);
                amounts[i] = 0.0f;
                pixels[i].blend (inkAtLevel[level]);   // over an empty pixel, the ink itself; level 0 changes nothing
            }
        }
    }

    void EnvelopeRasteriser::addSpans (juce::Rectangle<float> area, const std::vector<float>& ys, float thickness,
                                       juce::RectangleList<float>& spans)
    {
        forEachWaveSpan (area.getX(), ys, thickness, [&spans] (float x, float y, float w, float h)
        {
            spans.addWithoutMerging ({ x, y, w, h });
        });
    }

    void EnvelopeRasteriser::draw (juce::Graphics& g, juce::Rectangle<float> area, const Columns& columns,
                                   const std::array<Line, 2>& lines)
    {
        // The layer has the display's pixels over the wave area and a margin for the lines' edges.
        const auto contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto scale = contextScale > 0.0f ? contextScale : 1.0f;
        const auto layerBounds = area.getSmallestIntegerContainer().expanded (3);
        fitLayer (juce::jmax (1, (int) std::ceil ((float) layerBounds.getWidth() * scale)),
                  juce::jmax (1, (int) std::ceil ((float) layerBounds.getHeight() * scale)));

        const auto origin = layerBounds.getPosition().toFloat();

        // The layer already shows the lines if they, the area and the scale are the ones it was filled from
        // (a stopped host, or a window repainted for another reason).
        const bool layerShowsThem = layerColumns == columns && layerArea == area
                                 && juce::exactlyEqual (layerScale, scale) && layerFilled;

        if (! layerShowsThem)
            fill (area, columns, lines, origin, scale);

        drawLayer (g, layerBounds, origin, scale);
    }

    void EnvelopeRasteriser::fitLayer (int width, int height)
    {
        if (layer.getWidth() == width && layer.getHeight() == height)
            return;

        layer = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        layerFilled = false;
        coverage.assign ((size_t) height, 0.0f);
        columnPixels.assign ((size_t) height, juce::PixelARGB (0, 0, 0, 0));
        columnSpanStart.assign ((size_t) width + 1, 0);
        nextColumnSpan.assign ((size_t) width, 0);
    }

    void EnvelopeRasteriser::fill (juce::Rectangle<float> area, const Columns& columns, const std::array<Line, 2>& lines,
                                   juce::Point<float> origin, float scale)
    {
        {   // the pixels are written while no drawing reads the layer
            juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);

            // Only the rows the last lines inked hold anything; a new layer is clear.
            const auto lastRows = layerFilled ? layerInkRows.getIntersectionWith ({ 0, layer.getHeight() }) : juce::Range<int>();

            for (int y = lastRows.getStart(); y < lastRows.getEnd(); ++y)
                std::memset (pixels.getLinePointer (y), 0, (size_t) (layer.getWidth() * pixels.pixelStride));

            layerInkRows = {};

            placeSpans (area, columns, lines, origin, scale);
            listSpansByColumn();
            layColumns (pixels);
        }

        layerColumns = columns;
        layerArea = area;
        layerScale = scale;
        layerFilled = true;
    }

    void EnvelopeRasteriser::placeSpans (juce::Rectangle<float> area, const Columns& columns, const std::array<Line, 2>& lines,
                                         juce::Point<float> origin, float scale)
    {
        const int width = layer.getWidth();
        const int height = layer.getHeight();
        layerSpans.clear();
        std::fill (columnSpanStart.begin(), columnSpanStart.end(), 0);

        for (size_t lineIndex = 0; lineIndex < 4; ++lineIndex)
        {
            const auto& line = lines[lineIndex / 2];
            lineAlphas[lineIndex] = 255.0f * line.colour.getFloatAlpha();

            // The ink at each of the 256 levels is worked out once, as blending it at that level does.
            if (lineIndex % 2 == 0)
            {
                const juce::PixelARGB ink (255, line.colour.getRed(), line.colour.getGreen(), line.colour.getBlue());
                auto& inks = inkAtLevel[lineIndex / 2];
                opaqueInks[lineIndex / 2] = ink;

                for (juce::uint32 level = 0; level < inks.size(); ++level)
                {
                    inks[level] = juce::PixelARGB (0, 0, 0, 0);
                    inks[level].blend (ink, level);
                }
            }

            // Placed straight from the line's spans, as a list of rectangles would hold them (empty ones left out).
            forEachWaveSpan (area.getX(), columns[lineIndex], line.thickness, [&] (float x, float y, float w, float h)
            {
                if (w <= 0.0f || h <= 0.0f)
                    return;

                LayerSpan placed;
                placeSpan (placed, x, y, w, h, origin, scale, width, height);
                placed.line = (int) lineIndex;
                layerSpans.push_back (placed);

                for (int column = placed.firstX; column < placed.endX; ++column)
                    ++columnSpanStart[(size_t) column + 1];
            });
        }
    }

    void EnvelopeRasteriser::listSpansByColumn()
    {
        for (size_t x = 1; x < columnSpanStart.size(); ++x)
            columnSpanStart[x] += columnSpanStart[x - 1];

        columnSpans.resize ((size_t) columnSpanStart.back());
        std::copy (columnSpanStart.begin(), columnSpanStart.end() - 1, nextColumnSpan.begin());

        for (size_t index = 0; index < layerSpans.size(); ++index)
            for (int x = layerSpans[index].firstX; x < layerSpans[index].endX; ++x)
                columnSpans[(size_t) nextColumnSpan[(size_t) x]++] = (int) index;
    }

    void EnvelopeRasteriser::layColumns (juce::Image::BitmapData& pixels)
    {
        // Column by column, each line's coverage of the column's pixels (the exact area of each span over each
        // pixel, summed span after span), then its ink laid over the lines before it. Both are kept for one
        // column only, small enough to stay at hand, and the column then goes into the layer.
        auto* columnCoverage = coverage.data();
        auto* column = columnPixels.data();
        const int width = layer.getWidth();

        for (int x = 0; x < width; ++x)
        {
            auto entry = columnSpanStart[(size_t) x];
            const auto last = columnSpanStart[(size_t) x + 1];

            if (entry == last)
                continue;

            juce::Range<int> inked;

            while (entry < last)
            {
                const auto lineIndex = layerSpans[(size_t) columnSpans[(size_t) entry]].line;
                juce::Range<int> touched;

                for (; entry < last && layerSpans[(size_t) columnSpans[(size_t) entry]].line == lineIndex; ++entry)
                {
                    const auto& span = layerSpans[(size_t) columnSpans[(size_t) entry]];
                    const auto across = juce::jmin (span.right, (float) (x + 1)) - juce::jmax (span.left, (float) x);
                    const juce::Range<int> rows (span.firstY, span.endY);
                    touched = touched.isEmpty() ? rows : touched.getUnionWith (rows);

                    const auto addPart = [&] (int y)
                    {
                        columnCoverage[y] += across * (juce::jmin (span.bottom, (float) (y + 1)) - juce::jmax (span.top, (float) y));
                    };

                    // The rows between the first and the last are covered from top to bottom: all of across.
                    if (span.firstY < span.endY)
                    {
                        addPart (span.firstY);

                        for (int y = span.firstY + 1; y < span.endY - 1; ++y)
                            columnCoverage[y] += across;

                        if (span.endY - 1 > span.firstY)
                            addPart (span.endY - 1);
                    }
                }

                inked = inked.isEmpty() ? touched : inked.getUnionWith (touched);
                layInk (columnCoverage + touched.getStart(), column + touched.getStart(), touched.getLength(),
                        lineAlphas[(size_t) lineIndex], inkAtLevel[(size_t) lineIndex / 2], opaqueInks[(size_t) lineIndex / 2]);
            }

            layerInkRows = layerInkRows.isEmpty() ? inked : layerInkRows.getUnionWith (inked);
            auto* pixel = pixels.getPixelPointer (x, inked.getStart());

            for (int y = inked.getStart(); y < inked.getEnd(); ++y, pixel += pixels.lineStride)
            {
                *reinterpret_cast<juce::PixelARGB*> (pixel) = column[y];
                column[y] = juce::PixelARGB (0, 0, 0, 0);
            }
        }
    }

    void EnvelopeRasteriser::drawLayer (juce::Graphics& g, juce::Rectangle<int> layerBounds, juce::Point<float> origin,
                                        float scale) const
    {
        // Clipped to the layer first: a window repaints a list of areas (the plots, the level bars), and an
        // image clipped by a whole list costs more than the drawing itself.
        // At a whole-number scale the rows above and below the ink (empty, they change nothing) are left out too.
        const juce::Graphics::ScopedSaveState saved (g);
        auto drawn = layerBounds;

        if (juce::exactlyEqual (scale, std::round (scale)))
        {
            if (layerInkRows.isEmpty())
                return;

            const int top = layerBounds.getY() + layerInkRows.getStart() / (int) scale;
            const int bottom = layerBounds.getY() + (layerInkRows.getEnd() + (int) scale - 1) / (int) scale;
            drawn = drawn.getIntersection ({ drawn.getX(), top, drawn.getWidth(), bottom - top });
        }

        if (g.reduceClipRegion (drawn))
        {
            g.setOpacity (1.0f);   // an image is drawn with the alpha of the current colour
            g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale).translated (origin));
        }
    }
}
