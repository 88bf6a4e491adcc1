#include "chain/Tape.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace brivox
{
    void Tape::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        tapeLine.setLength ((int) (lineSeconds * sampleRate) + 8);
        tapeToneLeft = 0.0f;
        tapeToneRight = 0.0f;
        wowPhase = 0.0;
        flutterPhase = 0.0;
    }

    void Tape::reset() noexcept
    {
        tapeLine.clear();
        tapeToneLeft = 0.0f;
        tapeToneRight = 0.0f;
    }

    template <typename Math>
    void Tape::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;
        if (tapeLine.getLength() == 0)
            return;

        // Once per chunk, each in the precision the sound was tuned with.
        const float baseDelay = (float) (0.008 * sampleRate);
        const float wowDepth = (float) (0.003 * sampleRate) * roll.tapeWobble;
        const float flutterDepth = (float) (0.0004 * sampleRate) * roll.tapeWobble;
        const double wowIncrement = 0.7 / sampleRate;       // 0.7 Hz
        const double flutterIncrement = 7.3 / sampleRate;   // 7.3 Hz
        const float drive = 3.0f * roll.tapeWarmth + 1.0f;
        const float scale = 0.5f / std::tanh (0.5f * drive);
        const float toneCoefficient = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * roll.tapeTone / (float) sampleRate);
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        // The delay moves within B - |W| - |F| and B + |W| + |F| (and a rounding); see the write and read below.
        constexpr int block = 32;
        const float shortestDelay = baseDelay - std::abs (wowDepth) - std::abs (flutterDepth);
        const float longestDelay = baseDelay + std::abs (wowDepth) + std::abs (flutterDepth);
        const bool readsStayBehindTheBlock = shortestDelay > 4.0f && longestDelay < (float) (tapeLine.getLength() - block - 4);

        // Up to 32 samples at a time, in steps: the wow and flutter phases, the delays, the reads from the
        // line, the saturation, the tone filter. The steps with the sines and the saturation have no
        // dependence from sample to sample and vectorise; every value is what a sample-by-sample loop of
        // the same operations gives.
        double wowPhases[block], flutterPhases[block], wowSines[block], flutterSines[block];
        float delays[block], delayedLeft[block], delayedRight[block];

        for (int start = 0; start < numSamples; start += block)
        {
            const int length = std::min (block, numSamples - start);
            float* blockLeft = left + start;
            float* blockRight = right + start;

            for (int j = 0; j < length; ++j)
            {
                wowPhases[j] = wowPhase;
                flutterPhases[j] = flutterPhase;
                wowPhase += wowIncrement;
                flutterPhase += flutterIncrement;

                if (wowPhase >= 1.0)
                    wowPhase -= 1.0;

                if (flutterPhase >= 1.0)
                    flutterPhase -= 1.0;
            }

            // The sines to a double's precision before their rounding to float: the delay, some 400 samples as a
            // float, would round another way now and then with a sine that is only a float's unit close, and
            // move the read by up to 3e-5 of a sample.
            for (int j = 0; j < length; ++j)
            {
                wowSines[j] = twoPi * wowPhases[j];
                flutterSines[j] = twoPi * flutterPhases[j];
            }

            Math::sin (wowSines, wowSines, length);
            Math::sin (flutterSines, flutterSines, length);

            for (int j = 0; j < length; ++j)
                delays[j] = baseDelay + wowDepth * (float) wowSines[j] + flutterDepth * (float) flutterSines[j];

            // Write before read: the read is always at least 4.6 ms back. While every read stays more than four
            // samples back and well short of the line's length, no read of the block touches a slot that a
            // later write of the block fills, so the block is written first and then read at the same
            // positions, from a full line without the check for unwritten slots; otherwise sample by sample.
            const int firstWritePos = tapeLine.getWritePosition();
            const int lineLength = tapeLine.getLength();

            if (readsStayBehindTheBlock && tapeLine.isFull())
            {
                tapeLine.writeBlock (blockLeft, blockRight, length);

                for (int j = 0, writePos = firstWritePos; j < length; ++j)
                {
                    const float readPos = (float) writePos - delays[j];
                    tapeLine.readInterpolatedPairFromFull (readPos, delayedLeft[j], delayedRight[j]);

                    if (++writePos >= lineLength)
                        writePos = 0;
                }
            }
            else
            {
                for (int j = 0; j < length; ++j)
                {
                    tapeLine.write (blockLeft[j], blockRight[j]);
                    const float readPos = (float) tapeLine.getWritePosition() - delays[j];
                    tapeLine.readInterpolatedPair (readPos, delayedLeft[j], delayedRight[j]);
                    tapeLine.advance();
                }
            }

            for (int j = 0; j < length; ++j)
            {
                delayedLeft[j] = drive * delayedLeft[j];
                delayedRight[j] = drive * delayedRight[j];
            }

            Math::tanh (delayedLeft, length);
            Math::tanh (delayedRight, length);

            for (int j = 0; j < length; ++j)
            {
                const float saturatedLeft = scale * delayedLeft[j];
                const float saturatedRight = scale * delayedRight[j];
                tapeToneLeft = tapeToneLeft + (saturatedLeft - tapeToneLeft) * toneCoefficient;
                tapeToneRight = tapeToneRight + (saturatedRight - tapeToneRight) * toneCoefficient;

                // No dry path: the output is all tape.
                blockLeft[j] = tapeToneLeft;
                blockRight[j] = tapeToneRight;
            }
        }
    }

    template void Tape::process<ChainMath> (const EffectChunk&) noexcept;
    template void Tape::process<LibraryMath> (const EffectChunk&) noexcept;
}
