#include "chain/PhaserUnit.h"

#include <cmath>
#include <cstring>

namespace brivox
{
    // Every step below is the framework phaser's own, in its order, except that the six stages' shared
    // coefficient is worked out once per update instead of once per stage and channel (the same value each
    // time). The tests drive both side by side and compare every sample bit for bit.

    PhaserUnit::PhaserUnit()
    {
        osc.initialise ([] (float x) { return std::sin (x); });
        stageCoefficient = coefficientFor (stageCutoff);
        updateLogRange();
    }

    void PhaserUnit::updateLogRange() noexcept
    {
        // What the framework's log10 mappings of the cutoffs (juce::mapToLog10 and mapFromLog10, from 20 Hz to
        // 20 kHz or 0.49 of the rate) work out on every call, for the present rate.
        logMinimum = std::log10 (20.0f);
        logMaximum = std::log10 ((float) juce::jmin (20000.0, 0.49 * sampleRate));
        centreIsPrepared = false;
    }

    float PhaserUnit::coefficientFor (float frequency) const noexcept
    {
        // The framework's first-order TPT filter: g = tan (pi f / fs) in double, rounded, then g / (1 + g).
        const auto g = (float) std::tan (juce::MathConstants<double>::pi * frequency / stageSampleRate);
        return g / (1 + g);
    }

    void PhaserUnit::setRate (float newRateHz) noexcept
    {
        jassert (juce::isPositiveAndBelow (newRateHz, 100.0f));
        rate = newRateHz;
        update();
    }

    void PhaserUnit::setDepth (float newDepth) noexcept
    {
        jassert (juce::isPositiveAndNotGreaterThan (newDepth, 1.0f));
        depth = newDepth;
        update();
    }

    void PhaserUnit::setCentreFrequency (float newCentreHz) noexcept
    {
        jassert (juce::isPositiveAndBelow (newCentreHz, (float) (sampleRate * 0.5)));
        centreFrequency = newCentreHz;
        normCentreFrequency = centreIsPrepared && std::memcmp (&newCentreHz, &preparedCentreHz, sizeof (float)) == 0
                                  ? preparedNormCentre
                                  : normalisedCentreFor (newCentreHz);
    }

    float PhaserUnit::normalisedCentreFor (float centreHz) const noexcept
    {
        return (std::log10 (centreHz) - logMinimum) / (logMaximum - logMinimum);   // juce::mapFromLog10
    }

    void PhaserUnit::prepareCentreFrequency (float centreHz) noexcept
    {
        preparedCentreHz = centreHz;
        preparedNormCentre = normalisedCentreFor (centreHz);
        centreIsPrepared = true;
    }

    void PhaserUnit::setFeedback (float newFeedback) noexcept
    {
        jassert (newFeedback >= -1.0f && newFeedback <= 1.0f);
        feedback = newFeedback;
        update();
    }

    void PhaserUnit::setMix (float newMix) noexcept
    {
        jassert (juce::isPositiveAndNotGreaterThan (newMix, 1.0f));
        mix = newMix;
        update();
    }

    void PhaserUnit::prepare (double newSampleRate, int maximumBlockSize)
    {
        jassert (newSampleRate > 0);
        sampleRate = newSampleRate;
        const juce::dsp::ProcessSpec blockSetup { sampleRate, (juce::uint32) maximumBlockSize, 2 };

        // The stages' own preparation: the new rate, the coefficient again, the states cleared.
        stageSampleRate = sampleRate;
        stageCoefficient = coefficientFor (stageCutoff);

        for (auto& state : stageState)
            state.fill (0.0f);

        dryWet.prepare (sampleRate, maximumBlockSize);

        auto quarterRate = blockSetup;   // the oscillator runs once per cutoff update
        quarterRate.sampleRate /= (double) maxUpdateCounter;
        quarterRate.maximumBlockSize = quarterRate.maximumBlockSize / (juce::uint32) maxUpdateCounter + 1;
        osc.prepare (quarterRate);
        bufferFrequency.setSize (1, (int) quarterRate.maximumBlockSize, false, false, true);
        updateCoefficients.assign ((size_t) quarterRate.maximumBlockSize, 0.0f);

        updateLogRange();

        update();
        reset();
    }

    void PhaserUnit::reset() noexcept
    {
        lastOutput.fill (0.0f);

        for (auto& state : stageState)
            state.fill (0.0f);

        osc.reset();
        dryWet.reset();
        oscVolume.reset (sampleRate / (double) maxUpdateCounter, 0.05);

        for (auto& volume : feedbackVolume)
            volume.reset (sampleRate, 0.05);

        updateCounter = 0;
    }

    void PhaserUnit::update() noexcept
    {
        osc.setFrequency (rate);
        oscVolume.setTargetValue (depth * 0.5f);
        dryWet.setWetMixProportion (mix);

        for (auto& volume : feedbackVolume)
            volume.setTargetValue (feedback);
    }

    void PhaserUnit::process (float* left, float* right, int numSamples) noexcept
    {
        float* channels[] = { left, right };

        // The samples of this chunk at which the stages' cutoff moves.
        int numSamplesDown = 0;
        auto counter = updateCounter;

        for (int i = 0; i < numSamples; ++i)
        {
            if (counter == 0)
                numSamplesDown++;

            counter++;

            if (counter == maxUpdateCounter)
                counter = 0;
        }

        jassert (numSamplesDown <= bufferFrequency.getNumSamples());

        if (numSamplesDown > 0)
        {
            auto freqBlock = juce::dsp::AudioBlock<float> (bufferFrequency).getSubBlock (0, (size_t) numSamplesDown);
            freqBlock.clear();
            osc.process (juce::dsp::ProcessContextReplacing<float> (freqBlock));
            freqBlock.multiplyBy (oscVolume);
        }

        auto* freqSamples = bufferFrequency.getWritePointer (0);

        for (int i = 0; i < numSamplesDown; ++i)
        {
            const auto lfo = juce::jlimit (0.0f, 1.0f, freqSamples[i] + normCentreFrequency);
            freqSamples[i] = std::pow (10.0f, lfo * (logMaximum - logMinimum) + logMinimum);   // juce::mapToLog10
            updateCoefficients[(size_t) i] = coefficientFor (freqSamples[i]);
        }

        // Each channel starts from the cutoff the stages had at the start of the chunk (the framework sets
        // it again there) and takes the new ones at the same samples.
        const float startCoefficient = stageCoefficient;
        dryWet.pushDrySamples (left, right, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            counter = updateCounter;
            int k = 0;
            float coefficient = startCoefficient;
            auto* samples = channels[channel];
            auto& feedbackGain = feedbackVolume[(size_t) channel];
            float& last = lastOutput[(size_t) channel];
            const auto c = (size_t) channel;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto input = samples[i];
                auto output = input - last;

                if (counter == 0)
                    coefficient = updateCoefficients[(size_t) k++];

                for (auto& state : stageState)
                {
                    // The first-order TPT all-pass: 2 y - x.
                    auto& s = state[c];
                    const auto v = coefficient * (output - s);
                    const auto y = v + s;
                    s = y + v;
                    output = 2 * y - output;
                }

                samples[i] = output;
                last = output * feedbackGain.getNextValue();
                counter++;

                if (counter == maxUpdateCounter)
                    counter = 0;
            }
        }

        if (numSamplesDown > 0)
        {
            stageCutoff = freqSamples[numSamplesDown - 1];
            stageCoefficient = updateCoefficients[(size_t) (numSamplesDown - 1)];
        }

        dryWet.mixWetSamples (left, right, numSamples);
        updateCounter = (updateCounter + numSamples) % maxUpdateCounter;
    }
}
