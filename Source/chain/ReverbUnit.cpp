/*
 * Turns a stereo pair into a mono feed for two banks of delay lines, one bank per output channel,
 * and mixes the result back over the input in place. Parameter changes set smoother targets that
 * processStereo steps once per sample; only the input gain switches at once. After a reset the
 * lines still hold old samples, and per-line counts tell clearAhead which slots to zero before the
 * sample loop reads them. The counts stay right because a line moves on one slot per sample, so
 * clearing and processing must cover the same numSamples.
 */
#include "chain/ReverbUnit.h"

#include <algorithm>

namespace brivox
{
    // The tunings, scale factors and the order of every operation are the framework reverb's; the tests
    // drive both side by side and compare every sample bit for bit.

    ReverbUnit::ReverbUnit()
    {
        // Targets come first: setSampleRate then jumps the smoothers to them, so the first chunk
        // doesn't ramp up from 0.
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    void ReverbUnit::setParameters (const Parameters& newParams) noexcept
    {
        const float wetScaleFactor = 3.0f;
        const float dryScaleFactor = 2.0f;

        const float wet = newParams.wetLevel * wetScaleFactor;
        dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
        // Width 1 gives wet and 0, so each side hears only its own bank; width 0 gives half of wet
        // for both, the same reverb on both sides.
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

        // Frozen, the lines take no new input and only recirculate what they hold.
        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        parameters = newParams;
        // Reads the stored parameters, so it has to follow the assignment.
        updateDamping();
    }

    void ReverbUnit::updateDamping() noexcept
    {
        const float roomScaleFactor = 0.28f;
        const float roomOffset = 0.7f;
        const float dampScaleFactor = 0.4f;

        if (isFrozen (parameters.freezeMode))
        {
            // No damping and unity feedback keep the combs' content circulating without decay.
            damping.setTargetValue (0.0f);
            feedback.setTargetValue (1.0f);
        }
        else
        {
            damping.setTargetValue (parameters.damping * dampScaleFactor);
            // Room sizes from 0 to 1 map to 0.7 to 0.98, below 1 so that the tail dies away.
            feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
        }
    }

    void ReverbUnit::CombFilter::setSize (int size)
    {
        jassert (size > 0);

        // An unchanged size keeps its position; a new one restarts at 0, since the old index could
        // lie past a shorter line's end.
        if (size != bufferSize)
        {
            bufferIndex = 0;
            bufferSize = size;
        }

        buffer.assign ((size_t) bufferSize, 0.0f);
        last = 0.0f;
    }

    void ReverbUnit::AllPassFilter::setSize (int size)
    {
        jassert (size > 0);

        if (size != bufferSize)
        {
            bufferIndex = 0;
            bufferSize = size;
        }

        buffer.assign ((size_t) bufferSize, 0.0f);
    }

    void ReverbUnit::setSampleRate (double sampleRate)
    {
        jassert (sampleRate > 0);

        static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };   // at 44100 Hz
        static const short allPassTunings[] = { 556, 441, 341, 225 };
        const int stereoSpread = 23;
        const int intSampleRate = (int) sampleRate;

        for (size_t i = 0; i < (size_t) numCombs; ++i)
        {
            // Integer division rounds down: at 48000 Hz, 1116 becomes 1214 and the right channel's
            // 1139 becomes 1239.
            comb[0][i].setSize ((intSampleRate * combTunings[i]) / 44100);
            comb[1][i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        }

        for (size_t i = 0; i < (size_t) numAllPasses; ++i)
        {
            allPass[0][i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
            allPass[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
        }

        // Real zeros everywhere.
        for (auto& channel : unclearedCombSlots)
            channel.fill (0);

        // A count left over from a longer line could make clearSlots write past the end of a
        // shorter one.
        for (auto& channel : unclearedAllPassSlots)
            channel.fill (0);

        unclearedSlots = 0;

        const double smoothTime = 0.01;
        damping.reset (sampleRate, smoothTime);
        feedback.reset (sampleRate, smoothTime);
        dryGain.reset (sampleRate, smoothTime);
        wetGain1.reset (sampleRate, smoothTime);
        wetGain2.reset (sampleRate, smoothTime);
    }

    void ReverbUnit::reset() noexcept
    {
        unclearedSlots = 0;

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            for (size_t j = 0; j < (size_t) numCombs; ++j)
            {
                // This memory lies outside the line, so clearAhead would never reach it.
                comb[c][j].last = 0.0f;
                unclearedCombSlots[c][j] = comb[c][j].bufferSize;
                unclearedSlots = std::max (unclearedSlots, comb[c][j].bufferSize);
            }

            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
            {
                unclearedAllPassSlots[c][j] = allPass[c][j].bufferSize;
                unclearedSlots = std::max (unclearedSlots, allPass[c][j].bufferSize);
            }
        }
    }

    void ReverbUnit::clearSlots (std::vector<float>& buffer, int bufferSize, int bufferIndex, int& uncleared,
                                 int numSamples) noexcept
    {
        // The slots from bufferIndex on, wrapping at the end: those the next steps read, in order.
        int count = std::min (numSamples, uncleared);
        // The cap at uncleared protects slots already rewritten since the reset. With size 1116,
        // index 1000 and chunks of 512, the first clears 1000 to 1115 and 0 to 395, the second 396
        // to 907, the third only the 92 left, 908 to 999.
        uncleared -= count;
        const int first = std::min (count, bufferSize - bufferIndex);
        std::fill_n (buffer.begin() + bufferIndex, first, 0.0f);
        std::fill_n (buffer.begin(), count - first, 0.0f);
    }

    void ReverbUnit::clearAhead (int numSamples) noexcept
    {
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            for (size_t j = 0; j < (size_t) numCombs; ++j)
                if (unclearedCombSlots[c][j] > 0)
                    clearSlots (comb[c][j].buffer, comb[c][j].bufferSize, comb[c][j].bufferIndex, unclearedCombSlots[c][j], numSamples);

            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
                if (unclearedAllPassSlots[c][j] > 0)
                    clearSlots (allPass[c][j].buffer, allPass[c][j].bufferSize, allPass[c][j].bufferIndex,
                                unclearedAllPassSlots[c][j], numSamples);
        }

        // All counts drop by the same amount, floored at 0, so the largest stays the largest
        // without a rescan.
        unclearedSlots = std::max (unclearedSlots - numSamples, 0);
    }

    void ReverbUnit::processStereo (float* left, float* right, int numSamples) noexcept
    {
        jassert (left != nullptr && right != nullptr);

        // Must precede the loop, which reads these slots and overwrites them with new samples.
        if (unclearedSlots > 0)
            clearAhead (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            float outL = 0, outR = 0;

            // Stepped once per sample, outside the comb loop, so all combs of both channels share
            // one value.
            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();

            for (size_t j = 0; j < (size_t) numCombs; ++j)   // the combs in parallel
            {
                outL += comb[0][j].process (input, damp, feedbck);
                outR += comb[1][j].process (input, damp, feedbck);
            }

            for (size_t j = 0; j < (size_t) numAllPasses; ++j)   // the all-passes in series
            {
                outL = allPass[0][j].process (outL);
                outR = allPass[1][j].process (outR);
            }

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();

            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }
}
