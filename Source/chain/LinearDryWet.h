#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace brivox
{
    /** The dry/wet blend inside the framework's chorus and phaser: juce::dsp::DryWetMixer<float> with its linear
        rule and no wet latency, on two channels, with the same operations on every sample and so the same bits.
        The framework's mixer queues the dry samples through a FIFO and a delay line of its own (unused without
        latency); here they are kept in two plain arrays, which makes its reset and its per-chunk work smaller. */
    class LinearDryWet
    {
    public:
        LinearDryWet()
        {
            update();
            reset();
        }

        /** The wet share, 0 to 1: the wet gain ramps to it and the dry gain to 1 minus it, over 50 ms. */
        void setWetMixProportion (float newWetMixProportion) noexcept
        {
            jassert (juce::isPositiveAndNotGreaterThan (newWetMixProportion, 1.0f));
            mix = juce::jlimit (0.0f, 1.0f, newWetMixProportion);
            update();
        }

        /** Sizes the dry store for chunks of up to maximumBlockSize samples; allocates. */
        void prepare (double newSampleRate, int maximumBlockSize)
        {
            jassert (newSampleRate > 0);
            sampleRate = newSampleRate;
            dryLeft.assign ((size_t) maximumBlockSize, 0.0f);
            dryRight.assign ((size_t) maximumBlockSize, 0.0f);
            update();
            reset();
        }

        /** Both gains jump to their targets. */
        void reset() noexcept
        {
            dryVolume.reset (sampleRate, 0.05);
            wetVolume.reset (sampleRate, 0.05);
        }

        /** Keeps the chunk's dry input, before the effect processes it in place. */
        void pushDrySamples (const float* left, const float* right, int numSamples) noexcept
        {
            jassert ((size_t) numSamples <= dryLeft.size());
            std::copy (left, left + numSamples, dryLeft.begin());
            std::copy (right, right + numSamples, dryRight.begin());
        }

        /** The processed chunk times the wet gain, plus the kept dry chunk times the dry gain. */
        void mixWetSamples (float* left, float* right, int numSamples) noexcept
        {
            scale (left, right, numSamples, wetVolume);
            scale (dryLeft.data(), dryRight.data(), numSamples, dryVolume);

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] += dryLeft[(size_t) i];
                right[i] += dryRight[(size_t) i];
            }
        }

    private:
        using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

        /** What the framework's block multiply by a smoothed value does: one gain for the chunk when it is not
            moving, else the next value for each sample, the same for both channels. */
        static void scale (float* left, float* right, int numSamples, Smoother& gain) noexcept
        {
            if (! gain.isSmoothing())
            {
                const float g = gain.getTargetValue();

                for (int i = 0; i < numSamples; ++i)
                {
                    left[i] *= g;
                    right[i] *= g;
                }

                return;
            }

            for (int i = 0; i < numSamples; ++i)
            {
                const float g = gain.getNextValue();
                left[i] *= g;
                right[i] *= g;
            }
        }

        void update() noexcept
        {
            dryVolume.setTargetValue (1.0f - mix);
            wetVolume.setTargetValue (mix);
        }

        Smoother dryVolume, wetVolume;
        std::vector<float> dryLeft, dryRight;
        float mix = 1.0f;
        double sampleRate = 44100.0;
    };
}
