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

namespace brivox
{
    namespace
    {
        const juce::Colour areaFill { neon::Palette::well.withAlpha ((juce::uint8) 0xcc) };
        const juce::Colour centreLine { neon::Palette::outline.withAlpha ((juce::uint8) 0x99) };
        const juce::Colour gridLine { neon::Palette::outline.withAlpha ((juce::uint8) 0x80) };

        juce::PathStrokeType flatStroke (float thickness)
        {
            return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
        }

        /** The input's envelope (teal, 1.2 thick, alpha 0.9), then the output's (orange, 1.6, alpha 0.95). */
        const std::array<EnvelopeRasteriser::Line, 2> envelopeLines {
            { { neon::Palette::teal.withAlpha ((juce::uint8) juce::roundToInt (0.9f * 255.0f)), 1.2f },
              { neon::Palette::orange.withAlpha ((juce::uint8) juce::roundToInt (0.95f * 255.0f)), 1.6f } }
        };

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
    }

    ScopeView::ScopeView (BrivoxProcessor& processorToShow)
        : processor (processorToShow),
          gridFont (neon::makeFont (10.0f, "Medium"))
    {
        dryLevels.fill (floorDb);
        wetLevels.fill (floorDb);
    }

    ScopeView::~ScopeView() = default;

    const ScopeView::Changes& ScopeView::update()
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
            analyser.measureBands (drySamples, dryBandLevels, sampleRate);
            analyser.measureBands (wetSamples, wetBandLevels, sampleRate);
            bandSampleRate = sampleRate;
        }

        SpectrumAnalyser::applyBallistics (dryBandLevels, dryLevels);
        SpectrumAnalyser::applyBallistics (wetBandLevels, wetLevels);

        // What paint would draw now against what it drew from the last update: the column points of the
        // envelopes and the heights of the spectra, compared exactly, as they go into the drawing.
        changes.wave = false;
        changes.spectrum = false;
        changes.areas.clear();   // keeps its storage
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
        analyser.measureBands (samples, bandLevels, sampleRate);
        SpectrumAnalyser::applyBallistics (bandLevels, levels);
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
        const double span = std::log (SpectrumAnalyser::topFrequency (sampleRate) / SpectrumAnalyser::lowestFrequency);
        return spectrumArea.getX() + 4.0f + (spectrumArea.getWidth() - 8.0f) * (float) (std::log (frequency / SpectrumAnalyser::lowestFrequency) / span);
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

    void ScopeView::drawWaves (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        // The points of the four lines: the last update worked them out for the samples it took, if for this area.
        if (area == shownColumnsArea)
        {
            envelopes.draw (g, area, shownColumns, envelopeLines);
            return;
        }

        const std::vector<float>* samples[] { &drySamples, &wetSamples };

        for (size_t i = 0; i < 2; ++i)
        {
            waveColumns (area, *samples[i], paintColumns[2 * i], paintColumns[2 * i + 1]);
            snapToSubpixels (paintColumns[2 * i]);
            snapToSubpixels (paintColumns[2 * i + 1]);
        }

        envelopes.draw (g, area, paintColumns, envelopeLines);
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

        auto& output = outputCurve;
        output.clear();
        output.startNewSubPath (xOf (0), bottom);

        for (int band = 0; band < numBands; ++band)
            output.lineTo (xOf (band), yOf (wetLevels[(size_t) band]));

        output.lineTo (sx + sw - 4.0f, bottom);
        output.closeSubPath();

        auto& input = inputCurve;
        input.clear();
        input.startNewSubPath (xOf (0), yOf (dryLevels[0]));

        for (int band = 1; band < numBands; ++band)
            input.lineTo (xOf (band), yOf (dryLevels[(size_t) band]));

        const auto orange = neon::Palette::orange;
        g.setGradientFill (juce::ColourGradient (orange.withAlpha ((juce::uint8) 0x8c), 0.0f, sy,
                                                 orange.withAlpha ((juce::uint8) 0x0d), 0.0f, sy + ah, false));
        g.fillPath (output);
        g.setColour (orange);
        strokeCurve (g, output, flatStroke (1.2f));

        g.setColour (neon::Palette::teal.withAlpha ((juce::uint8) 0xf2));
        strokeCurve (g, input, flatStroke (1.4f));
    }

    void ScopeView::strokeCurve (juce::Graphics& g, const juce::Path& curve, const juce::PathStrokeType& stroke) const
    {
       #if JUCE_MAC || JUCE_IOS || JUCE_WINDOWS
        g.strokePath (curve, stroke);   // these platforms' contexts stroke paths themselves
       #else
        // What Graphics::strokePath does in the software renderer, with the stroke's outline in a path that
        // keeps its storage.
        auto& context = g.getInternalContext();

        if (context.isClipEmpty() || curve.isEmpty())
            return;

        stroke.createStrokedPath (curveStroke, curve, {}, context.getPhysicalPixelScaleFactor());
        context.fillPath (curveStroke, {});
       #endif
    }

    void ScopeView::drawGrid (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate) const
    {
        const auto sy = area.getY();
        const auto ah = area.getHeight();

        // The labels' texts, made once: "100", "1k" and "10k".
        static const std::array<juce::String, 3> labels { "100", "1k", "10k" };
        static constexpr std::array<double, 3> frequencies { 100.0, 1000.0, 10000.0 };
        g.setFont (gridFont);

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const double frequency = frequencies[i];
            const int x = (int) gridLineX (frequency, area, sampleRate);

            if (sy + ah - 16.0f > sy + 4.0f)
            {
                g.setColour (gridLine);
                g.fillRect (juce::Rectangle<float> ((float) x, sy + 4.0f, 1.0f, ah - 20.0f));
            }

            g.setColour (neon::Palette::textMuted);
            g.drawText (labels[i], juce::Rectangle<int> (x - 20, (int) (sy + ah) - 16, 40, 12), juce::Justification::centred, true);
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
        {
            const auto drawEnvelopes = [this] (juce::Graphics& context, juce::Rectangle<float> waveArea) { drawWaves (context, waveArea); };
            paintTraces (g, (float) stillSize.x, (float) stillSize.y, drawEnvelopes);
        }
    }

    void ScopeView::paint (juce::Graphics& g)
    {
        paintWith (g, [this] (juce::Graphics& context, juce::Rectangle<float> waveArea) { drawWaves (context, waveArea); });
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

    void ScopeView::paintSpectrumArea (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        // Everything of the spectrum lies inside its area: clipped to that (as the envelopes' layer is), nothing is lost.
        const juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (area.getSmallestIntegerContainer().expanded (3)))
        {
            drawSpectrum (g, area);
            drawGrid (g, area, processor.getChainSampleRate());
        }
    }
}
