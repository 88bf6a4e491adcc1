#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "chain/ReverbUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** SPACE: the framework's reverb (as ReverbUnit, the same bits with a reset that costs the same at any rate). */
    class Space
    {
    public:
        static constexpr EffectId id = EffectId::space;

        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // keeps no time

        /** The reverb settings a roll asks for. */
        static juce::Reverb::Parameters parametersFor (const Roll& roll) noexcept;

    private:
        ReverbUnit reverbUnit;
    };
}
