#pragma once

#include "chain/ChainMath.h"
#include "chain/ChorusUnit.h"
#include "chain/EffectChunk.h"
#include "roll/Roll.h"

namespace brivox
{
    /** CHORUS: the framework's chorus with a fixed 8 ms centre delay and no feedback. */
    class Chorus
    {
    public:
        static constexpr EffectId id = EffectId::chorus;

        static constexpr float centreDelayMs = 8.0f;

        void prepare (double sampleRate);
        void reset() noexcept;
        void applyRoll (const Roll& roll) noexcept;
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // the unit's oscillator runs only while it processes

    private:
        ChorusUnit unit;   // the framework's chorus, bit for bit, with a reset that costs the same at any rate
    };
}
