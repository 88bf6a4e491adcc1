#pragma once

#include "chain/ChainMath.h"
#include "chain/EffectChunk.h"
#include "chain/SampleRing.h"
#include "roll/Roll.h"

namespace brivox
{
    /** ECHO: a tempo-synced delay with feedback, optional ping-pong and a glide on time changes. */
    class Echo
    {
    public:
        static constexpr EffectId id = EffectId::echo;

        static constexpr double longestSeconds = 3.0;

        void prepare (double sampleRate);       // sizes the line
        void reset() noexcept;                  // line, write position and glided delay time; O(1)
        void applyRoll (const Roll&) noexcept {}   // takes its settings from the roll in each chunk
        /** One chunk in place. Math is the set of per-sample functions: ChainMath, or LibraryMath for the
            tests' exact renders with the C library's calls. */
        template <typename Math = ChainMath>
        void process (const EffectChunk& chunk) noexcept;
        void advance (const EffectChunk&, bool) noexcept {}   // keeps no time

        /** The glided delay time in samples (0 after a reset, until the next ECHO chunk). */
        float getCurrentDelay() const noexcept { return echoDelay; }
        /** Length of the line in samples: the longest delay plus 4. */
        int getLineLength() const noexcept { return echoLine.getLength(); }

    private:
        template <bool pingPong, bool lineIsFull>
        void run (float* left, float* right, int numSamples, float target, float feedback, float level) noexcept;

        SampleRing echoLine;    // channel 0 left, 1 right; its write position is the echo's
        double sampleRate = 44100.0;
        float echoDelay = 0.0f;
    };
}
