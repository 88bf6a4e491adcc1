/*
 * Sweeps the level balance of left and right with a sine tied to the tempo, scaling both channels
 * in place. process reads the phase but leaves it alone; advance moves it on by the chunk's
 * length, so it has to follow each chunk for the next to continue smoothly.
 */
#include "chain/AutoPan.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace brivox
{
    void AutoPan::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        panPhase = 0.0;
    }

    template <typename Math>
    void AutoPan::process (const EffectChunk& chunk) noexcept
    {
        const auto& [left, right, numSamples, roll, bpm] = chunk;
        // Pan cycles per sample: at 120 bpm, 4 beats and 48000 Hz this is 2 / 4 / 48000, one cycle
        // in 96000 samples.
        const double increment = (bpm / 60.0) / (double) roll.panBeats / sampleRate;
        const float width = roll.panWidth;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        const float root2 = std::sqrt (2.0f);
        constexpr int block = 32;
        double arguments[block];
        float swings[block], leftGains[block], rightGains[block];

        // The gains of up to 32 samples in one loop of their own, which vectorises.
        for (int start = 0; start < numSamples; start += block)
        {
            const int length = std::min (block, numSamples - start);

            for (int j = 0; j < length; ++j)
                arguments[j] = twoPi * (panPhase + (double) (start + j) * increment);

            Math::sinForFloat (arguments, swings, length);

            for (int j = 0; j < length; ++j)
            {
                // 0 is full left, pi/4 the centre, pi/2 full right; the squared gains always sum to 2.
                const float angle = (swings[j] * width + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
                // At the centre both gains are root2 * 0.7071 = 1, so a width of 0 leaves the
                // level unchanged.
                leftGains[j] = root2 * Math::cosInQuadrant (angle);
                rightGains[j] = root2 * Math::sinInQuadrant (angle);
            }

            for (int j = 0; j < length; ++j)
            {
                left[start + j] *= leftGains[j];
                right[start + j] *= rightGains[j];
            }
        }
    }

    void AutoPan::advance (const EffectChunk& chunk, bool) noexcept
    {
        // Dropping whole cycles (0.9 + 0.2 becomes 0.1) leaves the sine unchanged and keeps its
        // argument small however long playback runs.
        panPhase = std::fmod (panPhase + ((double) chunk.numSamples / sampleRate) * chunk.bpm / 60.0 / (double) chunk.roll.panBeats,
                              1.0);
    }

    template void AutoPan::process<ChainMath> (const EffectChunk&) noexcept;
    template void AutoPan::process<LibraryMath> (const EffectChunk&) noexcept;
}
