#pragma once

#include "chain/ChainMath.h"
#include "roll/Roll.h"

namespace brivox
{
    /** AUTO PAN: moves each channel between left and right with constant power. */
    class AutoPan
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

        /** Runs every chunk, whether AUTO PAN is on or off. */
        void advancePhase (int numSamples, double bpm, const Roll& roll) noexcept;

        /** Position in the pan cycle, 0 to 1. */
        double getPhase() const noexcept { return panPhase; }

    private:
        double sampleRate = 44100.0;
        double panPhase = 0.0;
    };
}
