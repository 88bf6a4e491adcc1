#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace brivox
{
    /** SPACE's reverb: juce::Reverb's stereo path (eight combs and four all-passes a channel, the same
        smoothers), with the same operations in the same order and so the same output bit for bit for the same
        calls, but with a reset that costs the same at any sample rate.

        The framework's reset zeroes every comb and all-pass line (over 100 000 samples at 192 kHz) and leaves
        each line's position where it is. Every step of a line reads the slot at its position and then writes
        that same slot, one slot on each time, so a chunk of n samples reads exactly the n slots from the
        position on, and after a reset the first `size` steps read slots that a zeroed line would hold 0 in.
        Here a reset only records that the whole line is still to be cleared; each chunk then zeroes just the
        slots it is about to read, until the line has come round once. The clear is spread over the chunks
        that need it, a few cache lines each, and the reads and writes are the framework's own. */
    class ReverbUnit
    {
    public:
        using Parameters = juce::Reverb::Parameters;

        ReverbUnit();

        const Parameters& getParameters() const noexcept { return parameters; }
        /** New levels, room size, damping, width and freeze mode; the smoothers move there over 10 ms. */
        void setParameters (const Parameters& newParams) noexcept;

        /** Sizes the lines for a sample rate, zeroes them and jumps the smoothers to their targets; allocates. */
        void setSampleRate (double sampleRate);
        /** Clears the lines and the combs' filter memories; positions and smoothers carry on. O(1). */
        void reset() noexcept;

        void processStereo (float* left, float* right, int numSamples) noexcept;

    private:
        /** One feedback comb with a one-pole damping filter in its loop. */
        struct CombFilter
        {
            void setSize (int size);

            float process (float input, float damp, float feedbackLevel) noexcept
            {
                const float output = buffer[(size_t) bufferIndex];
                last = (output * (1.0f - damp)) + (last * damp);
                JUCE_UNDENORMALISE (last);

                float temp = input + (last * feedbackLevel);
                JUCE_UNDENORMALISE (temp);
                buffer[(size_t) bufferIndex] = temp;

                if (++bufferIndex >= bufferSize)   // (index + 1) % size, without the division
                    bufferIndex = 0;

                return output;
            }

            std::vector<float> buffer;
            int bufferSize = 0, bufferIndex = 0;
            float last = 0.0f;
        };

        /** One all-pass of the diffusion chain. */
        struct AllPassFilter
        {
            void setSize (int size);

            float process (float input) noexcept
            {
                const float bufferedValue = buffer[(size_t) bufferIndex];
                float temp = input + (bufferedValue * 0.5f);
                JUCE_UNDENORMALISE (temp);
                buffer[(size_t) bufferIndex] = temp;

                if (++bufferIndex >= bufferSize)
                    bufferIndex = 0;

                return bufferedValue - input;
            }

            std::vector<float> buffer;
            int bufferSize = 0, bufferIndex = 0;
        };

        /** Zeroes, in every line still holding samples from before the last reset, the slots the next
            numSamples steps will read. */
        void clearAhead (int numSamples) noexcept;
        static void clearSlots (std::vector<float>& buffer, int bufferSize, int bufferIndex, int& unclearedSlots,
                                int numSamples) noexcept;

        static bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }
        void updateDamping() noexcept;

        static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;

        Parameters parameters;
        float gain = 0.0f;

        std::array<std::array<CombFilter, numCombs>, numChannels> comb;
        std::array<std::array<AllPassFilter, numAllPasses>, numChannels> allPass;

        // Per line, the slots from its position on that still hold samples from before the last reset (the
        // whole line right after one, 0 once it has come round); and the most of them over all lines.
        std::array<std::array<int, numCombs>, numChannels> unclearedCombSlots {};
        std::array<std::array<int, numAllPasses>, numChannels> unclearedAllPassSlots {};
        int unclearedSlots = 0;

        juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    };
}
