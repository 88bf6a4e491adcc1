#pragma once

#include "chain/LinearDryWet.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace brivox
{
    /** The phaser of PHASER: juce::dsp::Phaser<float> on two channels, with the same operations in the same order
        and so the same output bit for bit for the same calls, at about two thirds of its cost.

        The framework's phaser gives all six of its all-pass stages the same cutoff, every fourth sample, and does
        so once per channel: twelve identical coefficient calculations, a tangent each, per update, and the same
        again at the start of the second channel. Here the coefficient of each update is worked out once per chunk
        and the six stages of both channels use it; the framework's own oscillator and smoothers do the rest, as
        they do inside the framework's phaser, and its dry/wet mixer is a LinearDryWet. */
    class PhaserUnit
    {
    public:
        PhaserUnit();

        /** The framework's phaser settings, with its ranges: rate below 100 Hz, depth 0 to 1, centre frequency
            below half the sample rate, feedback -1 to 1, mix 0 to 1. */
        void setRate (float newRateHz) noexcept;
        void setDepth (float newDepth) noexcept;
        void setCentreFrequency (float newCentreHz) noexcept;
        /** Works out ahead what setCentreFrequency will need for this frequency (a logarithm), so that the call
            itself, when it comes with exactly this value at the same sample rate, costs almost nothing. */
        void prepareCentreFrequency (float centreHz) noexcept;
        void setFeedback (float newFeedback) noexcept;
        void setMix (float newMix) noexcept;

        /** Sizes everything for a sample rate and chunks of up to maximumBlockSize samples; allocates. */
        void prepare (double sampleRate, int maximumBlockSize);
        /** Clears the stages and the feedback, restarts the oscillator and jumps the smoothers to their targets. */
        void reset() noexcept;
        /** One chunk of both channels, in place; numSamples at most the prepared block size. */
        void process (float* left, float* right, int numSamples) noexcept;

    private:
        static constexpr int numStages = 6;
        static constexpr int maxUpdateCounter = 4;   // the stages' cutoff moves every fourth sample

        void update() noexcept;
        void updateLogRange() noexcept;
        float normalisedCentreFor (float centreHz) const noexcept;
        /** The coefficient each stage works out for a cutoff in Hz. */
        float coefficientFor (float frequency) const noexcept;

        juce::dsp::Oscillator<float> osc;   // runs at a quarter of the sample rate
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> oscVolume;
        std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 2> feedbackVolume;
        LinearDryWet dryWet;
        std::array<float, 2> lastOutput {};
        juce::AudioBuffer<float> bufferFrequency;           // the oscillator's output, then the cutoffs in Hz
        std::vector<float> updateCoefficients;              // the stages' coefficient at each update of a chunk

        // The six all-pass stages: one cutoff and coefficient for all, a state per stage and channel.
        float stageCutoff = 1000.0f;
        float stageCoefficient = 0.0f;
        double stageSampleRate = 44100.0;
        std::array<std::array<float, 2>, numStages> stageState {};

        float normCentreFrequency = 0.5f;
        bool centreIsPrepared = false;   // preparedCentreHz and its normalised value hold for the present rate
        float preparedCentreHz = 0.0f, preparedNormCentre = 0.0f;
        double sampleRate = 44100.0;
        float logMinimum = 0.0f, logMaximum = 0.0f;   // the log10 of the cutoff range, for sampleRate
        int updateCounter = 0;
        float rate = 1.0f, depth = 0.5f, feedback = 0.0f, mix = 0.5f;
        float centreFrequency = 1300.0f;
    };
}
