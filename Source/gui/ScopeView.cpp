#include "gui/ScopeView.h"

#include "engine/BrivoxProcessor.h"
#include "gui/Drawing.h"
#include "gui/Fonts.h"
#include "gui/Palette.h"

#include <cmath>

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

    void ScopeView::update()
    {
        processor.copyScope (drySamples.data(), wetSamples.data());
        analyse (drySamples, dryLevels);
        analyse (wetSamples, wetLevels);
    }

    void ScopeView::analyse (const std::vector<float>& samples, Levels& levels)
    {
        jassert (samples.size() == (size_t) ringSize);

        std::copy (samples.end() - fftSize, samples.end(), fftData.begin());
        std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
        window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
        fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

        auto sampleRate = processor.getChainSampleRate();

        if (! (sampleRate > 0.0))
            sampleRate = 44100.0;   // not prepared by any host yet: the bands still need a rate

        for (int band = 0; band < numBands; ++band)
        {
            const auto [lo, hi] = bandBins (band, sampleRate);
            float peak = 0.0f;

            for (int bin = lo; bin <= hi; ++bin)
                peak = juce::jmax (peak, fftData[(size_t) bin]);

            // A full-scale sine centred on a bin reads 1024 after the normalised window: 512 is -6 dB of it.
            const float v = peak / 512.0f;
            const float level = v > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (v)) : floorDb;
            auto& shown = levels[(size_t) band];

            if (level > shown)
                shown = level;
            else
                shown = 0.82f * shown + 0.18f * level;
        }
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

    std::pair<juce::Path, juce::Path> ScopeView::makeWavePaths (juce::Rectangle<float> area, const std::vector<float>& samples)
    {
        const int numSamples = (int) samples.size();
        int columns = (int) area.getWidth();

        if (columns < 3)
            columns = 2;

        const auto centre = area.getY() + area.getHeight() * 0.5f;
        const auto reach = area.getHeight() * 0.46f;

        juce::Path upper, lower;
        upper.preallocateSpace (3 * columns + 3);
        lower.preallocateSpace (3 * columns + 3);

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
            const auto top = centre - juce::jlimit (-1.0f, 1.0f, 2.6f * hi) * reach;
            const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, 2.6f * lo) * reach;
            const auto x = area.getX() + (float) column;

            if (column == 0)
            {
                upper.startNewSubPath (x, top);
                lower.startNewSubPath (x, bottom);
            }
            else
            {
                upper.lineTo (x, top);
                lower.lineTo (x, bottom);
            }
        }

        return { upper, lower };
    }

    void ScopeView::drawWave (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& samples,
                              juce::Colour colour, float thickness, float alpha) const
    {
        const auto [upper, lower] = makeWavePaths (area, samples);
        g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
        g.strokePath (upper, flatStroke (thickness));
        g.strokePath (lower, flatStroke (thickness));
    }

    void ScopeView::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        const auto sx = area.getX();
        const auto sy = area.getY();
        const auto sw = area.getWidth();
        const auto ah = area.getHeight();
        const auto bottom = sy + ah - 4.0f;

        const auto xOf = [&] (int band) { return sx + 4.0f + (float) band * (sw - 8.0f) / (float) (numBands - 1); };
        const auto yOf = [&] (float level) { return bottom - juce::jlimit (0.0f, 1.0f, (level + 90.0f) / 90.0f) * (ah - 10.0f); };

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
        return stillSize != juce::Point<int> (getWidth(), getHeight());
    }

    void ScopeView::paintStillLayer (juce::Graphics& g)
    {
        stillSize = { getWidth(), getHeight() };
        paintFrame (g, (float) stillSize.x, (float) stillSize.y);
    }

    void ScopeView::paint (juce::Graphics& g)
    {
        if (isStillLayerBelow() && stillSize.x >= 0)
        {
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

        drawWave (g, waveArea, drySamples, neon::Palette::teal, 1.2f, 0.9f);
        drawWave (g, waveArea, wetSamples, neon::Palette::orange, 1.6f, 0.95f);

        drawSpectrum (g, spectrumArea);
        drawGrid (g, spectrumArea, processor.getChainSampleRate());
    }
}
