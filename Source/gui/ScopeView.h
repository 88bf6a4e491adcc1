#pragma once

#include "gui/LayeredView.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class BrivoxProcessor;

namespace brivox
{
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

        /** Copies the processor's scope rings and analyses both. Allocates nothing. */
        void update();

        /** Spectrum of the newest 2048 of 4096 samples into smoothed band levels in dB:
            an instant rise, a fall of 0.82 old + 0.18 new per call. */
        void analyse (const std::vector<float>& samples, Levels& levels);

        void paint (juce::Graphics&) override;

        bool stillLayerChanged() const override;
        void paintStillLayer (juce::Graphics&) override;

        const Levels& getDryLevels() const noexcept { return dryLevels; }
        const Levels& getWetLevels() const noexcept { return wetLevels; }
        const std::vector<float>& getDrySamples() const noexcept { return drySamples; }
        const std::vector<float>& getWetSamples() const noexcept { return wetSamples; }

        /** The highest frequency shown: 0.48 of the sample rate, at most 18 kHz. */
        static double topFrequency (double sampleRate) noexcept;

        /** The first and last transform bin (inclusive) that band b covers. */
        static std::pair<int, int> bandBins (int band, double sampleRate) noexcept;

        /** The envelope's top and bottom paths over an area, one point per pixel column (at least 2 columns). */
        static std::pair<juce::Path, juce::Path> makeWavePaths (juce::Rectangle<float> area, const std::vector<float>& samples);

        /** The wave and spectrum areas of a view of this size. */
        static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> plotAreas (float width, float height) noexcept;

        /** x of a frequency's grid line in a spectrum area. */
        static float gridLineX (double frequency, juce::Rectangle<float> spectrumArea, double sampleRate) noexcept;

    private:
        void paintFrame (juce::Graphics&, float w, float h) const;
        void paintTraces (juce::Graphics&, float w, float h) const;
        void drawWave (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& samples,
                       juce::Colour colour, float thickness, float alpha) const;
        void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area) const;
        void drawGrid (juce::Graphics& g, juce::Rectangle<float> area, double sampleRate) const;

        BrivoxProcessor& processor;
        juce::dsp::FFT fft { fftOrder };
        juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
        std::vector<float> drySamples = std::vector<float> ((size_t) ringSize, 0.0f);
        std::vector<float> wetSamples = std::vector<float> ((size_t) ringSize, 0.0f);
        std::vector<float> fftData = std::vector<float> ((size_t) (2 * fftSize), 0.0f);
        Levels dryLevels;
        Levels wetLevels;
        juce::Point<int> stillSize { -1, -1 };   // the size the still layer was painted for

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
    };
}
