#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

namespace brivox
{
    /** A two-channel delay line with linear interpolation that gives bit for bit what
        juce::dsp::DelayLine<float, Linear> gives for the same calls (pushSample, setDelay, popSample with its
        default arguments), but whose reset costs the same few operations at any length.

        The framework's reset zeroes the whole line: at 192 kHz a chorus line holds over 21 000 samples a
        channel, which is more work than a whole chunk inside the chunk that commits a roll. This line instead
        counts the samples pushed into each channel since the reset (up to its length): since pushes walk the
        line one slot at a time, the slots holding data are exactly the most recent ones up to that count, and
        any other slot reads as 0, what a zeroed line would hold. Once a whole line's length has been pushed
        every slot holds data and reads go straight to memory. */
    class QuickClearDelayLine
    {
    public:
        static constexpr int numChannels = 2;

        /** Sizes both channels for delays of up to maxDelayInSamples and zeroes them, as the framework's
            constructor and prepare do. Allocates only when the length changes; not for the audio thread. */
        void setMaximumDelayInSamples (int maxDelayInSamples);

        int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

        /** Forgets everything pushed; both positions back to slot 0. O(1), real-time safe. */
        void reset() noexcept
        {
            writePos.fill (0);
            readPos.fill (0);
            pushedCount.fill (0);
        }

        /** The delay for the next pops, in samples, held to 0 .. the maximum. */
        void setDelay (float newDelayInSamples) noexcept
        {
            const auto upperLimit = (float) getMaximumDelayInSamples();
            jassert (juce::isPositiveAndNotGreaterThan (newDelayInSamples, upperLimit));
            delay = juce::jlimit (0.0f, upperLimit, newDelayInSamples);
            delayInt = (int) std::floor (delay);
            delayFrac = delay - (float) delayInt;
        }

        float getDelay() const noexcept { return delay; }

        /** Writes one sample; the write position walks down the line, as in the framework's line. */
        void pushSample (int channel, float sample) noexcept
        {
            const auto c = (size_t) channel;
            buffer[c][(size_t) writePos[c]] = sample;
            writePos[c] = writePos[c] == 0 ? totalSize - 1 : writePos[c] - 1;   // (pos + size - 1) % size

            if (pushedCount[c] < totalSize)
                ++pushedCount[c];
        }

        /** The sample the delay set last points at, interpolated; moves the read position on. */
        float popSample (int channel) noexcept
        {
            const auto c = (size_t) channel;

            // The framework takes both indices modulo the size only when the second one passes the end; the
            // first is below twice the size there, so one subtraction gives the same slots.
            int index1 = readPos[c] + delayInt;
            int index2 = index1 + 1;

            if (index2 >= totalSize)
            {
                index1 = index1 >= totalSize ? index1 - totalSize : index1;
                index2 -= totalSize;
            }

            const float value1 = sampleAt (c, index1);
            const float value2 = sampleAt (c, index2);
            readPos[c] = readPos[c] == 0 ? totalSize - 1 : readPos[c] - 1;
            return value1 + delayFrac * (value2 - value1);
        }

        /** Samples pushed into a channel since the last reset, up to the line's length (for the tests). */
        int getPushedCount (int channel) const noexcept { return pushedCount[(size_t) channel]; }

    private:
        /** A slot's sample, or 0 if no push since the reset has reached it. */
        float sampleAt (size_t channel, int slot) const noexcept
        {
            if (pushedCount[channel] >= totalSize)
                return buffer[channel][(size_t) slot];

            // The newest sample sits just above the write position; a slot k places further up was pushed
            // k pushes ago, and holds data if that was since the reset.
            int age = slot - writePos[channel] - 1;

            if (age < 0)
                age += totalSize;

            return age < pushedCount[channel] ? buffer[channel][(size_t) slot] : 0.0f;
        }

        std::array<std::vector<float>, numChannels> buffer;
        std::array<int, numChannels> writePos {}, readPos {}, pushedCount {};
        float delay = 0.0f, delayFrac = 0.0f;
        int delayInt = 0;
        int totalSize = 4;
    };
}
