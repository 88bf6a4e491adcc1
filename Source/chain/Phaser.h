#pragma once

#include "chain/PhaserUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** PHASER: the framework's phaser. */
    class Phaser
    {
    public:
        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        /** Works out ahead the costly part of a later applyRoll with this roll (see PhaserUnit::prepareCentreFrequency). */
        void prepareFor (const Roll& roll) noexcept;
        void process (float* left, float* right, int numSamples) noexcept;

    private:
        PhaserUnit unit;   // the framework's phaser, bit for bit, at about two thirds of its cost
    };
}
