#include "chain/Pulse.h"

#include "chain/NoteTables.h"

#include <algorithm>
#include <cmath>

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
void Pulse::processWith (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept
{
    const double increment = phaseIncrement (bpm, roll);
    const float depth = roll.pulseDepth;
    const float exponent = 1.0f / roll.pulseCurve;
    constexpr int block = 32;
    double phases[block];
    float bases[block], swells[block];

    for (int start = 0; start < numSamples; start += block)
    {
        const int length = std::min (block, numSamples - start);

        // From the chunk's start phase, not accumulated per sample.
        for (int j = 0; j < length; ++j)
        {
            const double phase = wrapUnit (pulsePhase + (double) (start + j) * increment);
            phases[j] = phase;
            bases[j] = phase < 0.02 ? 1.0f : (float) ((phase - 0.02) / 0.98);
        }

        // The power curve in a loop of its own, which vectorises; in the fall it is worked out on 1 and unused.
        for (int j = 0; j < length; ++j)
            swells[j] = Math::pow (bases[j], exponent);

        for (int j = 0; j < length; ++j)
        {
            // A straight fall over the first 2 % of the cycle, then the swell back along the power curve.
            const double phase = phases[j];
            const float envelope = phase < 0.02 ? (float) (1.0 - phase / 0.02) : swells[j];
            const float gain = 1.0f - (1.0f - envelope) * depth;
            left[start + j] *= gain;
            right[start + j] *= gain;
        }
    }
}

void Pulse::advancePhase (int numSamples, double bpm, const Roll& roll) noexcept
{
    pulsePhase = std::fmod (pulsePhase + (double) numSamples * phaseIncrement (bpm, roll), 1.0);
}

template void Pulse::processWith<ChainMath> (float*, float*, int, const Roll&, double) noexcept;
template void Pulse::processWith<LibraryMath> (float*, float*, int, const Roll&, double) noexcept;
