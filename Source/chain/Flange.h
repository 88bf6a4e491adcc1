#pragma once

#include "chain/ChorusUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** FLANGE: a second instance of the framework's chorus, with feedback and a short centre delay. */
    class Flange
    {
    public:
        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        void process (float* left, float* right, int numSamples) noexcept;

    private:
        ChorusUnit unit;   // the framework's chorus, bit for bit, with a reset that costs the same at any rate
    };
}
