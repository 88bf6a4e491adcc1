#pragma once

#include "gui/LayeredView.h"
#include "gui/ScopeTransform.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace brivox
{
    class BrivoxProcessor;

    /** "What it does to your sound": the input (teal) against the output (orange), as waveform envelopes of
        the last 4096 samples and as spectra in 110 log-spaced bands from 30 Hz up. Message thread only.
        The still layer is the panel with its legend, the two plot areas and the centre line. */
    class ScopeView : public juce::Component,
                      public LayeredView
    {
    public:
        static constexpr int ringSize = 4096;
        static constexpr int fftOrder = 11;
        static constexpr int fftSize = 1 << fftOrder;
        static constexpr int numBands = 110;
        static constexpr float floorDb = -100.0f;

        using Levels = std::array<float, numBands>;

        explicit ScopeView (BrivoxProcessor& processorToShow);
        ~ScopeView() override;

        /** What an update changed in the picture: the envelopes, the spectra, both or neither, and the parts of
            the view (within movingAreas) outside which the picture stays as the last update left it, to the pixel. */
        struct Changes
        {
            bool wave = false;
            bool spectrum = false;
            juce::RectangleList<int> areas;
        };

        /** Copies the processor's scope rings and analyses both; says what would now be drawn differently.
            Rings that hold the same samples as last time are not transformed again: their band levels are
            the same, and only the falling ballistics move on. Allocates nothing once the view has its size. */
        Changes update();

        /** Spectrum of the newest 2048 of 4096 samples into smoothed band levels in dB:
            an instant rise, a fall of 0.82 old + 0.18 new per call. */
        void analyse (const std::vector<float>& samples, Levels& levels);

        /** The parts of the view that its moving layer draws in: the wave area and the spectrum area. */
        std::pair<juce::Rectangle<int>, juce::Rectangle<int>> movingAreas() const noexcept;

        void paint (juce::Graphics&) override;

        bool stillLayerChanged() const override;
        void paintStillLayer (juce::Graphics&) override;

        /** Whether the still layer also holds the waves and spectra as they are now: worth it while they stand
            still (a stopped host), and the still layer changes whenever they move. Off until set. */
        void holdTracesInStillLayer (bool shouldHold) noexcept { tracesHeld = shouldHold; }

        const Levels& getDryLevels() const noexcept { return dryLevels; }
        const Levels& getWetLevels() const noexcept { return wetLevels; }
        const std::vector<float>& getDrySamples() const noexcept { return drySamples; }
        const std::vector<float>& getWetSamples() const noexcept { return wetSamples; }

        /** The highest frequency shown: 0.48 of the sample rate, at most 18 kHz. */
        static double topFrequency (double sampleRate) noexcept;

        /** The first and last transform bin (inclusive) that band b covers. */
        static std::pair<int, int> bandBins (int band, double sampleRate) noexcept;

        /** The envelope's top and bottom y for each pixel column of an area (at least 2 columns), from the
            smallest and largest sample that falls in the column. */
        static void waveColumns (juce::Rectangle<float> area, const std::vector<float>& samples,
                                 std::vector<float>& tops, std::vector<float>& bottoms);

        /** Rounds envelope points to 1/256 of a pixel, the framework rasteriser's own precision: a tail of
            sound too faint to move a pixel then leaves the points, and the picture, as they were. */
        static void snapToSubpixels (std::vector<float>& ys) noexcept;

        /** The envelope's top and bottom paths over an area, one point per pixel column (at least 2 columns). */
        static std::pair<juce::Path, juce::Path> makeWavePaths (juce::Rectangle<float> area, const std::vector<float>& samples);

        /** One envelope line, the points at columns area.x, area.x + 1, ..., as spans: for each step from one
            column to the next, a column-wide rectangle from the higher to the lower point (reaching past them
            as far as a square-cut stroke of this thickness does), and on a slope a thin rectangle on each side
            for what such a stroke spills into the neighbouring columns. Filled with coverage, the spans look
            like the stroked line at a small part of the cost. */
        static void addWaveSpans (juce::Rectangle<float> area, const std::vector<float>& ys, float thickness,
                                  juce::RectangleList<float>& spans);

        /** Where a level of the spectrum stands, 0 at -90 dB and below, 1 at 0 dB and above. */
        static float spectrumHeight (float level) noexcept;

        /** The wave and spectrum areas of a view of this size. */
        static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> plotAreas (float width, float height) noexcept;

        /** x of a frequency's grid line in a spectrum area. */
        static float gridLineX (double frequency, juce::Rectangle<float> spectrumArea, double sampleRate) noexcept;

        /** Lets the tests reach the renderer of earlier versions. */
        struct TestAccess;

    private:
        friend struct TestAccess;

        void paintFrame (juce::Graphics&, float w, float h) const;
        void paintTraces (juce::Graphics&, float w, float h) const;
        /** The input's envelope (teal, 1.2 thick, alpha 0.9), then the output's (orange, 1.6, alpha 0.95). */
        void drawWaves (juce::Graphics& g, juce::Rectangle<float> area) const;
        /** The parts of the wave and spectrum areas whose pixels differ between the columns and heights shown
            and the new ones (see Changes::areas). */
        void addChangedWaveAreas (juce::Rectangle<float> waveArea, juce::RectangleList<int>& areas) const;
        void addChangedSpectrumAreas (juce::Rectangle<float> spectrumArea, const std::array<float, 2 * numBands>& before,
                                      juce::RectangleList<int>& areas) const;
        void measureBands (const std::vector<float>& samples, Levels& bandLevels, double sampleRate);
        static void applyBallistics (const Levels& bandLevels, Levels& levels) noexcept;
        void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area) const;
        void drawGrid (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate) const;

        BrivoxProcessor& processor;
        ScopeTransform transform { fftOrder };   // juce::dsp::FFT's magnitudes, bit for bit
        std::array<std::pair<int, int>, numBands> bins {};   // bandBins of each band at binsSampleRate
        double binsSampleRate = 0.0;
        juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
        std::vector<float> drySamples = std::vector<float> ((size_t) ringSize, 0.0f);
        std::vector<float> wetSamples = std::vector<float> ((size_t) ringSize, 0.0f);
        std::vector<float> fftData = std::vector<float> ((size_t) (2 * fftSize), 0.0f);
        Levels dryLevels;
        Levels wetLevels;
        juce::Point<int> stillSize { -1, -1 };   // the size the still layer was painted for
        bool tracesHeld = false;                  // holdTracesInStillLayer
        bool stillHasTraces = false;              // the still layer was painted with the traces...
        int stillTracesVersion = -1;              // ...as they stood at this version
        int tracesVersion = 0;                    // counts the updates that changed the traces
        double tracesSampleRate = -1.0;           // the chain's rate at the last update, which places the grid

        // What the last update saw, to tell whether the next one changes the picture: the unsmoothed band
        // levels of the rings it analysed (and at which rate), the envelope columns and the spectrum heights.
        std::vector<float> incomingDry = std::vector<float> ((size_t) ringSize, 0.0f);   // the copy being taken
        std::vector<float> incomingWet = std::vector<float> ((size_t) ringSize, 0.0f);
        Levels dryBandLevels {}, wetBandLevels {};
        double bandSampleRate = 0.0;   // 0 until the first analysis
        std::array<std::vector<float>, 4> shownColumns, newColumns;   // dry tops, dry bottoms, wet tops, wet bottoms
        juce::Rectangle<float> shownColumnsArea;                      // the wave area shownColumns are for
        std::array<float, 2 * numBands> shownHeights {};

        /** A span of an envelope line in the layer's pixels: its edges, the columns and rows it reaches, and
            which of the four lines it belongs to (dry top, dry bottom, wet top, wet bottom). */
        struct LayerSpan
        {
            float left, right, top, bottom;
            int firstX, endX, firstY, endY, line;
        };

        // Scratch space of paint, kept so that painting allocates nothing once the size and the lines have been
        // seen: the envelope columns, the layer the envelopes are drawn into, the spans of the four lines in
        // the layer's pixels, listed for each column (where each column's list starts, and the next free place
        // in it while filling), and one column's coverage by a line and its pixels as laid so far.
        mutable std::array<std::vector<float>, 4> paintColumns;   // dry tops, bottoms, wet tops, bottoms
        mutable juce::Image waveLayer;
        mutable std::vector<LayerSpan> layerSpans;
        mutable std::vector<int> columnSpans, columnSpanStart, nextColumnSpan;
        mutable std::vector<float> coverage;
        mutable std::vector<juce::PixelARGB> columnPixels;
        mutable std::array<std::array<juce::PixelARGB, 256>, 2> inkAtLevel;   // each signal's colour blended over nothing at each level

        // What the last update reported, to tell what the next one changes: the view's size then (-1 before
        // the first update, when everything counts as changed).
        juce::Point<int> updatedSize { -1, -1 };

        // What waveLayer shows: the columns, area and scale it was rasterised from, so that a paint with the
        // same ones only draws it again.
        mutable std::array<std::vector<float>, 4> layerColumns;
        mutable juce::Rectangle<float> layerWaveArea;
        mutable float layerScale = 0.0f;
        mutable bool layerFilled = false;
        mutable juce::Range<int> layerInkRows;   // the rows of waveLayer that hold any ink

        // Paints the envelopes the way earlier versions did, as stroked paths; kept for the tests, which
        // compare both renderings of the same rings.
        bool strokedEnvelopes = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
    };
}
