// Whole-chain renders through the processor's block callback, for rolls that switch on many effects.
#include "EffectTestSupport.h"

#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace effecttest;

namespace
{
    constexpr double seconds = 4.0;   // long enough for the stutter window of 8 beats at 120 bpm (3.5 s)

    /** Something like music: two tones under a rhythmic envelope, with a noise hit on every beat. */
    Stereo programme (double sampleRate)
    {
        const auto length = samplesFor (seconds, sampleRate);
        auto signal = noise (length, 0.25f, 2024u);
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double beat = 0.5 * sampleRate;   // 120 bpm, the processor's tempo without a host

        for (size_t n = 0; n < length; ++n)
        {
            const double t = (double) n / sampleRate;
            const double sinceBeat = std::fmod ((double) n, beat) / sampleRate;
            const double hit = std::exp (-sinceBeat * 40.0);
            const double tones = 0.3 * std::sin (twoPi * 220.0 * t) + 0.15 * std::sin (twoPi * 331.0 * t);
            const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.5 * t);
            signal.left[n] = (float) (tones * swell + signal.left[n] * hit);
            signal.right[n] = (float) (tones * (1.0 - 0.3 * swell) + signal.right[n] * hit);
        }

        return signal;
    }

    std::unique_ptr<BrivoxProcessor> makeProcessor (int rollNumber, double sampleRate, int blockSize)
    {
        auto processor = std::make_unique<BrivoxProcessor>();
        auto* roll = processor->parameters.getParameter ("roll");
        roll->setValueNotifyingHost (roll->convertTo0to1 ((float) rollNumber));
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    Stereo renderThrough (BrivoxProcessor& processor, const Stereo& input, int blockSize)
    {
        Stereo output = input;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < output.size(); start += (size_t) blockSize)
        {
            const int length = (int) std::min ((size_t) blockSize, output.size() - start);
            block.setSize (2, length, false, false, true);
            block.copyFrom (0, 0, output.left.data() + start, length);
            block.copyFrom (1, 0, output.right.data() + start, length);
            processor.processBlock (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + length, output.left.begin() + (long) start);
            std::copy (block.getReadPointer (1), block.getReadPointer (1) + length, output.right.begin() + (long) start);
        }

        return output;
    }

    Stereo render (int rollNumber, double sampleRate, int blockSize, const Stereo& input)
    {
        auto processor = makeProcessor (rollNumber, sampleRate, blockSize);
        return renderThrough (*processor, input, blockSize);
    }

    float largestStep (const Stereo& signal)
    {
        float largest = 0.0f;

        for (size_t n = 1; n < signal.size(); ++n)
            largest = std::max ({ largest, std::abs (signal.left[n] - signal.left[n - 1]),
                                  std::abs (signal.right[n] - signal.right[n - 1]) });

        return largest;
    }

    struct RenderCase
    {
        int rollNumber;
        double sampleRate;
    };

    const RenderCase renderCases[] = { { 1, 44100.0 }, { 7, 44100.0 }, { 1179, 44100.0 },
                                       { 1, 48000.0 }, { 7, 48000.0 }, { 1179, 48000.0 } };
}

TEST (ChainRenderTest, TheRollsUnderTestSwitchOnManyEffects)
{
    // Roll 1179 needs the longest die-2 minimum loop; together the three rolls use most effects.
    std::array<bool, numEffects> used {};

    for (int rollNumber : { 1, 7, 1179 })
    {
        const auto roll = makeRoll (rollNumber, 0.5f, true);

        for (int i = 0; i < numEffects; ++i)
            used[(size_t) i] = used[(size_t) i] || roll.enabled[(size_t) i];
    }

    EXPECT_GE (std::count (used.begin(), used.end(), true), 9);
}

TEST (ChainRenderTest, FreshProcessorsRenderTheSameBits)
{
    for (const auto& c : renderCases)
    {
        SCOPED_TRACE ("roll " + std::to_string (c.rollNumber) + " at " + std::to_string ((int) c.sampleRate) + " Hz");
        const auto input = programme (c.sampleRate);
        const auto first = render (c.rollNumber, c.sampleRate, 512, input);
        const auto second = render (c.rollNumber, c.sampleRate, 512, input);
        ASSERT_TRUE (allFinite (first));
        EXPECT_TRUE (first == second);
        EXPECT_FALSE (first == input);
    }
}

TEST (ChainRenderTest, HostBlocksOnTheChunkGridGiveTheSameBits)
{
    // Blocks of 32, 64 and 512 all cut into the same chunks of 32.
    for (const auto& c : renderCases)
    {
        SCOPED_TRACE ("roll " + std::to_string (c.rollNumber) + " at " + std::to_string ((int) c.sampleRate) + " Hz");
        const auto input = programme (c.sampleRate);
        const auto reference = render (c.rollNumber, c.sampleRate, 32, input);
        EXPECT_TRUE (render (c.rollNumber, c.sampleRate, 64, input) == reference);
        EXPECT_TRUE (render (c.rollNumber, c.sampleRate, 512, input) == reference);
    }
}

TEST (ChainRenderTest, OddHostBlocksStayFiniteAndFreeOfClicks)
{
    // Blocks of 37 or 1 move the chunk grid, so per-chunk control values land on other samples and the
    // bits differ, but only slightly. A click would be a jump from one sample to the next far beyond the
    // largest one the same roll makes on the regular grid, where the input and the effects alone set the
    // steps, or a sample that strays from the regular grid's render by more than such control moves can.
    for (const auto& c : renderCases)
    {
        SCOPED_TRACE ("roll " + std::to_string (c.rollNumber) + " at " + std::to_string ((int) c.sampleRate) + " Hz");
        const auto input = programme (c.sampleRate);
        const auto reference = render (c.rollNumber, c.sampleRate, 32, input);
        const float allowedStep = 1.25f * largestStep (reference) + 0.01f;

        for (int blockSize : { 37, 1 })
        {
            const auto output = render (c.rollNumber, c.sampleRate, blockSize, input);
            ASSERT_TRUE (allFinite (output)) << "blocks of " << blockSize;
            EXPECT_LE (largestStep (output), allowedStep) << "blocks of " << blockSize;
            EXPECT_LT (peak (output), 0.98f) << "blocks of " << blockSize;

            float largestDeparture = 0.0f;

            for (size_t n = 0; n < output.size(); ++n)
                largestDeparture = std::max ({ largestDeparture, std::abs (output.left[n] - reference.left[n]),
                                               std::abs (output.right[n] - reference.right[n]) });

            EXPECT_LT (largestDeparture, 0.05f) << "blocks of " << blockSize;

            // The same sound overall: the level stays within a few per cent of the regular grid's.
            const double level = rms (output.left, 0, output.size()) + rms (output.right, 0, output.size());
            const double referenceLevel = rms (reference.left, 0, reference.size()) + rms (reference.right, 0, reference.size());
            EXPECT_NEAR (level, referenceLevel, 0.05 * referenceLevel) << "blocks of " << blockSize;
        }
    }
}
