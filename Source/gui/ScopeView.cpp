#include "gui/ScopeView.h"

#include "plugin/BrivoxProcessor.h"
#include "gui/Drawing.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define BRIVOX_SCOPE_SSE2 1
 #include <emmintrin.h>
#endif

namespace brivox
{
    namespace
    {
        constexpr double lowestFrequency = 30.0;
        const juce::Colour areaFill { neon::Palette::well.withAlpha ((juce::uint8) 0xcc) };
        const juce::Colour centreLine { neon::Palette::outline.withAlpha ((juce::uint8) 0x99) };
        const juce::Colour gridLine { neon::Palette::outline.withAlpha ((juce::uint8) 0x80) };

        juce::PathStrokeType flatStroke (float thickness)
        {
            return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
        }
    }

    ScopeView::ScopeView (BrivoxProcessor& processorToShow)
        : processor (processorToShow)
    {
        dryLevels.fill (floorDb);
        wetLevels.fill (floorDb);
    }

    ScopeView::~ScopeView() = default;

    double ScopeView::topFrequency (double sampleRate) noexcept
    {
        return juce::jmin (0.48 * sampleRate, 18000.0);
    }

    std::pair<int, int> ScopeView::bandBins (int band, double sampleRate) noexcept
    {
        const double base = topFrequency (sampleRate) / lowestFrequency;
        const auto binOf = [&] (int edge)
        {
            return (int) (lowestFrequency * std::pow (base, (double) edge / numBands) / sampleRate * fftSize);
        };

        const int lastBin = fftSize / 2 - 1;
        const int lo = juce::jlimit (1, lastBin, binOf (band));
        const int hi = juce::jmin (juce::jmax (binOf (band + 1), lo), lastBin);
        return { lo, hi };
    }

    ScopeView::Changes ScopeView::update()
    {
        processor.copyScope (incomingDry.data(), incomingWet.data());

        auto sampleRate = processor.getChainSampleRate();
        const bool gridMoved = ! juce::exactlyEqual (sampleRate, tracesSampleRate);
        tracesSampleRate = sampleRate;

        if (! (sampleRate > 0.0))
            sampleRate = 44100.0;   // not prepared by any host yet: the bands still need a rate

        // The same samples bit for bit (a stopped or frozen host, or silence that keeps arriving) give the
        // same band levels: only the falling levels move on, without the two transforms.
        const auto bytes = sizeof (float) * (size_t) ringSize;
        const bool sameRings = juce::exactlyEqual (bandSampleRate, sampleRate)
                            && std::memcmp (incomingDry.data(), drySamples.data(), bytes) == 0
                            && std::memcmp (incomingWet.data(), wetSamples.data(), bytes) == 0;

        if (! sameRings)
        {
            std::swap (incomingDry, drySamples);
            std::swap (incomingWet, wetSamples);
            measureBands (drySamples, dryBandLevels, sampleRate);
            measureBands (wetSamples, wetBandLevels, sampleRate);
            bandSampleRate = sampleRate;
        }

        applyBallistics (dryBandLevels, dryLevels);
        applyBallistics (wetBandLevels, wetLevels);

        // What paint would draw now against what it drew from the last update: the column points of the
        // envelopes and the heights of the spectra, compared exactly, as they go into the drawing.
        Changes changes;
        const auto [waveArea, spectrumArea] = plotAreas ((float) getWidth(), (float) getHeight());
        const auto [waveMovingArea, spectrumMovingArea] = movingAreas();
        const bool resized = updatedSize != juce::Point<int> (getWidth(), getHeight());
        updatedSize = { getWidth(), getHeight() };

        waveColumns (waveArea, drySamples, newColumns[0], newColumns[1]);
        waveColumns (waveArea, wetSamples, newColumns[2], newColumns[3]);

        for (auto& ys : newColumns)
            snapToSubpixels (ys);

        if (newColumns != shownColumns)
        {
            changes.wave = true;

            if (resized || newColumns[0].size() != shownColumns[0].size())
                changes.areas.add (waveMovingArea);
            else
                addChangedWaveAreas (waveArea, changes.areas);

            std::swap (newColumns, shownColumns);
        }

        shownColumnsArea = waveArea;

        const auto heightsBefore = shownHeights;

        for (size_t slot = 0; slot < shownHeights.size(); ++slot)
        {
            const auto height = spectrumHeight (slot < (size_t) numBands ? dryLevels[slot] : wetLevels[slot - (size_t) numBands]);

            if (! juce::exactlyEqual (height, shownHeights[slot]))
            {
                shownHeights[slot] = height;
                changes.spectrum = true;
            }
        }

        if (gridMoved || (resized && changes.spectrum))
            changes.areas.add (spectrumMovingArea);
        else if (changes.spectrum)
            addChangedSpectrumAreas (spectrumArea, heightsBefore, changes.areas);

        changes.spectrum = changes.spectrum || gridMoved;

        if (changes.wave || changes.spectrum)
            ++tracesVersion;

        return changes;
    }

    void ScopeView::analyse (const std::vector<float>& samples, Levels& levels)
    {
        auto sampleRate = processor.getChainSampleRate();

        if (! (sampleRate > 0.0))
            sampleRate = 44100.0;   // not prepared by any host yet: the bands still need a rate

        Levels bandLevels;
        measureBands (samples, bandLevels, sampleRate);
        applyBallistics (bandLevels, levels);
    }

    void ScopeView::measureBands (const std::vector<float>& samples, Levels& bandLevels, double sampleRate)
    {
        jassert (samples.size() == (size_t) ringSize);

        std::copy (samples.end() - fftSize, samples.end(), fftData.begin());
        std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
        window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);

        if (! juce::exactlyEqual (binsSampleRate, sampleRate))
        {
            for (int band = 0; band < numBands; ++band)
                bins[(size_t) band] = bandBins (band, sampleRate);

            binsSampleRate = sampleRate;
        }

        // Only the magnitudes of bins the bands use (below fftSize / 2, up to the top band's last).
        transform.performFrequencyOnlyForwardTransform (fftData.data(), bins.back().second);

        for (int band = 0; band < numBands; ++band)
        {
            const auto [lo, hi] = bins[(size_t) band];
            float peak = 0.0f;

            for (int bin = lo; bin <= hi; ++bin)
                peak = juce::jmax (peak, fftData[(size_t) bin]);

            // A full-scale sine centred on a bin reads 1024 after the normalised window: 512 is -6 dB of it.
            const float v = peak / 512.0f;
            bandLevels[(size_t) band] = v > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (v)) : floorDb;
        }
    }

    void ScopeView::applyBallistics (const Levels& bandLevels, Levels& levels) noexcept
    {
        for (size_t band = 0; band < (size_t) numBands; ++band)
        {
            const auto level = bandLevels[band];
            auto& shown = levels[band];

            // At the level already shown it stays put: the fall's rounding would otherwise take it an ulp
            // below and the next rise back up, and a steady sound would never stop moving the picture.
            if (level >= shown)
                shown = level;
            else
                shown = 0.82f * shown + 0.18f * level;
        }
    }

    float ScopeView::spectrumHeight (float level) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (level + 90.0f) / 90.0f);
    }

    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> ScopeView::movingAreas() const noexcept
    {
        // A little wider than the areas: the lines' antialiased edges, and a view too narrow for its two columns.
        const auto [waveArea, spectrumArea] = plotAreas ((float) getWidth(), (float) getHeight());
        return { waveArea.getSmallestIntegerContainer().expanded (3).getIntersection (getLocalBounds()),
                 spectrumArea.getSmallestIntegerContainer().expanded (3).getIntersection (getLocalBounds()) };
    }

    //==============================================================================
    std::pair<juce::Rectangle<float>, juce::Rectangle<float>> ScopeView::plotAreas (float width, float height) noexcept
    {
        const auto h = juce::jmax (height, 0.0f);
        const auto areaY = juce::jmin (h, 30.0f);
        const auto below = h - areaY;
        const auto areaHeight = below - juce::jmin (below, 10.0f);
        const auto inner = juce::jmax (width - 24.0f, 0.0f);
        const auto waveWidth = 0.44f * inner;
        const auto gap = juce::jmin (inner - waveWidth, 12.0f);

        return { { 12.0f, areaY, waveWidth, areaHeight },
                 { 12.0f + waveWidth + gap, areaY, inner - waveWidth - gap, areaHeight } };
    }

    float ScopeView::gridLineX (double frequency, juce::Rectangle<float> spectrumArea, double sampleRate) noexcept
    {
        const double span = std::log (topFrequency (sampleRate) / lowestFrequency);
        return spectrumArea.getX() + 4.0f + (spectrumArea.getWidth() - 8.0f) * (float) (std::log (frequency / lowestFrequency) / span);
    }

    void ScopeView::waveColumns (juce::Rectangle<float> area, const std::vector<float>& samples,
                                 std::vector<float>& tops, std::vector<float>& bottoms)
    {
        const int numSamples = (int) samples.size();
        int columns = (int) area.getWidth();

        if (columns < 3)
            columns = 2;

        const auto centre = area.getY() + area.getHeight() * 0.5f;
        const auto reach = area.getHeight() * 0.46f;

        tops.resize ((size_t) columns);
        bottoms.resize ((size_t) columns);

        for (int column = 0; column < columns; ++column)
        {
            const int first = (int) ((juce::int64) column * numSamples / columns);
            const int last = juce::jmin (numSamples, juce::jmax ((int) ((juce::int64) (column + 1) * numSamples / columns), first + 1));
            float lo = 1.0f;
            float hi = -1.0f;

            for (int i = first; i < last; ++i)
            {
                lo = juce::jmin (lo, samples[(size_t) i]);
                hi = juce::jmax (hi, samples[(size_t) i]);
            }

            // 2.6 x shows about -8.3 dBFS at full height; louder peaks are held at the area's edge.
            tops[(size_t) column] = centre - juce::jlimit (-1.0f, 1.0f, 2.6f * hi) * reach;
            bottoms[(size_t) column] = centre - juce::jlimit (-1.0f, 1.0f, 2.6f * lo) * reach;
        }
    }

    void ScopeView::snapToSubpixels (std::vector<float>& ys) noexcept
    {
        for (auto& y : ys)
            y = std::round (y * 256.0f) / 256.0f;
    }

    std::pair<juce::Path, juce::Path> ScopeView::makeWavePaths (juce::Rectangle<float> area, const std::vector<float>& samples)
    {
        std::vector<float> tops, bottoms;
        waveColumns (area, samples, tops, bottoms);

        juce::Path upper, lower;
        upper.preallocateSpace (3 * (int) tops.size() + 3);
        lower.preallocateSpace (3 * (int) tops.size() + 3);
        upper.startNewSubPath (area.getX(), tops[0]);
        lower.startNewSubPath (area.getX(), bottoms[0]);

        for (size_t column = 1; column < tops.size(); ++column)
        {
            const auto x = area.getX() + (float) column;
            upper.lineTo (x, tops[column]);
            lower.lineTo (x, bottoms[column]);
        }

        return { upper, lower };
    }

    namespace
    {
        /** The spans of one envelope line (see ScopeView::addWaveSpans), each handed to add as its x, y, width
            and height, empty ones too. */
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
    }

    void ScopeView::addWaveSpans (juce::Rectangle<float> area, const std::vector<float>& ys, float thickness,
                                  juce::RectangleList<float>& spans)
    {
        forEachWaveSpan (area.getX(), ys, thickness, [&spans] (float x, float y, float w, float h)
        {
            spans.addWithoutMerging ({ x, y, w, h });
        });
    }

    namespace
    {
        /** How far a line's ink reaches from its points, in the view's units: half the thickest line, the
            antialiased pixel beyond it and a pixel more for rounding into the display's pixels. */
        constexpr float waveInkReach = 0.8f + 2.0f;

        /** How far the spectrum's drawing reaches from its points: a mitered corner of the thicker line runs
            out up to three times its thickness (the framework bevels longer ones), plus half the line, the
            antialiased pixel and a pixel for rounding. */
        constexpr float spectrumInkReach = 3.0f * 1.4f + 0.7f + 2.0f;

        /** The envelopes' changes are looked for in strips of this many columns: narrow enough to follow the
            lines, few enough for a window to repaint cheaply (each area it repaints costs every drawing in the
            window a clip of its own). */
        constexpr int waveStripColumns = 100;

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

           #if BRIVOX_SCOPE_SSE2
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

           #if BRIVOX_SCOPE_SSE2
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

    void ScopeView::drawWaves (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        struct Line
        {
            const std::vector<float>& samples;
            juce::Colour colour;
            float thickness, alpha;
        };

        const Line lines[] { { drySamples, neon::Palette::teal, 1.2f, 0.9f }, { wetSamples, neon::Palette::orange, 1.6f, 0.95f } };

        if (strokedEnvelopes)
        {
            for (const auto& line : lines)
            {
                const auto [upper, lower] = makeWavePaths (area, line.samples);
                g.setColour (line.colour.withAlpha ((juce::uint8) juce::roundToInt (line.alpha * 255.0f)));
                g.strokePath (upper, flatStroke (line.thickness));
                g.strokePath (lower, flatStroke (line.thickness));
            }

            return;
        }

        // The four lines are rasterised here, column by column, into a layer with the display's pixels over the
        // wave area, each laid over the ones before as each was stroked over the ones before; the layer is then
        // drawn in one go.
        const auto contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto scale = contextScale > 0.0f ? contextScale : 1.0f;
        const auto layerArea = area.getSmallestIntegerContainer().expanded (3);
        const int width = juce::jmax (1, (int) std::ceil ((float) layerArea.getWidth() * scale));
        const int height = juce::jmax (1, (int) std::ceil ((float) layerArea.getHeight() * scale));

        if (waveLayer.getWidth() != width || waveLayer.getHeight() != height)
        {
            waveLayer = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            layerFilled = false;
            coverage.assign ((size_t) height, 0.0f);
            columnPixels.assign ((size_t) height, juce::PixelARGB (0, 0, 0, 0));
            columnSpanStart.assign ((size_t) width + 1, 0);
            nextColumnSpan.assign ((size_t) width, 0);
        }

        const auto origin = layerArea.getPosition().toFloat();

        // The points of the four lines (the last update worked them out for the samples it took, if for this
        // area); the layer already shows them if they, the area and the scale are the ones it was rasterised
        // from (a stopped host, or a window repainted for another reason).
        if (area == shownColumnsArea)
        {
            for (size_t i = 0; i < paintColumns.size(); ++i)
                paintColumns[i].assign (shownColumns[i].begin(), shownColumns[i].end());
        }
        else
        {
            for (size_t i = 0; i < 2; ++i)
            {
                waveColumns (area, lines[i].samples, paintColumns[2 * i], paintColumns[2 * i + 1]);
                snapToSubpixels (paintColumns[2 * i]);
                snapToSubpixels (paintColumns[2 * i + 1]);
            }
        }

        const bool layerShowsThem = layerColumns == paintColumns && layerWaveArea == area
                                 && juce::exactlyEqual (layerScale, scale) && layerFilled;

        if (! layerShowsThem)
        {   // the pixels are written while no drawing reads the layer
            juce::Image::BitmapData pixels (waveLayer, juce::Image::BitmapData::readWrite);

            // Only the rows the last lines inked hold anything; a new layer is clear.
            const auto lastRows = layerFilled ? layerInkRows.getIntersectionWith ({ 0, height }) : juce::Range<int>();

            for (int y = lastRows.getStart(); y < lastRows.getEnd(); ++y)
                std::memset (pixels.getLinePointer (y), 0, (size_t) (width * pixels.pixelStride));

            layerInkRows = {};

            // The spans of the four lines in the layer's pixels, line after line, and for each column of pixels
            // the spans that reach it in the same order.
            layerSpans.clear();
            std::fill (columnSpanStart.begin(), columnSpanStart.end(), 0);
            std::array<float, 4> lineAlphas {};
            std::array<juce::PixelARGB, 2> opaqueInks {};

            for (size_t lineIndex = 0; lineIndex < 4; ++lineIndex)
            {
                const auto& line = lines[lineIndex / 2];
                const auto colour = line.colour.withAlpha ((juce::uint8) juce::roundToInt (line.alpha * 255.0f));
                lineAlphas[lineIndex] = 255.0f * colour.getFloatAlpha();

                // The ink at each of the 256 levels is worked out once, as blending it at that level does.
                if (lineIndex % 2 == 0)
                {
                    const juce::PixelARGB ink (255, colour.getRed(), colour.getGreen(), colour.getBlue());
                    auto& inks = inkAtLevel[lineIndex / 2];
                    opaqueInks[lineIndex / 2] = ink;

                    for (juce::uint32 level = 0; level < inks.size(); ++level)
                    {
                        inks[level] = juce::PixelARGB (0, 0, 0, 0);
                        inks[level].blend (ink, level);
                    }
                }

                // Placed straight from the line's spans, as a list of rectangles would hold them (empty ones left out).
                forEachWaveSpan (area.getX(), paintColumns[lineIndex], line.thickness, [&] (float x, float y, float w, float h)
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

            for (size_t x = 1; x < columnSpanStart.size(); ++x)
                columnSpanStart[x] += columnSpanStart[x - 1];

            columnSpans.resize ((size_t) columnSpanStart.back());
            std::copy (columnSpanStart.begin(), columnSpanStart.end() - 1, nextColumnSpan.begin());

            for (size_t index = 0; index < layerSpans.size(); ++index)
                for (int x = layerSpans[index].firstX; x < layerSpans[index].endX; ++x)
                    columnSpans[(size_t) nextColumnSpan[(size_t) x]++] = (int) index;

            // Column by column, each line's coverage of the column's pixels (the exact area of each span over
            // each pixel, summed span after span), then its ink laid over the lines before it. Both are kept for
            // one column only, small enough to stay at hand, and the column then goes into the layer.
            auto* columnCoverage = coverage.data();
            auto* column = columnPixels.data();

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

            std::swap (layerColumns, paintColumns);
            layerWaveArea = area;
            layerScale = scale;
            layerFilled = true;
        }

        // Clipped to the layer first: a window repaints a list of areas (the plots, the level bars), and an
        // image clipped by a whole list costs more than the drawing itself.
        // At a whole-number scale the rows above and below the ink (empty, they change nothing) are left out too.
        const juce::Graphics::ScopedSaveState saved (g);
        auto drawn = layerArea;

        if (juce::exactlyEqual (scale, std::round (scale)))
        {
            if (layerInkRows.isEmpty())
                return;

            const int top = layerArea.getY() + layerInkRows.getStart() / (int) scale;
            const int bottom = layerArea.getY() + (layerInkRows.getEnd() + (int) scale - 1) / (int) scale;
            drawn = drawn.getIntersection ({ drawn.getX(), top, drawn.getWidth(), bottom - top });
        }

        if (g.reduceClipRegion (drawn))
        {
            g.setOpacity (1.0f);   // an image is drawn with the alpha of the current colour
            g.drawImageTransformed (waveLayer, juce::AffineTransform::scale (1.0f / scale).translated (origin));
        }
    }

    void ScopeView::addChangedWaveAreas (juce::Rectangle<float> waveArea, juce::RectangleList<int>& areas) const
    {
        // newColumns holds the points about to be shown, shownColumns those shown so far. A strip's pixels
        // are inked by the steps from its columns and their neighbours on either side, whose points lie at
        // most two columns beyond the strip: where none of those moved, the strip looks as it did.
        const auto layer = movingAreas().first;
        const int columns = (int) newColumns[0].size();
        const int firstX = (int) std::floor (waveArea.getX());

        for (int c0 = 0; c0 < columns; c0 += waveStripColumns)
        {
            const int c1 = juce::jmin (columns, c0 + waveStripColumns);
            const int from = juce::jmax (0, c0 - 2);
            const int to = juce::jmin (columns, c1 + 3);
            bool moved = false;
            auto lo = std::numeric_limits<float>::max();
            auto hi = std::numeric_limits<float>::lowest();

            for (size_t i = 0; i < newColumns.size(); ++i)
            {
                for (int c = from; c < to; ++c)
                {
                    const auto now = newColumns[i][(size_t) c];
                    const auto before = shownColumns[i][(size_t) c];
                    moved = moved || ! juce::exactlyEqual (now, before);
                    lo = juce::jmin (lo, now, before);
                    hi = juce::jmax (hi, now, before);
                }
            }

            if (! moved)
                continue;

            const int x0 = c0 == 0 ? layer.getX() : firstX + c0;
            const int x1 = c1 == columns ? layer.getRight() : firstX + c1;
            const int y0 = (int) std::floor (lo - waveInkReach);
            const int y1 = (int) std::ceil (hi + waveInkReach);
            areas.add (juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection (layer));
        }
    }

    void ScopeView::addChangedSpectrumAreas (juce::Rectangle<float> spectrumArea, const std::array<float, 2 * numBands>& before,
                                             juce::RectangleList<int>& areas) const
    {
        // A band whose height moved changes the two steps of its line on either side of it (the fill beneath
        // the output between its old and new line, both strokes, and their corners), and nothing else: below
        // both lines the fill is the same gradient, above them the plot is bare, and the grid stays put.
        // What changed is repainted in bands as wide as the plot: the renderer blends a line's pixels where
        // a clip's left or right edge crosses it a little differently from where it runs on, and rows cut
        // off above or below change nothing in the rows kept.
        const auto layer = movingAreas().second;
        const auto ah = spectrumArea.getHeight();
        const auto bottom = spectrumArea.getY() + ah - 4.0f;
        const auto yOf = [&] (float height) { return bottom - height * (ah - 10.0f); };

        std::array<juce::Range<float>, 2 * numBands> reaches;
        size_t numReaches = 0;

        for (size_t curve = 0; curve < 2; ++curve)
        {
            const auto* now = shownHeights.data() + curve * (size_t) numBands;
            const auto* then = before.data() + curve * (size_t) numBands;

            for (size_t b = 0; b + 1 < (size_t) numBands; ++b)
            {
                if (juce::exactlyEqual (now[b], then[b]) && juce::exactlyEqual (now[b + 1], then[b + 1]))
                    continue;

                const auto top = juce::jmin (juce::jmin (yOf (now[b]), yOf (now[b + 1])), juce::jmin (yOf (then[b]), yOf (then[b + 1])));
                const auto low = juce::jmax (juce::jmax (yOf (now[b]), yOf (now[b + 1])), juce::jmax (yOf (then[b]), yOf (then[b + 1])));
                reaches[numReaches++] = { top - spectrumInkReach, low + spectrumInkReach };
            }
        }

        std::sort (reaches.begin(), reaches.begin() + (std::ptrdiff_t) numReaches,
                   [] (auto a, auto b) { return a.getStart() < b.getStart(); });

        // Bands closer than a few rows are repainted as one: each area costs the window a little of its own.
        constexpr float joinGap = 8.0f;

        for (size_t i = 0; i < numReaches;)
        {
            auto band = reaches[i++];

            while (i < numReaches && reaches[i].getStart() <= band.getEnd() + joinGap)
                band = band.getUnionWith (reaches[i++]);

            const int y0 = (int) std::floor (band.getStart());
            const int y1 = (int) std::ceil (band.getEnd());
            areas.add (juce::Rectangle<int> (layer.getX(), y0, layer.getWidth(), y1 - y0).getIntersection (layer));
        }
    }

    void ScopeView::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const auto sx = area.getX();
        const auto sy = area.getY();
        const auto sw = area.getWidth();
        const auto ah = area.getHeight();
        const auto bottom = sy + ah - 4.0f;

        const auto xOf = [&] (int band) { return sx + 4.0f + (float) band * (sw - 8.0f) / (float) (numBands - 1); };
        const auto yOf = [&] (float level) { return bottom - spectrumHeight (level) * (ah - 10.0f); };

        juce::Path output;
        output.startNewSubPath (xOf (0), bottom);

        for (int band = 0; band < numBands; ++band)
            output.lineTo (xOf (band), yOf (wetLevels[(size_t) band]));

        output.lineTo (sx + sw - 4.0f, bottom);
        output.closeSubPath();

        juce::Path input;
        input.startNewSubPath (xOf (0), yOf (dryLevels[0]));

        for (int band = 1; band < numBands; ++band)
            input.lineTo (xOf (band), yOf (dryLevels[(size_t) band]));

        const auto orange = neon::Palette::orange;
        g.setGradientFill (juce::ColourGradient (orange.withAlpha ((juce::uint8) 0x8c), 0.0f, sy,
                                                 orange.withAlpha ((juce::uint8) 0x0d), 0.0f, sy + ah, false));
        g.fillPath (output);
        g.setColour (orange);
        g.strokePath (output, flatStroke (1.2f));

        g.setColour (neon::Palette::teal.withAlpha ((juce::uint8) 0xf2));
        g.strokePath (input, flatStroke (1.4f));
    }

    void ScopeView::drawGrid (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate) const
    {
        const auto sy = area.getY();
        const auto ah = area.getHeight();

        g.setFont (neon::makeFont (10.0f, "Medium"));

        for (const double frequency : { 100.0, 1000.0, 10000.0 })
        {
            const int x = (int) gridLineX (frequency, area, sampleRate);

            if (sy + ah - 16.0f > sy + 4.0f)
            {
                g.setColour (gridLine);
                g.fillRect (juce::Rectangle<float> ((float) x, sy + 4.0f, 1.0f, ah - 20.0f));
            }

            const auto label = frequency < 1000.0 ? juce::String ((int) frequency) : juce::String ((int) (frequency / 1000.0)) + "k";
            g.setColour (neon::Palette::textMuted);
            g.drawText (label, juce::Rectangle<int> (x - 20, (int) (sy + ah) - 16, 40, 12), juce::Justification::centred, true);
        }
    }

    bool ScopeView::stillLayerChanged() const
    {
        return stillSize != juce::Point<int> (getWidth(), getHeight()) || stillHasTraces != tracesHeld
            || (stillHasTraces && stillTracesVersion != tracesVersion);
    }

    void ScopeView::paintStillLayer (juce::Graphics& g)
    {
        stillSize = { getWidth(), getHeight() };
        stillHasTraces = tracesHeld;
        stillTracesVersion = tracesVersion;
        paintFrame (g, (float) stillSize.x, (float) stillSize.y);

        if (stillHasTraces)
            paintTraces (g, (float) stillSize.x, (float) stillSize.y);
    }

    void ScopeView::paint (juce::Graphics& g)
    {
        if (isStillLayerBelow() && stillSize.x >= 0)
        {
            if (! stillHasTraces)
                paintTraces (g, (float) stillSize.x, (float) stillSize.y);

            return;
        }

        const auto w = (float) getWidth();
        const auto h = (float) getHeight();
        paintFrame (g, w, h);
        paintTraces (g, w, h);
    }

    void ScopeView::paintFrame (juce::Graphics& g, float w, float h) const
    {
        neon::drawPanel (g, { 0.0f, 0.0f, w, h }, "What it does to your sound", 9.0f, 0.72f);

        const int right = (int) w;
        g.setFont (neon::makeFont (11.0f, "Demi Bold").withExtraKerningFactor (0.1f));
        g.setColour (neon::Palette::teal);
        g.fillEllipse (w - 150.0f, 12.0f, 8.0f, 8.0f);
        g.drawText ("YOUR SOUND", juce::Rectangle<int> (right - 138, 7, 70, 18), juce::Justification::left, true);
        g.setColour (neon::Palette::orange);
        g.fillEllipse (w - 66.0f, 12.0f, 8.0f, 8.0f);
        g.drawText ("AFTER", juce::Rectangle<int> (right - 54, 7, 50, 18), juce::Justification::left, true);

        const auto [waveArea, spectrumArea] = plotAreas (w, h);

        g.setColour (areaFill);
        g.fillRoundedRectangle (waveArea, 6.0f);
        g.fillRoundedRectangle (spectrumArea, 6.0f);

        if (waveArea.getWidth() > 0.0f)
        {
            g.setColour (centreLine);
            g.fillRect (juce::Rectangle<float> (waveArea.getX(), (float) (int) (waveArea.getY() + waveArea.getHeight() * 0.5f),
                                                waveArea.getWidth(), 1.0f));
        }
    }

    void ScopeView::paintTraces (juce::Graphics& g, float w, float h) const
    {
        const auto [waveArea, spectrumArea] = plotAreas (w, h);

        drawWaves (g, waveArea);

        // Everything of the spectrum lies inside its area: clipped to that (see drawWaves), nothing is lost.
        const juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (spectrumArea.getSmallestIntegerContainer().expanded (3)))
        {
            drawSpectrum (g, spectrumArea);
            drawGrid (g, spectrumArea, processor.getChainSampleRate());
        }
    }
}
