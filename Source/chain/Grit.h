#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "roll/Roll.h"

namespace brivox
{
    /** GRIT: a saturating drive with an optional sample-and-hold crush. */
    class Grit
    {
    public:
        static constexpr EffectId id = EffectId::grit;

        void prepare (double sampleRate);
        void reset() noexcept;   // hold memory and counter
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders (the same bits where the C library's tanhf is the classic one, glibc's). */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // keeps no time

    private:
        float heldLeft = 0.0f;
        float heldRight = 0.0f;
        int holdCounter = 0;     // samples left before the next capture; carries over between chunks
    };
}
