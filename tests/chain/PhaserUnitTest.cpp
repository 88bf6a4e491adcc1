// PHASER's phaser against the framework's, driven side by side: random input, settings changed between
// chunks, resets at random points, chunks of every length (so the every-fourth-sample updates fall at every
// place in a chunk), at 44.1, 48 and 192 kHz; every output sample compared bit for bit.
#include "chain/PhaserUnit.h"

#include "SideBySideSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace brivox;

namespace
{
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

        void changeSettings (std::mt19937& random)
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
            return sideBySide::processAndCompare (inLeft, inRight, n,
                                                  [this] (float* left, float* right, int length) { float* channels[] = { left, right }; juce::dsp::AudioBlock<float> block (channels, 2, (size_t) length); framework.process (juce::dsp::ProcessContextReplacing<float> (block)); },
                                                  [this] (float* left, float* right, int length) { ours.process (left, right, length); });
        }
    };

    void runSideBySide (PhaserPair& pair, uint32_t seed, double seconds = 2.0)
    {
        sideBySide::run (pair, { pair.sampleRate, seed, seconds, 8, 2.0, false });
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
