// The program's own per-sample functions against the exact ones: their errors in units in the last
// place over the arguments the effects pass, and whole renders against renders with the C library's calls.
#include "EffectTestSupport.h"

#include "chain/ChainMath.h"
#include "chain/EffectChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

using namespace effecttest;

namespace
{
    /** The distance from a result to the exact value in units in the last place of the result's type, the
        unit taken at the exact value (long double, rounded to the type). */
    template <typename T>
    double ulpsFrom (T result, long double exact)
    {
        const auto rounded = (T) exact;
        const T unit = std::nextafter (std::abs (rounded), std::numeric_limits<T>::infinity()) - std::abs (rounded);
        return (double) (std::abs ((long double) result - exact) / (long double) unit);
    }

    /** A deterministic sweep of n arguments over [from, to]: evenly spaced, each nudged by a random part of a step. */
    template <typename T>
    std::vector<T> sweep (T from, T to, int n, uint32_t seed = 99u)
    {
        std::vector<T> arguments;
        uint32_t state = seed;

        for (int i = 0; i < n; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const long double step = ((long double) to - (long double) from) / (long double) n;
            arguments.push_back ((T) ((long double) from + step * ((long double) i + (long double) (state >> 8) / 16777216.0L)));
        }

        return arguments;
    }

    struct ErrorCase
    {
        std::string name;
        std::function<double (int)> ulpsAt;   // the error at argument index i
        int count;
        double allowedUlps;
    };
}

TEST (ChainMathTest, ErrorsStayWithinAFewUnitsInTheLastPlace)
{
    // The arguments each effect passes: the phase sines take 2 pi times a phase from 0 to a little over 1
    // (and we go on to 1000); TAPE's tanh takes up to 4 times what its line holds (and we go on to +-12,
    // where the float result is 1); AUTO PAN's angle runs from 0 to pi / 2 (and we go on to +-10); PULSE's base runs from 0 to
    // 1 and its exponent 1 / curve from 0.25 to 2 (and we go on to 4).
    const auto phases = sweep (0.0, 6.5, 400000);
    const auto farPhases = sweep (-1000.0, 1000.0, 200000);
    const auto tanhArguments = sweep (-12.0f, 12.0f, 400000);
    const auto smallTanhArguments = sweep (-1.0e-3f, 1.0e-3f, 100000);
    const auto angles = sweep (0.0f, 1.5707964f, 200000);
    const auto farAngles = sweep (-10.0f, 10.0f, 200000);
    const auto bases = sweep (0.0f, 1.0f, 300000);
    const auto tinyBases = sweep (1.0e-30f, 1.0e-6f, 100000);
    const auto exponents = sweep (0.25f, 4.0f, 300000, 5u);

    const std::vector<ErrorCase> cases = {
        { "sin, double, 0 to 6.5", [&] (int i) { return ulpsFrom (ChainMath::sin (phases[(size_t) i]), sinl ((long double) phases[(size_t) i])); }, 400000, 4.0 },
        { "sin, double, -1000 to 1000", [&] (int i) { return ulpsFrom (ChainMath::sin (farPhases[(size_t) i]), sinl ((long double) farPhases[(size_t) i])); }, 200000, 4.0 },
        { "tanh, -12 to 12", [&] (int i) { return ulpsFrom (ChainMath::tanh (tanhArguments[(size_t) i]), tanhl (tanhArguments[(size_t) i])); }, 400000, 1.0 },
        { "tanh, near 0", [&] (int i) { return ulpsFrom (ChainMath::tanh (smallTanhArguments[(size_t) i]), tanhl (smallTanhArguments[(size_t) i])); }, 100000, 1.0 },
        { "sin, float, 0 to pi / 2", [&] (int i) { return ulpsFrom (ChainMath::sin (angles[(size_t) i]), sinl (angles[(size_t) i])); }, 200000, 1.0 },
        { "cos, float, 0 to pi / 2", [&] (int i) { return ulpsFrom (ChainMath::cos (angles[(size_t) i]), cosl (angles[(size_t) i])); }, 200000, 1.0 },
        { "sin, float, -10 to 10", [&] (int i) { return ulpsFrom (ChainMath::sin (farAngles[(size_t) i]), sinl (farAngles[(size_t) i])); }, 200000, 1.0 },
        { "cos, float, -10 to 10", [&] (int i) { return ulpsFrom (ChainMath::cos (farAngles[(size_t) i]), cosl (farAngles[(size_t) i])); }, 200000, 1.0 },
        { "pow, base 0 to 1", [&] (int i) { return ulpsFrom (ChainMath::pow (bases[(size_t) i], exponents[(size_t) i]), powl (bases[(size_t) i], exponents[(size_t) i])); }, 300000, 1.0 },
        { "pow, tiny bases", [&] (int i) { return ulpsFrom (ChainMath::pow (tinyBases[(size_t) i], exponents[(size_t) i] * 0.5f), powl (tinyBases[(size_t) i], exponents[(size_t) i] * 0.5f)); }, 100000, 1.0 },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;

        for (int i = 0; i < c.count; ++i)
            worst = std::max (worst, c.ulpsAt (i));

        EXPECT_LE (worst, c.allowedUlps) << c.name;
    }
}

TEST (ChainMathTest, EdgeValuesComeOutExactly)
{
    EXPECT_EQ (ChainMath::sin (0.0), 0.0);
    EXPECT_EQ (ChainMath::tanh (0.0f), 0.0f);
    EXPECT_TRUE (std::signbit (ChainMath::tanh (-0.0f)));
    EXPECT_EQ (ChainMath::tanh (9.5f), 1.0f);           // the float nearest tanh 9.5 is 1
    EXPECT_EQ (ChainMath::tanh (-3.0e7f), -1.0f);
    EXPECT_EQ (ChainMath::tanh (1.0e-30f), 1.0e-30f);
    EXPECT_EQ (ChainMath::pow (1.0f, 0.3f), 1.0f);
    EXPECT_EQ (ChainMath::pow (0.0f, 0.7f), 0.0f);
    EXPECT_EQ (ChainMath::pow (0.25f, 0.5f), 0.5f);
    EXPECT_EQ (ChainMath::pow (0.5f, 2.0f), 0.25f);
    EXPECT_EQ (ChainMath::cos (0.0f), 1.0f);
    EXPECT_EQ (ChainMath::sin (0.0f), 0.0f);
}

//==============================================================================
namespace
{
    /** Something like music: two tones under a rhythmic envelope, with a noise hit on every beat. */
    Stereo programme (double seconds, double sampleRate)
    {
        const auto length = samplesFor (seconds, sampleRate);
        auto signal = noise (length, 0.25f, 31u);
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double beat = 0.5 * sampleRate;

        for (size_t n = 0; n < length; ++n)
        {
            const double t = (double) n / sampleRate;
            const double hit = std::exp (-std::fmod ((double) n, beat) / sampleRate * 40.0);
            const double tones = 0.3 * std::sin (twoPi * 220.0 * t) + 0.15 * std::sin (twoPi * 331.0 * t);
            signal.left[n] = (float) (tones + signal.left[n] * hit);
            signal.right[n] = (float) (0.8 * tones + signal.right[n] * hit);
        }

        return signal;
    }

    /** A roll through the chain in chunks of 32 the way the processor runs it, with the given per-sample functions. */
    template <typename Math>
    Stereo renderRoll (int rollNumber, double sampleRate, const Stereo& input)
    {
        juce::ScopedNoDenormals noDenormals;
        ChainControls controls;
        controls.roll = (float) rollNumber;
        auto chain = std::make_unique<EffectChain>();
        chain->prepareChain (sampleRate, controls);
        chain->startPlayback();

        Stereo output = input;

        for (size_t start = 0; start < output.size(); start += 32)
        {
            float* channels[] = { output.left.data() + start, output.right.data() + start };
            const int n = (int) std::min ((size_t) 32, output.size() - start);
            chain->processChunkWith<Math> (channels, 2, n, 120.0, controls);
        }

        return output;
    }

    float largestDifference (const Stereo& a, const Stereo& b)
    {
        float largest = 0.0f;

        for (size_t n = 0; n < a.size(); ++n)
            largest = std::max ({ largest, std::abs (a.left[n] - b.left[n]), std::abs (a.right[n] - b.right[n]) });

        return largest;
    }

    /** The largest difference between our render and the exact one for each roll, worked out on a few threads. */
    std::vector<float> differencesFor (const std::vector<int>& rolls, double sampleRate, const Stereo& input)
    {
        std::vector<float> differences (rolls.size(), 0.0f);
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> workers;

        for (unsigned t = 0; t < std::max (2u, std::min (6u, std::thread::hardware_concurrency())); ++t)
            workers.emplace_back ([&]
            {
                for (size_t i = next++; i < rolls.size(); i = next++)
                    differences[i] = largestDifference (renderRoll<ChainMath> (rolls[i], sampleRate, input),
                                                        renderRoll<LibraryMath> (rolls[i], sampleRate, input));
            });

        for (auto& worker : workers)
            worker.join();

        return differences;
    }
}

TEST (ChainMathTest, RendersStayWithinOneMillionthOfTheExactCalls)
{
    // Four rolls with many effects, long enough for every STUTTER window; then a few hundred random rolls
    // over a shorter stretch. The roll numbers come from a fixed generator, so a failure names a roll.
    const std::vector<int> namedRolls { 1, 7, 1179, 2894 };
    std::vector<int> randomRolls;
    uint32_t state = 2026u;

    for (int i = 0; i < 300; ++i)
    {
        state = state * 1664525u + 1013904223u;
        randomRolls.push_back (1 + (int) ((state >> 8) % 9999u));
    }

    for (double sampleRate : { 44100.0, 96000.0 })
    {
        const auto rate = std::to_string ((int) sampleRate);
        const auto longInput = programme (4.0, sampleRate);
        const auto shortInput = programme (1.0, sampleRate);
        const auto named = differencesFor (namedRolls, sampleRate, longInput);
        const auto random = differencesFor (randomRolls, sampleRate, shortInput);

        const float largest = std::max (*std::max_element (named.begin(), named.end()), *std::max_element (random.begin(), random.end()));
        char largestText[32];
        std::snprintf (largestText, sizeof (largestText), "%.3g", (double) largest);
        RecordProperty ("largestDifferenceAt" + rate, largestText);

        for (size_t i = 0; i < namedRolls.size(); ++i)
            EXPECT_LE (named[i], 1.0e-6f) << "roll " << namedRolls[i] << " at " << rate << " Hz";

        for (size_t i = 0; i < randomRolls.size(); ++i)
            EXPECT_LE (random[i], 1.0e-6f) << "roll " << randomRolls[i] << " at " << rate << " Hz";
    }
}
