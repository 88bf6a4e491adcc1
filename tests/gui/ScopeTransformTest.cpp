// The scope's transform must give the framework's magnitudes bit for bit (the spectrum's picture is drawn from
// them), for every kind of signal the rings can hold, and leave the rest of the buffer as the framework does.
#include "gui/ScopeTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace brivox;

namespace
{
    constexpr double twoPi = 6.283185307179586;

    /** How many of the 2 x size floats differ in their bits between the framework's transform and ours. */
    int differingFloats (int order, const std::vector<float>& signal)
    {
        const int size = 1 << order;
        // Both transforms work in place on 2 x size floats, with the signal in the first half. The
        // rest starts at 0 in one buffer and at 1 in the other, so a float that ours leaves
        // unwritten shows up as a difference.
        std::vector<float> expected ((size_t) (2 * size), 0.0f), actual ((size_t) (2 * size), 1.0f);
        std::copy (signal.begin(), signal.end(), expected.begin());
        std::copy (signal.begin(), signal.end(), actual.begin());

        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (expected.data(), true);
        // Bin size / 2 is the highest one a real signal has, so this asks for all of them: 0 to
        // 1024 at order 11.
        brivox::ScopeTransform (order).performFrequencyOnlyForwardTransform (actual.data(), size / 2);

        int differing = 0;

        // Bits are compared because == would take 0 and -0 as equal, and a NaN as different even
        // from an identical NaN.
        for (size_t i = 0; i < expected.size(); ++i)
            differing += std::memcmp (&expected[i], &actual[i], sizeof (float)) != 0 ? 1 : 0;

        return differing;
    }
}

TEST (ScopeTransform, GivesTheFrameworksMagnitudesBitForBit)
{
    // One generator with a fixed seed feeds all the noise cases in turn, so adding or reordering
    // cases changes the signals of those after them.
    std::minstd_rand random (20261221);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        std::function<float (int)> sample;
    };

    // The samples depend on n alone or on the generator, not on the size. At the shorter sizes a
    // late event is therefore never reached: the NaN at 700 occurs only at size 2048, and the
    // infinities at 10 and 11 are missing at size 8.
    const Case cases[] {
        { "silence", [] (int) { return 0.0f; } },
        { "negative zeros", [] (int) { return -0.0f; } },
        { "an impulse", [] (int n) { return n == 0 ? 1.0f : 0.0f; } },
        { "a sine on a bin", [] (int n) { return (float) std::sin (twoPi * 64.0 * n / 2048.0); } },
        { "a sine between bins", [] (int n) { return 0.3f * (float) std::sin (twoPi * 1000.0 * n / 44100.0); } },
        { "full-scale noise", [&] (int) { return uniform (random); } },
        { "loud gaussian noise", [&] (int) { return 1.0e6f * gaussian (random); } },
        { "quiet noise with denormals", [&] (int) { return 1.0e-39f * uniform (random); } },
        { "clipped square", [] (int n) { return (n / 37) % 2 == 0 ? 1.0f : -1.0f; } },
        { "a NaN", [&] (int n) { return n == 700 ? std::numeric_limits<float>::quiet_NaN() : uniform (random); } },
        { "an infinity", [&] (int n) { return n == 3 ? inf : 0.25f * uniform (random); } },
        { "both infinities", [] (int n) { return n == 10 ? inf : (n == 11 ? -inf : 0.0f); } },
    };

    for (const int order : { 11, 8, 3 })
    {
        const int size = 1 << order;

        for (const auto& c : cases)
        {
            std::vector<float> signal ((size_t) size);

            // The signal is stored first because a noise case gives new values on each call, and
            // both transforms need the same input.
            for (int n = 0; n < size; ++n)
                signal[(size_t) n] = c.sample (n);

            EXPECT_EQ (differingFloats (order, signal), 0) << c.name << ", size " << size;
        }
    }
}

// Asked for fewer bins, it gives those bins' magnitudes as before and zeros above them.
TEST (ScopeTransform, OnlyTheBinsAskedFor)
{
    std::minstd_rand random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> signal (2048);

    for (auto& sample : signal)
        sample = uniform (random);

    std::vector<float> all (4096, 0.0f);
    std::copy (signal.begin(), signal.end(), all.begin());
    juce::dsp::FFT (11).performFrequencyOnlyForwardTransform (all.data(), true);

    // Covers the lowest bin alone, some partial ranges, the top bin 1024 with its neighbour, and a
    // request far beyond the top.
    for (const int lastBin : { 0, 1, 383, 768, 1023, 1024, 5000 })
    {
        // Filled with ones, so the zeros expected above the last bin must really be written.
        std::vector<float> some (4096, 1.0f);
        std::copy (signal.begin(), signal.end(), some.begin());
        brivox::ScopeTransform (11).performFrequencyOnlyForwardTransform (some.data(), lastBin);
        // The request is clipped to 0 to 1024 and counts its last bin: 0 keeps 1 bin, 383 keeps
        // 384, and 5000 keeps 1025.
        const int kept = juce::jlimit (0, 1024, lastBin) + 1;
        int wrong = 0;

        for (int bin = 0; bin < 4096; ++bin)
        {
            const float expected = bin < kept ? all[(size_t) bin] : 0.0f;
            wrong += std::memcmp (&expected, &some[(size_t) bin], sizeof (float)) != 0 ? 1 : 0;
        }

        EXPECT_EQ (wrong, 0) << "last bin " << lastBin;
    }
}

TEST (ScopeTransform, ManyRandomSignals)
{
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> level (-12.0f, 2.0f);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int trial = 0; trial < 200; ++trial)
    {
        // The level is an exponent, so the scales spread evenly over the powers of ten from 1e-12
        // to 100. A level of -3 gives samples within 0.001 of zero.
        const float scale = std::pow (10.0f, level (random));
        std::vector<float> signal (2048);

        for (auto& sample : signal)
            sample = scale * uniform (random);

        EXPECT_EQ (differingFloats (11, signal), 0) << "trial " << trial;
    }
}
