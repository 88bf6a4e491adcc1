#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "roll/Roll.h"

namespace brivox
{
    /** RING MOD: multiplies the signal by a sine carrier; the carrier moves only while the effect is on. */
    class RingMod
    {
    public:
        static constexpr EffectId id = EffectId::ringMod;

        void prepare (double sampleRate);       // carrier phase to 0
        void reset() noexcept {}                // nothing to clear; the carrier keeps its place
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // the carrier moves only while the effect is on

        /** Position in the carrier cycle, 0 to 1. */
        double getPhase() const noexcept { return ringPhase; }

    private:
        double sampleRate = 44100.0;
        double ringPhase = 0.0;
    };
}
