#pragma once

#include "chain/ChainMath.h"
#include "chain/SampleRing.h"
#include "roll/Roll.h"

namespace brivox
{
    /** TAPE: a wavering short delay with saturation and a one-pole tone filter. */
    class Tape
    {
    public:
        static constexpr double lineSeconds = 0.03;

        void prepare (double sampleRate);       // sizes the line; wow and flutter phases to 0
        void reset() noexcept;                  // line, write position and tone memories; phases keep their place; O(1)
        void process (float* left, float* right, int numSamples, const Roll& roll) noexcept
        {
            processWith<ChainMath> (left, right, numSamples, roll);
        }

        /** process with another set of per-sample functions (LibraryMath for the tests' exact renders). */
        template <typename Math>
        void processWith (float* left, float* right, int numSamples, const Roll& roll) noexcept;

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
