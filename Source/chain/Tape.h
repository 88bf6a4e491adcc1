#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "chain/SampleRing.h"
#include "roll/Roll.h"

namespace brivox
{
    /** TAPE: a wavering short delay with saturation and a one-pole tone filter. */
    class Tape
    {
    public:
        static constexpr EffectId id = EffectId::tape;

        static constexpr double lineSeconds = 0.03;

        void prepare (double sampleRate);       // sizes the line; wow and flutter phases to 0
        void reset() noexcept;                  // line, write position and tone memories; phases keep their place; O(1)
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // wow and flutter move only while the effect is on

        double getWowPhase() const noexcept { return wowPhase; }
        double getFlutterPhase() const noexcept { return flutterPhase; }

    private:
        SampleRing tapeLine;    // its write position is the tape's
        double sampleRate = 44100.0;
        float tapeToneLeft = 0.0f;
        float tapeToneRight = 0.0f;
        double wowPhase = 0.0;
        double flutterPhase = 0.0;
    };
}
