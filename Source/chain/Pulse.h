#pragma once

#include "chain/ChainMath.h"
#include "roll/Roll.h"

namespace brivox
{
    /** PULSE: ducks the level once per note value and lets it swell back. */
    class Pulse
    {
    public:
        void prepare (double sampleRate);       // phase to 0
        void process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept
        {
            processWith<ChainMath> (left, right, numSamples, roll, bpm);
        }

        /** process with another set of per-sample functions (LibraryMath for the tests' exact renders). */
        template <typename Math>
        void processWith (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept;

        /** Runs every chunk, whether PULSE is on or off. */
        void advancePhase (int numSamples, double bpm, const Roll& roll) noexcept;

        /** Position in the pulse cycle, 0 to 1. */
        double getPhase() const noexcept { return pulsePhase; }

    private:
        double phaseIncrement (double bpm, const Roll& roll) const noexcept;

        double sampleRate = 44100.0;
        double pulsePhase = 0.0;
    };
}
