#include "chain/RingMod.h"

#include <juce_core/juce_core.h>

#include <cmath>

void RingMod::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    ringPhase = 0.0;
}

void RingMod::process (float* left, float* right, int numSamples, const Roll& roll) noexcept
{
    const double increment = (double) roll.ringFreq / sampleRate;
    const float depth = roll.ringDepth;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const double carrier = std::sin (twoPi * (ringPhase + (double) i * increment));
        const float gain = (float) carrier * depth + (1.0f - depth);
        left[i] *= gain;
        right[i] *= gain;
    }

    ringPhase = std::fmod (ringPhase + (double) numSamples * increment, 1.0);
}
