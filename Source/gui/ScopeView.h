#pragma once

#include "gui/EnvelopeRasteriser.h"
#include "gui/LayeredView.h"
#include "gui/SpectrumAnalyser.h"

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
        static constexpr int numBands = SpectrumAnalyser::numBands;
        static constexpr float floorDb = SpectrumAnalyser::floorDb;

        using Levels = SpectrumAnalyser::Levels;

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

        /** Copies the processor's scope rings and analyses both; says what would now be drawn differently
            (valid until the next update). Rings that hold the same samples as last time are not transformed
            again: their band levels are the same, and only the falling ballistics move on. Allocates nothing
            once the view has its size and its areas' list has grown to what the lines need. */
        const Changes& update();

        /** Spectrum of the newest 2048 of 4096 samples into smoothed band levels in dB, at the chain's rate:
            an instant rise, a fall of 0.82 old + 0.18 new per call. */
        void analyse (const std::vector<float>& samples, Levels& levels);

        /** The parts of the view that its moving layer draws in: the wave area and the spectrum area. */
        std::pair<juce::Rectangle<int>, juce::Rectangle<int>> movingAreas() const noexcept;

        void paint (juce::Graphics&) override;

        /** Paints as paint does, with the envelopes drawn by drawEnvelopes (juce::Graphics&, juce::Rectangle<float>
            waveArea) instead of the view's rasteriser (the tests' stroked lines, to compare the two). */
        template <typename DrawEnvelopes>
        void paintWith (juce::Graphics& g, DrawEnvelopes&& drawEnvelopes)
        {
            if (isStillLayerBelow() && stillSize.x >= 0)
            {
                if (! stillHasTraces)
                    paintTraces (g, (float) stillSize.x, (float) stillSize.y, drawEnvelopes);

                return;
            }

            const auto w = (float) getWidth();
            const auto h = (float) getHeight();
            paintFrame (g, w, h);
            paintTraces (g, w, h, drawEnvelopes);
        }

        bool stillLayerChanged() const override;
        void paintStillLayer (juce::Graphics&) override;

        /** Whether the still layer also holds the waves and spectra as they are now: worth it while they stand
            still (a stopped host), and the still layer changes whenever they move. Off until set. */
        void holdTracesInStillLayer (bool shouldHold) noexcept { tracesHeld = shouldHold; }

        const Levels& getDryLevels() const noexcept { return dryLevels; }
        const Levels& getWetLevels() const noexcept { return wetLevels; }
        const std::vector<float>& getDrySamples() const noexcept { return drySamples; }
        const std::vector<float>& getWetSamples() const noexcept { return wetSamples; }

        /** What drew the envelopes last: their layer, and the points, area and display scale it shows. */
        const EnvelopeRasteriser& getEnvelopeRasteriser() const noexcept { return envelopes; }

        /** The envelope's top and bottom y for each pixel column of an area (at least 2 columns), from the
            smallest and largest sample that falls in the column. */
        static void waveColumns (juce::Rectangle<float> area, const std::vector<float>& samples,
                                 std::vector<float>& tops, std::vector<float>& bottoms);

        /** Rounds envelope points to 1/256 of a pixel, the framework rasteriser's own precision: a tail of
            sound too faint to move a pixel then leaves the points, and the picture, as they were. */
        static void snapToSubpixels (std::vector<float>& ys) noexcept;

        /** Where a level of the spectrum stands, 0 at -90 dB and below, 1 at 0 dB and above. */
        static float spectrumHeight (float level) noexcept;

        /** The wave and spectrum areas of a view of this size. */
        static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> plotAreas (float width, float height) noexcept;

        /** x of a frequency's grid line in a spectrum area. */
        static float gridLineX (double frequency, juce::Rectangle<float> spectrumArea, double sampleRate) noexcept;

    private:
        void paintFrame (juce::Graphics&, float w, float h) const;

        template <typename DrawEnvelopes>
        void paintTraces (juce::Graphics& g, float w, float h, DrawEnvelopes& drawEnvelopes) const
        {
            const auto [waveArea, spectrumArea] = plotAreas (w, h);
            drawEnvelopes (g, waveArea);
            paintSpectrumArea (g, spectrumArea);
        }

        /** The input's envelope (teal, 1.2 thick, alpha 0.9), then the output's (orange, 1.6, alpha 0.95). */
        void drawWaves (juce::Graphics& g, juce::Rectangle<float> area) const;
        /** The spectra and their grid, clipped to the spectrum area and its margin. */
        void paintSpectrumArea (juce::Graphics& g, juce::Rectangle<float> area) const;
        /** The parts of the wave and spectrum areas whose pixels differ between the columns and heights shown
            and the new ones (see Changes::areas). */
        void addChangedWaveAreas (juce::Rectangle<float> waveArea, juce::RectangleList<int>& areas) const;
        void addChangedSpectrumAreas (juce::Rectangle<float> spectrumArea, const std::array<float, 2 * numBands>& before,
                                      juce::RectangleList<int>& areas) const;
        void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area) const;
        void strokeCurve (juce::Graphics& g, const juce::Path& curve, const juce::PathStrokeType& stroke) const;
        void drawGrid (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate) const;

        BrivoxProcessor& processor;
        SpectrumAnalyser analyser;
        std::vector<float> drySamples = std::vector<float> ((size_t) ringSize, 0.0f);
        std::vector<float> wetSamples = std::vector<float> ((size_t) ringSize, 0.0f);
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
        EnvelopeRasteriser::Columns shownColumns, newColumns;
        juce::Rectangle<float> shownColumnsArea;   // the wave area shownColumns are for
        std::array<float, 2 * numBands> shownHeights {};

        // What the last update reported, to tell what the next one changes: the view's size then (-1 before
        // the first update, when everything counts as changed).
        juce::Point<int> updatedSize { -1, -1 };
        Changes changes;   // the last update's, kept so that its list of areas keeps its storage

        // Kept by paint, so that painting allocates nothing once the size and the lines have been seen: the
        // envelope points of an area other than the last update's, and the rasteriser with its layer.
        mutable EnvelopeRasteriser::Columns paintColumns;
        mutable EnvelopeRasteriser envelopes;

        // The spectra's outlines and the stroke of each, and the grid's font, kept for the same reason.
        mutable juce::Path outputCurve, inputCurve, curveStroke;
        juce::Font gridFont;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
    };
}
