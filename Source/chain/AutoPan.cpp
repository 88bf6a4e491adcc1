#include "chain/AutoPan.h"

#include <juce_core/juce_core.h>

#include <cmath>

void AutoPan::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    panPhase = 0.0;
}

void AutoPan::process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept
{
    const double increment = (bpm / 60.0) / (double) roll.panBeats / sampleRate;
    const float width = roll.panWidth;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const float root2 = std::sqrt (2.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const double swing = std::sin (twoPi * (panPhase + (double) i * increment));

        // 0 is full left, pi/4 the centre, pi/2 full right; the squared gains always sum to 2.
        const float angle = ((float) swing * width + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
        left[i] *= root2 * std::cos (angle);
        right[i] *= root2 * std::sin (angle);
    }
}

void AutoPan::advancePhase (int numSamples, double bpm, const Roll& roll) noexcept
{
    panPhase = std::fmod (panPhase + ((double) numSamples / sampleRate) * bpm / 60.0 / (double) roll.panBeats, 1.0);
}
