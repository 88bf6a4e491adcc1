#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "roll/Roll.h"

namespace brivox
{
    /** AUTO PAN: moves each channel between left and right with constant power. */
    class AutoPan
    {
    public:
        static constexpr EffectId id = EffectId::autoPan;

        void prepare (double sampleRate);       // phase to 0
        void reset() noexcept {}                // nothing to clear; the phase keeps running
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        /** After every chunk, whether AUTO PAN processed it or not: the phase moves on. */
        void advance (const EffectChunk& chunk, bool processed) noexcept;

        /** Position in the pan cycle, 0 to 1. */
        double getPhase() const noexcept { return panPhase; }

    private:
        double sampleRate = 44100.0;
        double panPhase = 0.0;
    };
}
