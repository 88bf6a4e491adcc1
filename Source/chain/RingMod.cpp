/*
 * Multiplies both channels in place by a sine-driven gain, worked out in blocks from a phase that
 * prepare zeroes and each process call leaves ready for the next.
 */
#include "chain/RingMod.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace brivox
{
    void RingMod::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        ringPhase = 0.0;
    }

    template <typename Math>
    void RingMod::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;
        // In cycles per sample: 441 Hz at 44100 gives 0.01, a carrier cycle of 100 samples.
        const double increment = (double) roll.ringFreq / sampleRate;
        const float depth = roll.ringDepth;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        constexpr int block = 32;
        double arguments[block];
        float carriers[block], gains[block];

        // The carrier from the chunk's start phase plus i increments, not accumulated per sample; the gains
        // of up to 32 samples are worked out in one loop of their own, which vectorises.
        for (int start = 0; start < numSamples; start += block)
        {
            const int length = std::min (block, numSamples - start);

            for (int j = 0; j < length; ++j)
                arguments[j] = twoPi * (ringPhase + (double) (start + j) * increment);

            Math::sinForFloat (arguments, carriers, length);

            // Depth 0 gives a gain of 1, so the signal passes unchanged; depth 0.5 swings it from
            // 0 to 1, and depth 1 leaves the bare carrier.
            for (int j = 0; j < length; ++j)
                gains[j] = carriers[j] * depth + (1.0f - depth);

            for (int j = 0; j < length; ++j)
            {
                left[start + j] *= gains[j];
                right[start + j] *= gains[j];
            }
        }

        // Moved only after the loop, because every block counts from the chunk's start. Keeping
        // just the fraction (1.22 becomes 0.22) stops the sine's argument growing and losing
        // precision.
        ringPhase = std::fmod (ringPhase + (double) numSamples * increment, 1.0);
    }

    template void RingMod::process<ChainMath> (const EffectChunk&) noexcept;
    template void RingMod::process<LibraryMath> (const EffectChunk&) noexcept;
}
