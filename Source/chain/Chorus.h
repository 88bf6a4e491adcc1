#pragma once

#include "chain/ChorusUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** CHORUS: the framework's chorus with a fixed 8 ms centre delay and no feedback. */
    class Chorus
    {
    public:
        static constexpr float centreDelayMs = 8.0f;

        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        void process (float* left, float* right, int numSamples) noexcept;

    private:
        ChorusUnit unit;   // the framework's chorus, bit for bit, with a reset that costs the same at any rate
    };
}
