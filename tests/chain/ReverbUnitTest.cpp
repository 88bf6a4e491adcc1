// SPACE's reverb against the framework's, driven side by side: random input, new parameters between chunks,
// resets at random points, chunks of every length, at 44.1 and 192 kHz; every output sample compared bit
// for bit.
#include "chain/ReverbUnit.h"

#include "SideBySideSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace brivox;

namespace
{
    struct ReverbPair
    {
        juce::Reverb framework;
        ReverbUnit ours;

        void setSampleRate (double sampleRate)
        {
            framework.setSampleRate (sampleRate);
            ours.setSampleRate (sampleRate);
        }

        void reset()
        {
            framework.reset();
            ours.reset();
        }

        /** Random parameters; now and then the freeze mode, which holds the tail. */
        void changeSettings (std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            juce::Reverb::Parameters parameters;
            parameters.roomSize = unit (random);
            parameters.damping = unit (random);
            parameters.wetLevel = unit (random);
            parameters.dryLevel = unit (random);
            parameters.width = random() % 3 == 0 ? 1.0f : unit (random);
            parameters.freezeMode = random() % 6 == 0 ? unit (random) : 0.0f;
            framework.setParameters (parameters);
            ours.setParameters (parameters);
        }

        int processAndCompare (const float* inLeft, const float* inRight, int n)
        {
            return sideBySide::processAndCompare (inLeft, inRight, n,
                                                  [this] (float* left, float* right, int length) { framework.processStereo (left, right, length); },
                                                  [this] (float* left, float* right, int length) { ours.processStereo (left, right, length); });
        }
    };

    /** Chunks of random length through both: noise, silence and loud stretches; new parameters now and
        then; about four resets a second, so some come before every line has been through once. */
    void runSideBySide (ReverbPair& pair, double sampleRate, uint32_t seed, double seconds = 2.0)
    {
        sideBySide::run (pair, { sampleRate, seed, seconds, 16, 4.0, true });
    }
}

TEST (ReverbUnitTest, MatchesTheFrameworkReverbBitForBitThroughParametersAndResets)
{
    struct Case { double sampleRate; uint32_t seed; };
    const Case cases[] = { { 44100.0, 1u }, { 44100.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

    for (const auto& c : cases)
    {
        ReverbPair pair;
        pair.setSampleRate (c.sampleRate);
        runSideBySide (pair, c.sampleRate, c.seed);
    }
}

TEST (ReverbUnitTest, MatchesFromTheDefaultsAndAcrossNewSampleRates)
{
    // The defaults of a new reverb (44.1 kHz, the framework's parameters), then new rates in the middle of
    // a run: the lines are resized and zeroed, and a rate that keeps a line's size keeps its position.
    ReverbPair pair;
    runSideBySide (pair, 44100.0, 11u, 0.5);
    pair.setSampleRate (192000.0);
    runSideBySide (pair, 192000.0, 12u, 0.5);
    pair.reset();
    pair.setSampleRate (192000.0);
    runSideBySide (pair, 192000.0, 13u, 0.3);
    pair.setSampleRate (48000.0);
    runSideBySide (pair, 48000.0, 14u, 0.5);
}

TEST (ReverbUnitTest, ResetSilencesTheTailAtOnce)
{
    // Fully wet, no dry path: after a reset, silence in is silence out from the first sample on.
    ReverbUnit reverb;
    reverb.setSampleRate (192000.0);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.9f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    reverb.setParameters (parameters);
    std::vector<float> left (32), right (32);

    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        std::fill (left.begin(), left.end(), 0.7f);
        std::fill (right.begin(), right.end(), -0.2f);
        reverb.processStereo (left.data(), right.data(), 32);
    }

    reverb.reset();

    for (int chunk = 0; chunk < 1000; ++chunk)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        reverb.processStereo (left.data(), right.data(), 32);

        for (size_t i = 0; i < 32; ++i)
            ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << "chunk " << chunk;
    }
}
