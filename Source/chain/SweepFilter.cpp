/*
 * Filters both channels in place with a cutoff that a sine moves in octaves around the roll's own.
 * A roll sets type and resonance, process derives one cutoff per chunk from the phase, and advance
 * then moves that phase on.
 */
#include "chain/SweepFilter.h"

#include <algorithm>
#include <cmath>

namespace brivox
{
    void SweepFilter::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        // Two channels, so that left and right each have their own filter memory, addressed as 0
        // and 1 in process.
        filter.prepare ({ sampleRate, 32, 2 });
        sweepPhase = 0.0;
    }

    void SweepFilter::reset() noexcept
    {
        filter.reset();
    }

    void SweepFilter::applyRoll (const Roll& roll) noexcept
    {
        using Type = juce::dsp::StateVariableTPTFilterType;
        filter.setType (roll.filterType == 0 ? Type::lowpass : (roll.filterType == 1 ? Type::bandpass : Type::highpass));

        // Recomputes the coefficients with the cutoff the filter already has; the next FILTER chunk sets the cutoff.
        filter.setResonance (roll.filterResonance);
    }

    template <typename Math>
    void SweepFilter::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;

        // Once per chunk, from the phase at the chunk's start: the sine in double, the rest in single precision.
        const double sweep = std::sin (2.0 * juce::MathConstants<double>::pi * sweepPhase);
        // With 1000 Hz and 2 octaves the cutoff runs from 250 to 4000 Hz, equal musical distances
        // either way.
        float cutoff = std::pow (2.0f, (float) sweep * roll.filterSweepOctaves) * roll.filterCutoff;

        // The upper limit, 19845 Hz at 44100, stays under half the sample rate, which the filter
        // requires.
        if (cutoff < 60.0f)
            cutoff = 60.0f;
        else
            cutoff = std::min (cutoff, (float) (0.45 * sampleRate));

        filter.setCutoffFrequency (cutoff);

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = filter.processSample (0, left[i]);
            right[i] = filter.processSample (1, right[i]);
        }
    }

    void SweepFilter::advance (const EffectChunk& chunk, bool) noexcept
    {
        // Seconds to beats to sweep cycles: 480 samples at 48000 and 120 bpm are 0.02 beats, or
        // 0.005 of a 4-beat sweep.
        sweepPhase = std::fmod (sweepPhase + ((double) chunk.numSamples / sampleRate) * chunk.bpm / 60.0
                                                 / (double) chunk.roll.filterSweepBeats,
                                1.0);
    }

    template void SweepFilter::process<ChainMath> (const EffectChunk&) noexcept;
    template void SweepFilter::process<LibraryMath> (const EffectChunk&) noexcept;
}
