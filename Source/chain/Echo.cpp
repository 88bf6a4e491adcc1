#include "chain/Echo.h"

#include "roll/NoteTables.h"

#include <algorithm>

namespace brivox
{
    void Echo::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        echoLine.setLength ((int) (longestSeconds * sampleRate) + 4);
        echoDelay = 0.0f;
    }

    void Echo::reset() noexcept
    {
        echoLine.clear();
        echoDelay = 0.0f;
    }

    template <typename Math>
    void Echo::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;

        if (echoLine.getLength() == 0)
            return;

        // Target time once per chunk, in double; the glide and the line run in single precision.
        const double beats = noteValueAt (echoTimeTable, roll.echoTimeIndex).beats;
        const double wanted = beats * 60.0 / bpm * sampleRate;
        const double longest = (double) (echoLine.getLength() - 4);
        const float target = (float) (wanted < 1.0 ? 1.0 : std::min (wanted, longest));

        // Right after a reset the delay starts at its target; from then on every change glides.
        if (echoDelay <= 0.0f)
            echoDelay = target;

        const float feedback = roll.echoFeedback;
        const float level = roll.echoLevel;
        const bool pingPong = roll.echoPingPong;

        // The routing is fixed for the chunk, so each routing gets a loop of its own; so does a line written
        // all through, which stays so for the chunk and reads without the check for unwritten slots.
        const bool full = echoLine.isFull();

        if (pingPong)
            full ? run<true, true> (left, right, numSamples, target, feedback, level)
                 : run<true, false> (left, right, numSamples, target, feedback, level);
        else
            full ? run<false, true> (left, right, numSamples, target, feedback, level)
                 : run<false, false> (left, right, numSamples, target, feedback, level);
    }

    template <bool pingPong, bool lineIsFull>
    void Echo::run (float* left, float* right, int numSamples, float target, float feedback, float level) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            echoDelay = echoDelay + (target - echoDelay) * 0.0005f;   // a time constant of 2000 samples

            // Read before write, so the shortest delay of 1 sample reads the previous sample.
            const float readPos = (float) echoLine.getWritePosition() - echoDelay;
            float delayedLeft, delayedRight;
            if constexpr (lineIsFull)
                echoLine.readInterpolatedPairFromFull (readPos, delayedLeft, delayedRight);
            else
                echoLine.readInterpolatedPair (readPos, delayedLeft, delayedRight);

            if constexpr (pingPong)
                echoLine.write ((left[i] + right[i]) * 0.5f + delayedRight * feedback, delayedLeft * feedback);
            else
                echoLine.write (left[i] + delayedLeft * feedback, right[i] + delayedRight * feedback);

            left[i] = left[i] + delayedLeft * level;
            right[i] = right[i] + delayedRight * level;
            echoLine.advance();
        }
    }

    template void Echo::process<ChainMath> (const EffectChunk&) noexcept;
    template void Echo::process<LibraryMath> (const EffectChunk&) noexcept;
}
