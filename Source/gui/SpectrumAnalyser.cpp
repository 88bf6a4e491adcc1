#include "gui/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace brivox
{
    double SpectrumAnalyser::topFrequency (double sampleRate) noexcept
    {
        return juce::jmin (0.48 * sampleRate, 18000.0);
    }

    std::pair<int, int> SpectrumAnalyser::bandBins (int band, double sampleRate) noexcept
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

    void SpectrumAnalyser::measureBands (const std::vector<float>& samples, Levels& bandLevels, double sampleRate)
    {
        jassert (samples.size() >= (size_t) fftSize);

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

    void SpectrumAnalyser::applyBallistics (const Levels& bandLevels, Levels& levels) noexcept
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
}
