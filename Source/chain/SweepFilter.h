#pragma once

#include "roll/Roll.h"

#include <juce_dsp/juce_dsp.h>

namespace brivox
{
    /** FILTER: the framework's state-variable filter with a cutoff swept once per a number of beats. */
    class SweepFilter
    {
    public:
        void prepare (double sampleRate);       // also sets the sweep phase to 0
        void reset() noexcept;                  // filter memory only; the sweep phase keeps running
        void applyRoll (const Roll& roll) noexcept;   // type and resonance
        void process (float* left, float* right, int numSamples, const Roll& roll) noexcept;
        /** Runs every chunk, whether FILTER is on or off. */
        void advancePhase (int numSamples, double bpm, const Roll& roll) noexcept;

        /** The cutoff the filter runs at now, in Hz (set at the start of each FILTER chunk). */
        float getCutoffFrequency() const noexcept { return filter.getCutoffFrequency(); }
        /** Position in the sweep cycle, 0 to 1. */
        double getSweepPhase() const noexcept { return sweepPhase; }

    private:
        juce::dsp::StateVariableTPTFilter<float> filter;
        double sampleRate = 44100.0;
        double sweepPhase = 0.0;
    };
}
