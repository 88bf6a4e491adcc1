// CHORUS and FLANGE's chorus against the framework's, driven side by side: random input, settings changed
// between chunks, resets at random points, chunks of every length, at 44.1 and 192 kHz; every output sample
// compared bit for bit.
#include "chain/ChorusUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    struct ChorusPair
    {
        juce::dsp::Chorus<float> framework;
        ChorusUnit ours;

        void prepare (double sampleRate)
        {
            framework.prepare ({ sampleRate, 32, 2 });
            ours.prepare (sampleRate, 32);
        }

        void reset()
        {
            framework.reset();
            ours.reset();
        }

        /** A random new setting, in the ranges the framework allows (a centre delay below 1 ms is held at 1). */
        void changeOneSetting (std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            switch (random() % 5)
            {
                case 0: { const float v = 10.0f * unit (random); framework.setRate (v); ours.setRate (v); break; }
                case 1: { const float v = unit (random); framework.setDepth (v); ours.setDepth (v); break; }
                case 2: { const float v = 0.5f + 99.0f * unit (random); framework.setCentreDelay (v); ours.setCentreDelay (v); break; }
                case 3: { const float v = 2.0f * unit (random) - 1.0f; framework.setFeedback (v); ours.setFeedback (v); break; }
                default: { const float v = unit (random); framework.setMix (v); ours.setMix (v); break; }
            }
        }

        /** One chunk through both; the number of samples that differ in their bits. */
        int processAndCompare (const float* inLeft, const float* inRight, int n)
        {
            std::vector<float> frameworkLeft (inLeft, inLeft + n), frameworkRight (inRight, inRight + n);
            std::vector<float> ourLeft = frameworkLeft, ourRight = frameworkRight;
            float* channels[] = { frameworkLeft.data(), frameworkRight.data() };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
            framework.process (juce::dsp::ProcessContextReplacing<float> (block));
            ours.process (ourLeft.data(), ourRight.data(), n);

            int differing = 0;

            for (int i = 0; i < n; ++i)
                differing += (bitsOf (frameworkLeft[(size_t) i]) != bitsOf (ourLeft[(size_t) i]))
                             + (bitsOf (frameworkRight[(size_t) i]) != bitsOf (ourRight[(size_t) i]));

            return differing;
        }
    };

    /** Two seconds of chunks of random length through both: the input mixes noise, silence and loud
        stretches; settings change now and then, and about twice a second both are reset. */
    void runSideBySide (ChorusPair& pair, double sampleRate, uint32_t seed, double seconds = 2.0)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        const auto total = (int) (seconds * sampleRate);
        std::vector<float> left (32), right (32);
        float level = 0.5f;
        int resets = 0, differing = 0;
        // Besides the random ones, one reset somewhere in the first half and another soon after it, while
        // the lines are still being filled again.
        const int forcedReset = (int) (random() % (unsigned) (total / 2));
        const int secondReset = forcedReset + 1 + (int) (random() % 2000);

        for (int done = 0; done < total && differing == 0;)
        {
            const int n = 1 + (int) (random() % 32);

            if (random() % 8 == 0)
                pair.changeOneSetting (random);

            const bool forced = (done <= forcedReset && forcedReset < done + n) || (done <= secondReset && secondReset < done + n);

            if (random() % (unsigned) (sampleRate / 16.0 / 2.0) == 0 || forced)   // about twice a second
            {
                pair.reset();
                ++resets;
            }

            if (random() % 200 == 0)
                level = (random() % 3 == 0) ? 0.0f : 4.0f * sample (random);

            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = level * sample (random);
                right[(size_t) i] = level * sample (random);
            }

            differing = pair.processAndCompare (left.data(), right.data(), n);
            EXPECT_EQ (differing, 0) << "at sample " << done << " of a run at " << sampleRate << " Hz, seed " << seed;
            done += n;
        }

        EXPECT_GT (resets, 0);
    }
}

TEST (ChorusUnitTest, MatchesTheFrameworkChorusBitForBitThroughSettingsAndResets)
{
    struct Case { double sampleRate; uint32_t seed; };
    const Case cases[] = { { 44100.0, 1u }, { 44100.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

    for (const auto& c : cases)
    {
        ChorusPair pair;
        pair.prepare (c.sampleRate);
        runSideBySide (pair, c.sampleRate, c.seed);
    }
}

TEST (ChorusUnitTest, MatchesFromTheFrameworkDefaultsAndAcrossANewPreparation)
{
    // Processing before any setting (the framework's defaults), then settings, then a preparation at
    // another rate in the middle of a run, as a host's new sample rate does.
    ChorusPair pair;
    pair.prepare (44100.0);
    runSideBySide (pair, 44100.0, 7u, 0.5);

    pair.framework.setRate (3.1f);
    pair.ours.setRate (3.1f);
    pair.framework.setFeedback (0.7f);
    pair.ours.setFeedback (0.7f);
    pair.prepare (192000.0);
    runSideBySide (pair, 192000.0, 8u, 0.5);
    pair.prepare (44100.0);
    runSideBySide (pair, 44100.0, 9u, 0.5);
}

TEST (ChorusUnitTest, ResetSilencesTheLineAtOnce)
{
    // Full wet, no feedback: after a reset the output is the delayed input only, so silence in gives
    // silence out from the first sample, however much the line held before.
    ChorusUnit chorus;
    chorus.prepare (192000.0, 32);
    chorus.setMix (1.0f);
    std::vector<float> left (32), right (32);

    for (int chunk = 0; chunk < 2000; ++chunk)
    {
        std::fill (left.begin(), left.end(), 0.9f);
        std::fill (right.begin(), right.end(), -0.9f);
        chorus.process (left.data(), right.data(), 32);
    }

    chorus.reset();

    for (int chunk = 0; chunk < 1000; ++chunk)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        chorus.process (left.data(), right.data(), 32);

        for (size_t i = 0; i < 32; ++i)
            ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << "chunk " << chunk;
    }
}
