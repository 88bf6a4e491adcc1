/*
 * Delays both channels by a time that one shared oscillator sweeps, feeds some of the delayed
 * sound back, and blends the result with the dry signal. prepare sizes the buffers and has to come
 * before process, whose chunks may not exceed the prepared size. Delay line, oscillator and
 * feedback carry over from chunk to chunk until reset clears them.
 */
#include "chain/ChorusUnit.h"

#include <cmath>

namespace brivox
{
    // Every step below is the framework chorus's own, in its order; the tests drive both side by side and
    // compare every sample bit for bit.

    ChorusUnit::ChorusUnit()
    {
        // Without a table size the oscillator calls this function for each sample instead of
        // reading a lookup table.
        osc.initialise ([] (float x) { return std::sin (x); });
    }

    void ChorusUnit::setRate (float newRateHz) noexcept
    {
        jassert (juce::isPositiveAndBelow (newRateHz, 100.0f));
        rate = newRateHz;
        update();
    }

    void ChorusUnit::setDepth (float newDepth) noexcept
    {
        jassert (juce::isPositiveAndNotGreaterThan (newDepth, maxDepth));
        depth = newDepth;
        update();
    }

    void ChorusUnit::setCentreDelay (float newDelayMs) noexcept
    {
        jassert (juce::isPositiveAndBelow (newDelayMs, maxCentreDelayMs));
        // No update here: process reads centreDelay directly, so a new value applies from the next
        // chunk without smoothing.
        centreDelay = juce::jlimit (1.0f, maxCentreDelayMs, newDelayMs);
    }

    void ChorusUnit::setFeedback (float newFeedback) noexcept
    {
        jassert (newFeedback >= -1.0f && newFeedback <= 1.0f);
        feedback = newFeedback;
        update();
    }

    void ChorusUnit::setMix (float newMix) noexcept
    {
        jassert (juce::isPositiveAndNotGreaterThan (newMix, 1.0f));
        mix = newMix;
        update();
    }

    void ChorusUnit::prepare (double newSampleRate, int maximumBlockSize)
    {
        jassert (newSampleRate > 0);
        sampleRate = newSampleRate;
        const juce::dsp::ProcessSpec blockSetup { sampleRate, (juce::uint32) maximumBlockSize, 2 };

        // The longest delay the setters allow, full modulation on top of the largest centre delay,
        // converted from milliseconds to samples and rounded up.
        const auto maxPossibleDelay = std::ceil ((maximumDelayModulation * maxDepth * oscVolumeMultiplier + maxCentreDelayMs)
                                                 * sampleRate / 1000.0);
        delay.setMaximumDelayInSamples ((int) maxPossibleDelay);
        dryWet.prepare (sampleRate, maximumBlockSize);
        osc.prepare (blockSetup);
        bufferDelayTimes.setSize (1, maximumBlockSize, false, false, true);
        // Targets are set before reset, which makes the smoothers jump to them, so playback starts
        // at the current settings and not in a ramp.
        update();
        reset();
    }

    void ChorusUnit::reset() noexcept
    {
        lastOutput.fill (0.0f);
        delay.reset();
        osc.reset();
        dryWet.reset();
        // Ramps last 50 ms, which is 2400 samples at 48000 Hz.
        oscVolume.reset (sampleRate, 0.05);

        for (auto& volume : feedbackVolume)
            volume.reset (sampleRate, 0.05);
    }

    void ChorusUnit::update() noexcept
    {
        osc.setFrequency (rate);
        oscVolume.setTargetValue (depth * oscVolumeMultiplier);
        dryWet.setWetMixProportion (mix);

        for (auto& volume : feedbackVolume)
            volume.setTargetValue (feedback);
    }

    void ChorusUnit::process (float* left, float* right, int numSamples) noexcept
    {
        jassert (numSamples <= bufferDelayTimes.getNumSamples());

        float* channels[] = { left, right };

        // The delay in samples for each sample of the chunk, from the oscillator.
        auto delayValuesBlock = juce::dsp::AudioBlock<float> (bufferDelayTimes).getSubBlock (0, (size_t) numSamples);
        // The oscillator adds its output to what the block already holds, so old delay times have
        // to be cleared first.
        delayValuesBlock.clear();
        osc.process (juce::dsp::ProcessContextReplacing<float> (delayValuesBlock));
        delayValuesBlock.multiplyBy (oscVolume);

        auto* delaySamples = bufferDelayTimes.getWritePointer (0);

        for (int i = 0; i < numSamples; ++i)
        {
            // The sweep can go below the centre, so the delay is held to at least 1 ms. With the
            // oscillator at 0, a centre of 8 ms at 48000 Hz gives 384 samples.
            const auto lfo = juce::jmax (1.0f, maximumDelayModulation * delaySamples[i] + centreDelay);
            delaySamples[i] = static_cast<float> (lfo * sampleRate / 1000.0);
        }

        // The dry signal has to be stored now, because the loop below overwrites the samples.
        dryWet.pushDrySamples (left, right, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = channels[channel];
            auto& feedbackGain = feedbackVolume[(size_t) channel];
            float& last = lastOutput[(size_t) channel];

            for (int i = 0; i < numSamples; ++i)
            {
                // last is the previous delayed sample times the feedback gain, subtracted from the
                // input; as a reference into lastOutput it survives into the next chunk.
                auto output = samples[i] - last;
                delay.pushSample (channel, output);
                delay.setDelay (delaySamples[i]);
                output = delay.popSample (channel);
                samples[i] = output;
                last = output * feedbackGain.getNextValue();
            }
        }

        dryWet.mixWetSamples (left, right, numSamples);
    }
}
