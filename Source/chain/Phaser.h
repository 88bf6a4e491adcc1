#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "chain/PhaserUnit.h"
#include "roll/Roll.h"

namespace brivox
{
    /** PHASER: the framework's phaser. */
    class Phaser
    {
    public:
        static constexpr EffectId id = EffectId::phaser;

        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        /** Works out ahead the costly part of a later applyRoll with this roll (see PhaserUnit::prepareCentreFrequency). */
        void prepareFor (const Roll& roll) noexcept;
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // the unit's oscillator runs only while it processes

    private:
        PhaserUnit unit;   // the framework's phaser, bit for bit, at about two thirds of its cost
    };
}
