#include "chain/Grit.h"

#include <algorithm>

namespace brivox
{
    void Grit::prepare (double /*sampleRate*/)
    {
        reset();
    }

    void Grit::reset() noexcept
    {
        heldLeft = 0.0f;
        heldRight = 0.0f;
        holdCounter = 0;
    }

    template <typename Math>
    void Grit::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;
        // Single precision throughout; s makes the curve pass through 0.5 at 0.5 for every drive.
        const float drive = 9.0f * roll.driveAmount + 1.0f;
        const float scale = 0.5f / Math::classicTanh (0.5f * drive);
        const int crushFactor = roll.crushFactor;
        constexpr int block = 32;

        // Up to 32 samples at a time: the curve's arguments of both channels side by side in one array, the
        // tanh over all of them at once (vectorised), then the scale.
        float curve[2 * block + 2];   // up to 32 samples, or 33 captures, of two channels

        for (int start = 0; start < numSamples; start += block)
        {
            const int length = std::min (block, numSamples - start);
            float* blockLeft = left + start;
            float* blockRight = right + start;

            if (crushFactor <= 1)
            {
                for (int j = 0; j < length; ++j)
                {
                    curve[j] = drive * blockLeft[j];
                    curve[length + j] = drive * blockRight[j];
                }

                Math::classicTanh (curve, 2 * length);

                for (int j = 0; j < length; ++j)
                {
                    blockLeft[j] = scale * curve[j];
                    blockRight[j] = scale * curve[length + j];
                }

                continue;
            }

            // A held sample gives the same curve value every time, so the curve runs once per capture: the
            // captures first (left at 2 m, right at 2 m + 1), then their curve, then the samples take the value
            // of the capture they hold. A hold carried over from the last chunk is shaped again here, as the
            // drive may have changed since.
            int captureOf[block];
            int captures = 0;

            if (holdCounter > 0)
            {
                curve[0] = drive * heldLeft;
                curve[1] = drive * heldRight;
                captures = 1;
            }

            for (int j = 0; j < length; ++j)
            {
                if (holdCounter <= 0)
                {
                    heldLeft = blockLeft[j];
                    heldRight = blockRight[j];
                    holdCounter = crushFactor;
                    curve[2 * captures] = drive * heldLeft;
                    curve[2 * captures + 1] = drive * heldRight;
                    ++captures;
                }

                --holdCounter;
                captureOf[j] = captures - 1;
            }

            Math::classicTanh (curve, 2 * captures);

            for (int j = 0; j < length; ++j)
            {
                blockLeft[j] = scale * curve[2 * captureOf[j]];
                blockRight[j] = scale * curve[2 * captureOf[j] + 1];
            }
        }
    }

    template void Grit::process<ChainMath> (const EffectChunk&) noexcept;
    template void Grit::process<LibraryMath> (const EffectChunk&) noexcept;
}
