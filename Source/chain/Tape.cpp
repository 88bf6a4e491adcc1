#include "chain/Tape.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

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
void Tape::processWith (float* left, float* right, int numSamples, const Roll& roll) noexcept
{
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

    // Up to 32 samples at a time, in steps: the wow and flutter phases, the delays, the reads from the
    // line, the saturation, the tone filter. The steps with the sines and the saturation have no
    // dependence from sample to sample and vectorise; every value is what a sample-by-sample loop of
    // the same operations gives.
    constexpr int block = 32;
    double wowPhases[block], flutterPhases[block];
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

        for (int j = 0; j < length; ++j)
            delays[j] = baseDelay + wowDepth * (float) Math::sin (twoPi * wowPhases[j])
                        + flutterDepth * (float) Math::sin (twoPi * flutterPhases[j]);

        for (int j = 0; j < length; ++j)
        {
            // Write before read: the read is always at least 4.6 ms back.
            tapeLine.write (blockLeft[j], blockRight[j]);
            const float readPos = (float) tapeLine.getWritePosition() - delays[j];
            tapeLine.readInterpolatedPair (readPos, delayedLeft[j], delayedRight[j]);
            tapeLine.advance();
        }

        for (int j = 0; j < length; ++j)
        {
            delayedLeft[j] = scale * Math::tanh (drive * delayedLeft[j]);
            delayedRight[j] = scale * Math::tanh (drive * delayedRight[j]);
        }

        for (int j = 0; j < length; ++j)
        {
            tapeToneLeft = tapeToneLeft + (delayedLeft[j] - tapeToneLeft) * toneCoefficient;
            tapeToneRight = tapeToneRight + (delayedRight[j] - tapeToneRight) * toneCoefficient;

            // No dry path: the output is all tape.
            blockLeft[j] = tapeToneLeft;
            blockRight[j] = tapeToneRight;
        }
    }
}

template void Tape::processWith<ChainMath> (float*, float*, int, const Roll&) noexcept;
template void Tape::processWith<LibraryMath> (float*, float*, int, const Roll&) noexcept;
