#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "roll/Roll.h"

#include <juce_dsp/juce_dsp.h>

namespace brivox
{
    /** FILTER: the framework's state-variable filter with a cutoff swept once per a number of beats. */
    class SweepFilter
    {
    public:
        static constexpr EffectId id = EffectId::filter;

        void prepare (double sampleRate);       // also sets the sweep phase to 0
        void reset() noexcept;                  // filter memory only; the sweep phase keeps running
        void applyRoll (const Roll& roll) noexcept;   // type and resonance
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        /** After every chunk, whether FILTER processed it or not: the sweep moves on. */
        void advance (const EffectChunk& chunk, bool processed) noexcept;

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
