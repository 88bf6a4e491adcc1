#pragma once

// The chain's copies of the framework's processors driven side by side with the framework's own: random
// input, settings changed between chunks, resets at random points, chunks of every length up to 32, every
// output sample compared bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace sideBySide
{
    inline uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    /** One chunk through both, each processing its own copy of the input in place; the number of samples
        that differ in their bits. */
    template <typename ProcessFramework, typename ProcessOurs>
    int processAndCompare (const float* inLeft, const float* inRight, int n,
                           ProcessFramework&& processFramework, ProcessOurs&& processOurs)
    {
        std::vector<float> frameworkLeft (inLeft, inLeft + n), frameworkRight (inRight, inRight + n);
        std::vector<float> ourLeft = frameworkLeft, ourRight = frameworkRight;
        processFramework (frameworkLeft.data(), frameworkRight.data(), n);
        processOurs (ourLeft.data(), ourRight.data(), n);

        int differing = 0;

        for (int i = 0; i < n; ++i)
            differing += (bitsOf (frameworkLeft[(size_t) i]) != bitsOf (ourLeft[(size_t) i]))
                         + (bitsOf (frameworkRight[(size_t) i]) != bitsOf (ourRight[(size_t) i]));

        return differing;
    }

    /** The framework's processor and ours, always given the same calls, as run drives them. Traits says how a
        unit is prepared, set and run (see SideBySideUnitTest.cpp): Framework and Ours, prepare, changeSettings
        (one random new setting for both, in the framework's ranges at the given rate), processFramework and
        processOurs (one stereo chunk in place). */
    template <typename Traits>
    struct Pair
    {
        typename Traits::Framework framework;
        typename Traits::Ours ours;
        double sampleRate = 44100.0;   // of the last preparation; before any, the rate both start at

        void prepare (double newSampleRate)
        {
            sampleRate = newSampleRate;
            Traits::prepare (framework, ours, sampleRate);
        }

        void reset()
        {
            framework.reset();
            ours.reset();
        }

        void changeSettings (std::mt19937& random)
        {
            Traits::changeSettings (framework, ours, random, sampleRate);
        }

        /** One chunk through both; the number of samples that differ in their bits. */
        int processAndCompare (const float* inLeft, const float* inRight, int n)
        {
            return sideBySide::processAndCompare (inLeft, inRight, n,
                                                  [this] (float* left, float* right, int length) { Traits::processFramework (framework, left, right, length); },
                                                  [this] (float* left, float* right, int length) { Traits::processOurs (ours, left, right, length); });
        }
    };

    /** One stretch of a run through a pair that is kept from one stretch to the next: first the given setting
        (if any) to both, a reset (if asked) and a preparation (if asked), then seconds of chunks at the
        pair's rate. */
    template <typename Framework, typename Ours>
    struct Stage
    {
        std::optional<double> prepareAt;   // none: keep the present preparation (at the start, none at all)
        uint32_t seed;
        double seconds;
        bool resetFirst = false;
        void (*setBoth) (Framework&, Ours&) = nullptr;
    };

    struct Run
    {
        double sampleRate = 44100.0;
        uint32_t seed = 1;
        double seconds = 2.0;
        unsigned settingsChangeOneChunkIn = 8;
        double resetsPerSecond = 2.0;
        // Besides the random resets, one somewhere in the first half; and, if asked, another soon after it,
        // while the lines are still being filled again.
        bool secondForcedReset = true;
    };

    /** Chunks of random length through a pair (prepare, reset, changeSettings (random), processAndCompare):
        the input mixes noise, silence and loud stretches. Stops at the first chunk that differs. */
    template <typename Pair>
    void run (Pair& pair, const Run& run)
    {
        std::mt19937 random (run.seed);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        const auto total = (int) (run.seconds * run.sampleRate);
        std::vector<float> left (32), right (32);
        float level = 0.5f;
        int resets = 0, differing = 0;
        const int forcedReset = (int) (random() % (unsigned) (total / 2));
        const int secondReset = run.secondForcedReset ? forcedReset + 1 + (int) (random() % 2000) : -1;

        for (int done = 0; done < total && differing == 0;)
        {
            const int n = 1 + (int) (random() % 32);

            if (random() % run.settingsChangeOneChunkIn == 0)
                pair.changeSettings (random);

            const auto falls = [done, n] (int at) { return done <= at && at < done + n; };

            if (random() % (unsigned) (run.sampleRate / 16.0 / run.resetsPerSecond) == 0 || falls (forcedReset) || falls (secondReset))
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
            EXPECT_EQ (differing, 0) << "at sample " << done << " of a run at " << run.sampleRate << " Hz, seed " << run.seed;
            done += n;
        }

        EXPECT_GT (resets, 0);
    }
}
