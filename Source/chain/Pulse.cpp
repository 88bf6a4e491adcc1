#include "chain/Pulse.h"

#include "chain/NoteTables.h"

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

void Pulse::process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept
{
    const double increment = phaseIncrement (bpm, roll);
    const float depth = roll.pulseDepth;
    const float exponent = 1.0f / roll.pulseCurve;

    for (int i = 0; i < numSamples; ++i)
    {
        // From the chunk's start phase, not accumulated per sample.
        const double phase = wrapUnit (pulsePhase + (double) i * increment);

        // A straight fall over the first 2 % of the cycle, then the swell back along the power curve.
        const float envelope = phase < 0.02 ? (float) (1.0 - phase / 0.02)
                                            : std::pow ((float) ((phase - 0.02) / 0.98), exponent);
        const float gain = 1.0f - (1.0f - envelope) * depth;
        left[i] *= gain;
        right[i] *= gain;
    }
}

void Pulse::advancePhase (int numSamples, double bpm, const Roll& roll) noexcept
{
    pulsePhase = std::fmod (pulsePhase + (double) numSamples * phaseIncrement (bpm, roll), 1.0);
}
