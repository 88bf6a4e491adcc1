// CHORUS and FLANGE's chorus against the framework's, driven side by side: random input, settings changed
// between chunks, resets at random points, chunks of every length, at 44.1 and 192 kHz; every output sample
// compared bit for bit.
#include "chain/ChorusUnit.h"

#include "SideBySideSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace brivox;

namespace
{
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
        void changeSettings (std::mt19937& random)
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
            return sideBySide::processAndCompare (inLeft, inRight, n,
                                                  [this] (float* left, float* right, int length) { float* channels[] = { left, right }; juce::dsp::AudioBlock<float> block (channels, 2, (size_t) length); framework.process (juce::dsp::ProcessContextReplacing<float> (block)); },
                                                  [this] (float* left, float* right, int length) { ours.process (left, right, length); });
        }
    };

    /** Two seconds of chunks of random length through both: the input mixes noise, silence and loud
        stretches; settings change now and then, and about twice a second both are reset. */
    void runSideBySide (ChorusPair& pair, double sampleRate, uint32_t seed, double seconds = 2.0)
    {
        sideBySide::run (pair, { sampleRate, seed, seconds, 8, 2.0, true });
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
