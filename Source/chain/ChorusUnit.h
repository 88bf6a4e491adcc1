#pragma once

#include "chain/LinearDryWet.h"
#include "chain/QuickClearDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace brivox
{
    /** The chorus of CHORUS and FLANGE: juce::dsp::Chorus<float> on two channels, with the same operations in
        the same order and so the same output bit for bit for the same calls, but with a reset that costs the
        same at any sample rate (its delay line is a QuickClearDelayLine, its dry/wet mixer a LinearDryWet). The
        framework's own oscillator and smoothers do the rest, as they do inside the framework's chorus. */
    class ChorusUnit
    {
    public:
        ChorusUnit();

        /** The framework's chorus settings, with its ranges: rate below 100 Hz, depth 0 to 1, centre delay held
            to 1 to 100 ms, feedback -1 to 1, mix 0 to 1. */
        void setRate (float newRateHz) noexcept;
        void setDepth (float newDepth) noexcept;
        void setCentreDelay (float newDelayMs) noexcept;
        void setFeedback (float newFeedback) noexcept;
        void setMix (float newMix) noexcept;

        /** Sizes everything for a sample rate and chunks of up to maximumBlockSize samples; allocates. */
        void prepare (double sampleRate, int maximumBlockSize);
        /** Clears the delay line and feedback, restarts the oscillator and jumps the smoothers to their targets. O(1). */
        void reset() noexcept;
        /** One chunk of both channels, in place; numSamples at most the prepared block size. */
        void process (float* left, float* right, int numSamples) noexcept;

    private:
        void update() noexcept;

        juce::dsp::Oscillator<float> osc;
        QuickClearDelayLine delay;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> oscVolume;
        std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 2> feedbackVolume;
        LinearDryWet dryWet;
        std::array<float, 2> lastOutput {};
        juce::AudioBuffer<float> bufferDelayTimes;   // the oscillator's output, then the delay in samples

        double sampleRate = 44100.0;
        float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;

        static constexpr float maxDepth = 1.0f, maxCentreDelayMs = 100.0f, oscVolumeMultiplier = 0.5f,
                               maximumDelayModulation = 20.0f;
    };
}
