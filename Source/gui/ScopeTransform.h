#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace brivox
{
    /** The magnitudes of a real signal's transform, bit for bit those of juce::dsp::FFT's own engine
        (performFrequencyOnlyForwardTransform asked for the non-negative frequencies), at a fraction of its cost:
        the same butterflies with the same twiddles and the same operations on each value, done stage after
        stage over separate real and imaginary parts, four values at a time where the processor has SSE2,
        without the framework's recursion and its complex type's checks for NaN. A signal with a sample that
        is not finite goes through the framework's transform, whose checks then decide the result.
        Where the framework uses another engine (Apple's vDSP, Intel's IPP or MKL, FFTW), so does this.
        Message thread only; allocates nothing once made. */
    class ScopeTransform
    {
    public:
        explicit ScopeTransform (int order);

        int getSize() const noexcept { return size; }

        /** As juce::dsp::FFT::performFrequencyOnlyForwardTransform (data, true): data holds 2 x size floats,
            the signal in the first size; afterwards the magnitudes of bins 0 to size / 2, the rest zero. Bins
            above lastBinNeeded (at most size / 2) may be left zero instead of taking their magnitudes. */
        void performFrequencyOnlyForwardTransform (float* data, int lastBinNeeded) const noexcept;

        /** Whether this build does the framework's fallback engine's arithmetic itself. */
        static constexpr bool replacesTheFrameworkEngine() noexcept
        {
           #if JUCE_MAC || JUCE_IOS || JUCE_IPP_AVAILABLE || JUCE_DSP_USE_INTEL_MKL || JUCE_DSP_USE_SHARED_FFTW || JUCE_DSP_USE_STATIC_FFTW
            return false;
           #else
            return true;
           #endif
        }

    private:
        /** One pass of butterflies of a radix (2 or 4) over blocks of radix x length values, whose twiddles step
            by stride through the table. */
        struct Stage
        {
            int radix, length, stride;
            size_t twiddles;   // where this stage's twiddles start in stageTwiddleRe / Im: length per tap
        };

        void runStage (const Stage& stage) const noexcept;

        const int size;
        juce::dsp::FFT framework;            // for signals that are not finite
        std::vector<int> order;              // the signal's index that each value starts from
        std::vector<Stage> stages;           // innermost first
        std::vector<float> stageTwiddleRe, stageTwiddleIm;
        mutable std::vector<float> re, im;
    };
}
