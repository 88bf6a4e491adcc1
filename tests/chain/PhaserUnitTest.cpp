// PHASER's phaser against the framework's, driven side by side: random input, settings changed between
// chunks, resets at random points, chunks of every length (so the every-fourth-sample updates fall at every
// place in a chunk), at 44.1, 48 and 192 kHz; every output sample compared bit for bit.
#include "chain/PhaserUnit.h"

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

    struct PhaserPair
    {
        juce::dsp::Phaser<float> framework;
        PhaserUnit ours;
        double sampleRate = 44100.0;

        void prepare (double newSampleRate)
        {
            sampleRate = newSampleRate;
            framework.prepare ({ sampleRate, 32, 2 });
            ours.prepare (sampleRate, 32);
        }

        void reset()
        {
            framework.reset();
            ours.reset();
        }

        void changeOneSetting (std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            switch (random() % 5)
            {
                case 0: { const float v = 12.0f * unit (random); framework.setRate (v); ours.setRate (v); break; }
                case 1: { const float v = unit (random); framework.setDepth (v); ours.setDepth (v); break; }
                case 2:
                {
                    // Over the whole range, log-spread from 20 Hz to just below half the rate.
                    const float v = (float) (20.0 * std::pow (0.49 * sampleRate / 20.0, (double) unit (random)));
                    framework.setCentreFrequency (v);
                    ours.setCentreFrequency (v);
                    break;
                }
                case 3: { const float v = 2.0f * unit (random) - 1.0f; framework.setFeedback (v); ours.setFeedback (v); break; }
                default: { const float v = unit (random); framework.setMix (v); ours.setMix (v); break; }
            }
        }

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

    void runSideBySide (PhaserPair& pair, uint32_t seed, double seconds = 2.0)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        const auto total = (int) (seconds * pair.sampleRate);
        std::vector<float> left (32), right (32);
        float level = 0.5f;
        int resets = 0, differing = 0;
        const int forcedReset = (int) (random() % (unsigned) (total / 2));

        for (int done = 0; done < total && differing == 0;)
        {
            const int n = 1 + (int) (random() % 32);

            if (random() % 8 == 0)
                pair.changeOneSetting (random);

            if (random() % (unsigned) (pair.sampleRate / 16.0 / 2.0) == 0 || (done <= forcedReset && forcedReset < done + n))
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
            EXPECT_EQ (differing, 0) << "at sample " << done << " of a run at " << pair.sampleRate << " Hz, seed " << seed;
            done += n;
        }

        EXPECT_GT (resets, 0);
    }
}

TEST (PhaserUnitTest, MatchesTheFrameworkPhaserBitForBitThroughSettingsAndResets)
{
    struct Case { double sampleRate; uint32_t seed; };
    const Case cases[] = { { 44100.0, 1u }, { 48000.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

    for (const auto& c : cases)
    {
        PhaserPair pair;
        pair.prepare (c.sampleRate);
        runSideBySide (pair, c.seed);
    }
}

TEST (PhaserUnitTest, MatchesFromTheFrameworkDefaultsAndAcrossANewPreparation)
{
    // The framework's defaults first; then a centre frequency set before a preparation at another rate
    // (it keeps its mapping from the rate it was set at), and further preparations in the middle of a run.
    PhaserPair pair;
    pair.prepare (44100.0);
    runSideBySide (pair, 21u, 0.5);
    pair.framework.setCentreFrequency (5000.0f);
    pair.ours.setCentreFrequency (5000.0f);
    pair.prepare (192000.0);
    runSideBySide (pair, 22u, 0.5);
    pair.prepare (8000.0);
    runSideBySide (pair, 23u, 0.5);
    pair.prepare (96000.0);
    runSideBySide (pair, 24u, 0.5);
}
