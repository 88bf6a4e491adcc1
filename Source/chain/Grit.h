#pragma once

#include "chain/ChainMath.h"
#include "roll/Roll.h"

namespace brivox
{
    /** GRIT: a saturating drive with an optional sample-and-hold crush. */
    class Grit
    {
    public:
        void prepare (double sampleRate);
        void reset() noexcept;   // hold memory and counter
        void process (float* left, float* right, int numSamples, const Roll& roll) noexcept
        {
            processWith<ChainMath> (left, right, numSamples, roll);
        }

        /** process with another set of per-sample functions (LibraryMath for the tests' exact renders). Both
            give the same bits where the C library's tanhf is the classic one (glibc). */
        template <typename Math>
        void processWith (float* left, float* right, int numSamples, const Roll& roll) noexcept;

    private:
        float heldLeft = 0.0f;
        float heldRight = 0.0f;
        int holdCounter = 0;     // samples left before the next capture; carries over between chunks
    };
}
