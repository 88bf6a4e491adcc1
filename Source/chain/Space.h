#pragma once

#include "chain/ReverbUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** SPACE: the framework's reverb (as ReverbUnit, the same bits with a reset that costs the same at any rate). */
    class Space
    {
    public:
        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        void process (float* left, float* right, int numSamples) noexcept;

        /** The reverb settings a roll asks for. */
        static juce::Reverb::Parameters parametersFor (const Roll& roll) noexcept;

    private:
        ReverbUnit reverbUnit;
    };
}
