// The program's own per-sample functions against the exact ones: their errors in units in the last
// place over the arguments the effects pass, and whole renders against renders with the C library's calls.
#include "EffectTestSupport.h"

#include "chain/ChainMath.h"
#include "chain/EffectChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace brivox;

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
    const auto nearTop = sweep (1.5707f, 1.5707964f, 100000);   // where cos comes close to 0
    const auto farAngles = sweep (-10.0f, 10.0f, 200000);
    const auto bases = sweep (0.0f, 1.0f, 300000);
    const auto tinyBases = sweep (1.0e-30f, 1.0e-6f, 100000);
    const auto exponents = sweep (0.25f, 4.0f, 300000, 5u);

    const std::vector<ErrorCase> cases = {
        { "sin, double, 0 to 6.5", [&] (int i) { return ulpsFrom (ChainMath::sin (phases[(size_t) i]), sinl ((long double) phases[(size_t) i])); }, 400000, 4.0 },
        { "sin, double, -1000 to 1000", [&] (int i) { return ulpsFrom (ChainMath::sin (farPhases[(size_t) i]), sinl ((long double) farPhases[(size_t) i])); }, 200000, 4.0 },
        { "tanh, -12 to 12", [&] (int i) { return ulpsFrom (ChainMath::tanh (tanhArguments[(size_t) i]), tanhl (tanhArguments[(size_t) i])); }, 400000, 1.0 },
        { "tanh, near 0", [&] (int i) { return ulpsFrom (ChainMath::tanh (smallTanhArguments[(size_t) i]), tanhl (smallTanhArguments[(size_t) i])); }, 100000, 1.0 },
        { "sinForFloat, 0 to 6.5", [&] (int i) { return ulpsFrom (ChainMath::sinForFloat (phases[(size_t) i]), sinl ((long double) phases[(size_t) i])); }, 400000, 1.0 },
        { "sinForFloat, -1000 to 1000", [&] (int i) { return ulpsFrom (ChainMath::sinForFloat (farPhases[(size_t) i]), sinl ((long double) farPhases[(size_t) i])); }, 200000, 1.0 },
        { "sinInQuadrant, 0 to pi / 2", [&] (int i) { return ulpsFrom (ChainMath::sinInQuadrant (angles[(size_t) i]), sinl (angles[(size_t) i])); }, 200000, 1.5 },
        { "cosInQuadrant, 0 to pi / 2", [&] (int i) { return ulpsFrom (ChainMath::cosInQuadrant (angles[(size_t) i]), cosl (angles[(size_t) i])); }, 200000, 1.5 },
        { "sinInQuadrant, near pi / 2", [&] (int i) { return ulpsFrom (ChainMath::sinInQuadrant (nearTop[(size_t) i]), sinl (nearTop[(size_t) i])); }, 100000, 1.5 },
        { "cosInQuadrant, near pi / 2", [&] (int i) { return ulpsFrom (ChainMath::cosInQuadrant (nearTop[(size_t) i]), cosl (nearTop[(size_t) i])); }, 100000, 1.5 },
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
    EXPECT_EQ (ChainMath::sinInQuadrant (0.0f), 0.0f);
    EXPECT_EQ (ChainMath::cosInQuadrant (0.0f), 1.0f);
    EXPECT_EQ (ChainMath::sinInQuadrant (1.5707964f), 1.0f);
    EXPECT_NEAR (ChainMath::cosInQuadrant (1.5707964f), -4.3711388e-8f, 1.0e-14f);   // the float is pi / 2 + 4.37e-8
}

//==============================================================================
namespace
{
    // The whole walk in an optimised build; under a sanitizer or without optimisation a strided subset
    // (every 61st bit pattern, which still visits every exponent and both signs).
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__) || ! defined (NDEBUG)
    constexpr uint64_t walkStride = 61;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
    constexpr uint64_t walkStride = 61;
    #else
    constexpr uint64_t walkStride = 1;
    #endif
   #else
    constexpr uint64_t walkStride = 1;
   #endif

   #if defined (__GLIBC__)
    constexpr bool libraryTanhIsTheClassicOne = true;   // glibc's tanhf is fdlibm's
   #else
    constexpr bool libraryTanhIsTheClassicOne = false;
   #endif

    struct TanhWalk
    {
        uint64_t visited = 0;
        uint64_t lanesDifferFromPlainForm = 0;
        uint64_t differsFromLibrary = 0;
        uint32_t firstDifference = 0;
        double worstUlps = 0.0;
    };

    /** Every stride-th float bit pattern from first to last - 1 through classicTanh in chunks of 29 (so
        that the last group of lanes is a partial one), on a few threads. */
    TanhWalk walkClassicTanh (uint64_t first, uint64_t last, uint64_t stride, bool flushDenormals)
    {
        const unsigned threads = std::max (2u, std::min (16u, std::thread::hardware_concurrency()));
        std::vector<TanhWalk> results (threads);
        std::vector<std::thread> workers;
        const uint64_t steps = (last - first + stride - 1) / stride;

        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back ([&, t]
            {
                const std::unique_ptr<juce::ScopedNoDenormals> noDenormals (flushDenormals ? new juce::ScopedNoDenormals() : nullptr);
                TanhWalk walk;   // the thread's own, copied out at the end (neighbours in one array would share cache lines)
                constexpr int chunk = 29;
                float arguments[chunk], values[chunk], fourLaneValues[chunk];

                for (uint64_t step = steps * t / threads, end = steps * (t + 1) / threads; step < end; step += chunk)
                {
                    const int n = (int) std::min ((uint64_t) chunk, end - step);

                    for (int j = 0; j < n; ++j)
                        arguments[j] = values[j] = chainmath::floatFromBits ((uint32_t) (first + (step + (uint64_t) j) * stride));

                    ChainMath::classicTanh (values, n);

                    // Where the processor has AVX2 that was the eight-lane form. The other forms (four lanes,
                    // what a processor without AVX2 runs, and the plain one, for one without SSE2) on every
                    // fourth chunk, which keeps the walk to a few seconds.
                    const bool alsoFourLanes = (step / chunk) % 4 == 0;

                    if (alsoFourLanes)
                    {
                        std::copy_n (arguments, n, fourLaneValues);
                        chainmath::classic::tanhInPlaceFourLanes (fourLaneValues, n);
                    }

                    for (int j = 0; j < n; ++j)
                    {
                        const float x = arguments[j];
                        const uint32_t bits = chainmath::bitsOf (values[j]);
                        if (alsoFourLanes)
                        {
                            walk.lanesDifferFromPlainForm += bits != chainmath::bitsOf (chainmath::classic::tanhOneByOne (x)) ? 1 : 0;
                            walk.lanesDifferFromPlainForm += bits != chainmath::bitsOf (fourLaneValues[j]) ? 1 : 0;
                        }

                        if (libraryTanhIsTheClassicOne && bits != chainmath::bitsOf (std::tanh (x)))
                        {
                            if (walk.differsFromLibrary++ == 0)
                                walk.firstDifference = chainmath::bitsOf (x);
                        }

                        // The single-value call and the double tanh (the slow part) on every 16th pattern.
                        if (((step + (uint64_t) j) & 15u) == 0)
                        {
                            walk.lanesDifferFromPlainForm += bits != chainmath::bitsOf (ChainMath::classicTanh (x)) ? 1 : 0;

                            if (std::isfinite (x) && ! flushDenormals)
                                walk.worstUlps = std::max (walk.worstUlps, ulpsFrom (values[j], (long double) std::tanh ((double) x)));
                        }
                    }

                    walk.visited += (uint64_t) n;
                }

                results[t] = walk;
            });

        for (auto& worker : workers)
            worker.join();

        TanhWalk total;

        for (const auto& walk : results)
        {
            total.visited += walk.visited;
            total.lanesDifferFromPlainForm += walk.lanesDifferFromPlainForm;

            if (total.differsFromLibrary == 0 && walk.differsFromLibrary > 0)
                total.firstDifference = walk.firstDifference;

            total.differsFromLibrary += walk.differsFromLibrary;
            total.worstUlps = std::max (total.worstUlps, walk.worstUlps);
        }

        return total;
    }
}

TEST (ChainMathTest, ClassicTanhIsTheCLibraryTanhBitForBitForEveryFloat)
{
    // All 2^32 bit patterns, NaNs included; where the C library is glibc its tanhf must give the same bits.
    // Against the double tanh (well within a unit of the float result) the classic function is 2.19 units
    // off at worst, here and everywhere.
    const auto walk = walkClassicTanh (0, (uint64_t) 1 << 32, walkStride, false);
    EXPECT_EQ (walk.visited, (((uint64_t) 1 << 32) + walkStride - 1) / walkStride);
    EXPECT_EQ (walk.lanesDifferFromPlainForm, 0u);
    EXPECT_EQ (walk.differsFromLibrary, 0u) << "first at bits 0x" << std::hex << walk.firstDifference;
    EXPECT_LT (walk.worstUlps, 2.25);
    RecordProperty ("worstUlps", std::to_string (walk.worstUlps));

    if (! libraryTanhIsTheClassicOne)
        GTEST_SKIP() << "the C library here is not glibc: compared only with itself and the double tanh";
}

TEST (ChainMathTest, ClassicTanhMatchesTheCLibraryWithDenormalsFlushed)
{
    // The audio thread flushes denormals, which changes what the tiny-argument branch gives; every subnormal
    // pattern of both signs, and a strided walk of the rest.
    for (const uint32_t sign : { 0u, 0x80000000u })
    {
        const auto subnormals = walkClassicTanh (sign, (uint64_t) sign + 0x00800000u, 1, true);
        EXPECT_EQ (subnormals.lanesDifferFromPlainForm, 0u);
        EXPECT_EQ (subnormals.differsFromLibrary, 0u) << "first at bits 0x" << std::hex << subnormals.firstDifference;
    }

    const auto walk = walkClassicTanh (0, (uint64_t) 1 << 32, 4099, true);
    EXPECT_EQ (walk.lanesDifferFromPlainForm, 0u);
    EXPECT_EQ (walk.differsFromLibrary, 0u) << "first at bits 0x" << std::hex << walk.firstDifference;
}

TEST (ChainMathTest, ChunkFunctionsGiveTheBitsOfOneAtATime)
{
    // Where the processor has AVX2 the chunk functions run four at a time; every length from 0 to 33 (so
    // every partial group) must give what the single calls give: sines from -1000 to 1000, tanh from -12 to
    // 12 (and NaN, infinity, 0), pow of bases from 0 to 1 (and 0, a subnormal, 1) to exponents from 0.25 to 4.
    const auto arguments = sweep (-1000.0, 1000.0, 33 * 200, 17u);
    auto tanhArguments = sweep (-12.0f, 12.0f, 33 * 200, 18u);
    auto bases = sweep (0.0f, 1.0f, 33 * 200, 19u);
    const auto exponents = sweep (0.25f, 4.0f, 200, 20u);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0e-40f, 1.0f };

    for (size_t i = 0; i < std::size (specials); ++i)
    {
        tanhArguments[40 * i + 3] = specials[i];
        bases[40 * i + 5] = std::abs (specials[i]);
    }

    for (size_t start = 0, round = 0; start + 33 <= arguments.size(); start += 33, ++round)
    {
        const int n = (int) (round % 34);
        double sines[33];
        float floatSines[33], tanhs[33], powers[33];
        ChainMath::sin (arguments.data() + start, sines, n);
        ChainMath::sinForFloat (arguments.data() + start, floatSines, n);
        std::copy_n (tanhArguments.data() + start, 33, tanhs);
        ChainMath::tanh (tanhs, n);
        ChainMath::pow (bases.data() + start, exponents[round], powers, n);

        for (int i = 0; i < n; ++i)
        {
            const auto at = start + (size_t) i;
            ASSERT_EQ (chainmath::bitsOf (sines[i]), chainmath::bitsOf (ChainMath::sin (arguments[at]))) << arguments[at];
            ASSERT_EQ (chainmath::bitsOf (floatSines[i]), chainmath::bitsOf (ChainMath::sinForFloat (arguments[at]))) << arguments[at];
            ASSERT_EQ (chainmath::bitsOf (tanhs[i]), chainmath::bitsOf (ChainMath::tanh (tanhArguments[at]))) << tanhArguments[at];
            ASSERT_EQ (chainmath::bitsOf (powers[i]), chainmath::bitsOf (ChainMath::pow (bases[at], exponents[round]))) << bases[at];
        }

        if (n < 33)   // the value after the chunk is left alone
            EXPECT_EQ (chainmath::bitsOf (tanhs[n]), chainmath::bitsOf (tanhArguments[start + (size_t) n]));
    }
}

TEST (ChainMathTest, ClassicTanhEdgeValuesAndPartialChunks)
{
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ (chainmath::bitsOf (ChainMath::classicTanh (0.0f)), 0u);
    EXPECT_EQ (chainmath::bitsOf (ChainMath::classicTanh (-0.0f)), 0x80000000u);
    EXPECT_EQ (ChainMath::classicTanh (infinity), 1.0f);
    EXPECT_EQ (ChainMath::classicTanh (-infinity), -1.0f);
    EXPECT_TRUE (std::isnan (ChainMath::classicTanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (ChainMath::classicTanh (1.0e-20f), 1.0e-20f);   // tanh x = x - x^3 / 3: x itself in float
    EXPECT_EQ (ChainMath::classicTanh (9.5f), 1.0f);           // 1 - 2 e^-19 rounds to 1
    EXPECT_EQ (ChainMath::classicTanh (-20.0f), -1.0f);
    EXPECT_NEAR (ChainMath::classicTanh (0.5f), 0.46211715726f, 6.0e-8f);   // tanh 0.5 = (e - 1) / (e + 1)

    // A chunk of any length touches exactly its n values and gives each what one call gives.
    for (int n = 0; n <= 9; ++n)
    {
        float values[12];

        for (int i = 0; i < 12; ++i)
            values[i] = 0.37f * (float) (i - 5);

        ChainMath::classicTanh (values, n);

        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (values[i], i < n ? ChainMath::classicTanh (0.37f * (float) (i - 5)) : 0.37f * (float) (i - 5))
                << "chunk of " << n << ", value " << i;
    }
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
