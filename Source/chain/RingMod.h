#pragma once

#include "chain/ChainMath.h"
#include "roll/Roll.h"

namespace brivox
{
    /** RING MOD: multiplies the signal by a sine carrier; the carrier moves only while the effect is on. */
    class RingMod
    {
    public:
        void prepare (double sampleRate);       // carrier phase to 0
        void process (float* left, float* right, int numSamples, const Roll& roll) noexcept
        {
            processWith<ChainMath> (left, right, numSamples, roll);
        }

        /** process with another set of per-sample functions (LibraryMath for the tests' exact renders). */
        template <typename Math>
        void processWith (float* left, float* right, int numSamples, const Roll& roll) noexcept;

        /** Position in the carrier cycle, 0 to 1. */
        double getPhase() const noexcept { return ringPhase; }

    private:
        double sampleRate = 44100.0;
        double ringPhase = 0.0;
    };
}
