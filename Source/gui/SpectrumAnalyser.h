#pragma once

#include "gui/ScopeTransform.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <utility>
#include <vector>

namespace brivox
{
    /** The scope's spectrum: levels in dB of 110 log-spaced bands from 30 Hz up, each band the loudest bin of a
        Hann-windowed 2048-point transform that it covers, and the ballistics that smooth them for showing.
        Message thread only; allocates nothing once made. */
    class SpectrumAnalyser
    {
    public:
        static constexpr int fftOrder = 11;
        static constexpr int fftSize = 1 << fftOrder;
        static constexpr int numBands = 110;
        static constexpr float floorDb = -100.0f;
        static constexpr double lowestFrequency = 30.0;

        using Levels = std::array<float, numBands>;

        /** The levels in dB of the bands of the newest fftSize samples (a full-scale sine centred on a bin reads
            +6 dB), floorDb at the lowest. The bands follow the sample rate, up to topFrequency. */
        void measureBands (const std::vector<float>& samples, Levels& bandLevels, double sampleRate);

        /** Moves shown levels on towards measured ones: an instant rise, a fall of 0.82 old + 0.18 new per call. */
        static void applyBallistics (const Levels& bandLevels, Levels& levels) noexcept;

        /** The highest frequency shown: 0.48 of the sample rate, at most 18 kHz. */
        static double topFrequency (double sampleRate) noexcept;

        /** The first and last transform bin (inclusive) that band b covers. */
        static std::pair<int, int> bandBins (int band, double sampleRate) noexcept;

    private:
        ScopeTransform transform { fftOrder };   // juce::dsp::FFT's magnitudes, bit for bit
        std::array<std::pair<int, int>, numBands> bins {};   // bandBins of each band at binsSampleRate
        double binsSampleRate = 0.0;
        juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
        std::vector<float> fftData = std::vector<float> ((size_t) (2 * fftSize), 0.0f);
    };
}
