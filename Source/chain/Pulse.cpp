#include "chain/Pulse.h"

#include "roll/NoteTables.h"

#include <algorithm>
#include <cmath>

namespace brivox
{
    namespace
    {
        /** fmod (x, 1.0), bit for bit, without the library call for the phases this effect meets (0 to 2);
            anything else goes to fmod. */
        inline double wrapUnit (double x) noexcept
        {
            if (x >= 0.0 && x < 2.0)
                return x >= 1.0 ? x - 1.0 : x;   // exact: no rounding for x from 1 to 2

            return std::fmod (x, 1.0);
        }

        /** inFall ? ifFalling : ifSwelling, picked on the sign bit of the swell's base with integer operations
            only, so that both are worked out and the loop vectorises. */
        inline float pickOnFall (float swellBase, float ifFalling, float ifSwelling) noexcept
        {
            const uint32_t falling = (uint32_t) ((int32_t) chainmath::bitsOf (swellBase) >> 31);   // all ones or 0
            return chainmath::floatFromBits ((chainmath::bitsOf (ifFalling) & falling) | (chainmath::bitsOf (ifSwelling) & ~falling));
        }
    }

    void Pulse::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        pulsePhase = 0.0;
    }

    double Pulse::phaseIncrement (double bpm, const Roll& roll) const noexcept
    {
        const double beats = noteValueAt (pulseRateTable, roll.pulseRateIndex).beats;
        return (bpm / 60.0) / beats / sampleRate;
    }

    template <typename Math>
    void Pulse::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;
        const double increment = phaseIncrement (bpm, roll);
        const float depth = roll.pulseDepth;
        const float exponent = 1.0f / roll.pulseCurve;
        constexpr int block = 32;
        double phases[block];
        float swellBases[block], bases[block], swells[block];

        for (int start = 0; start < numSamples; start += block)
        {
            const int length = std::min (block, numSamples - start);

            // From the chunk's start phase, not accumulated per sample. The phases of a block almost always stay
            // below 2, where the wrap subtracts the whole part (0 or 1, exact) and the loop vectorises; either
            // way the phase has fmod's bits.
            if (pulsePhase >= 0.0 && increment >= 0.0 && pulsePhase + (double) (start + length - 1) * increment < 2.0)
            {
                for (int j = 0; j < length; ++j)
                {
                    const double unwrapped = pulsePhase + (double) (start + j) * increment;
                    phases[j] = unwrapped - (double) (int) unwrapped;
                }
            }
            else
            {
                for (int j = 0; j < length; ++j)
                    phases[j] = wrapUnit (pulsePhase + (double) (start + j) * increment);
            }

            // Both branches of the envelope are worked out for every sample and one is picked, on the sign of
            // the swell's base: negative (or -0) exactly when the phase is below 0.02, since the difference of
            // two unequal doubles is never 0. In the fall the power curve is worked out on 1 and unused.
            for (int j = 0; j < length; ++j)
                swellBases[j] = (float) ((phases[j] - 0.02) / 0.98);

            for (int j = 0; j < length; ++j)
                bases[j] = pickOnFall (swellBases[j], 1.0f, swellBases[j]);

            Math::pow (bases, exponent, swells, length);

            for (int j = 0; j < length; ++j)
            {
                // A straight fall over the first 2 % of the cycle, then the swell back along the power curve.
                const auto fall = (float) (1.0 - phases[j] / 0.02);
                const float envelope = pickOnFall (swellBases[j], fall, swells[j]);
                const float gain = 1.0f - (1.0f - envelope) * depth;
                left[start + j] *= gain;
                right[start + j] *= gain;
            }
        }
    }

    void Pulse::advance (const EffectChunk& chunk, bool) noexcept
    {
        pulsePhase = std::fmod (pulsePhase + (double) chunk.numSamples * phaseIncrement (chunk.bpm, chunk.roll), 1.0);
    }

    template void Pulse::process<ChainMath> (const EffectChunk&) noexcept;
    template void Pulse::process<LibraryMath> (const EffectChunk&) noexcept;
}
