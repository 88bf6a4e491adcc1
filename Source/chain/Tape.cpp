#include "chain/Tape.h"

#include <juce_core/juce_core.h>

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

void Tape::process (float* left, float* right, int numSamples, const Roll& roll) noexcept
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

    for (int i = 0; i < numSamples; ++i)
    {
        // Write before read: the read is always at least 4.6 ms back.
        tapeLine.write (left[i], right[i]);

        const float delay = baseDelay + wowDepth * (float) std::sin (twoPi * wowPhase)
                            + flutterDepth * (float) std::sin (twoPi * flutterPhase);
        const float readPos = (float) tapeLine.getWritePosition() - delay;
        float delayedLeft, delayedRight;
        tapeLine.readInterpolatedPair (readPos, delayedLeft, delayedRight);

        const float saturatedLeft = scale * std::tanh (drive * delayedLeft);
        const float saturatedRight = scale * std::tanh (drive * delayedRight);

        tapeToneLeft = tapeToneLeft + (saturatedLeft - tapeToneLeft) * toneCoefficient;
        tapeToneRight = tapeToneRight + (saturatedRight - tapeToneRight) * toneCoefficient;

        // No dry path: the output is all tape.
        left[i] = tapeToneLeft;
        right[i] = tapeToneRight;
        tapeLine.advance();

        wowPhase += wowIncrement;
        flutterPhase += flutterIncrement;

        if (wowPhase >= 1.0)
            wowPhase -= 1.0;

        if (flutterPhase >= 1.0)
            flutterPhase -= 1.0;
    }
}
