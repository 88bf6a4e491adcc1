// The chain's copies of the framework's processors against the framework's own, driven side by side: CHORUS
// and FLANGE's chorus, PHASER's phaser and SPACE's reverb. Random input, settings changed between chunks,
// resets at random points, chunks of every length (so the phaser's every-fourth-sample updates fall at every
// place in a chunk), at rates from 8 to 192 kHz; every output sample compared bit for bit. One traits struct
// per unit says how to make, set and run both sides and which runs to make; every unit gets every check.
#include "chain/ChorusUnit.h"
#include "chain/PhaserUnit.h"
#include "chain/ReverbUnit.h"

#include "SideBySideSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace brivox;

namespace
{
    /** One run of a fresh pair: prepared at this rate, two seconds of chunks from this seed. */
    struct RateAndSeed
    {
        double sampleRate;
        uint32_t seed;
    };

    /** What a unit is fed before the reset that must silence it: this many chunks of 32 of a constant. */
    struct HeldBeforeReset
    {
        int chunks;
        float left, right;
    };

    /** One chunk through one of the framework's dsp processors, on two channels, in place. */
    template <typename Processor>
    void processThroughDsp (Processor& processor, float* left, float* right, int numSamples)
    {
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    struct ChorusTraits
    {
        static constexpr const char* name = "Chorus";
        using Framework = juce::dsp::Chorus<float>;
        using Ours = ChorusUnit;
        using Stage = sideBySide::Stage<Framework, Ours>;

        static void prepareOurs (Ours& ours, double sampleRate) { ours.prepare (sampleRate, 32); }

        static void prepare (Framework& framework, Ours& ours, double sampleRate)
        {
            framework.prepare ({ sampleRate, 32, 2 });
            prepareOurs (ours, sampleRate);
        }

        /** A random new setting, in the ranges the framework allows (a centre delay below 1 ms is held at 1). */
        static void changeSettings (Framework& framework, Ours& ours, std::mt19937& random, double)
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

        static void processFramework (Framework& framework, float* left, float* right, int n) { processThroughDsp (framework, left, right, n); }
        static void processOurs (Ours& ours, float* left, float* right, int n) { ours.process (left, right, n); }

        // Settings change now and then; about twice a second both are reset, and once soon after a reset.
        static constexpr unsigned settingsChangeOneChunkIn = 8;
        static constexpr double resetsPerSecond = 2.0;
        static constexpr bool secondForcedReset = true;

        static constexpr RateAndSeed runs[] { { 44100.0, 1u }, { 44100.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

        /** Processing before any setting (the framework's defaults), then settings, then a preparation at
            another rate in the middle of a run, as a host's new sample rate does. */
        static std::vector<Stage> stages()
        {
            return {
                { 44100.0, 7u, 0.5 },
                { 192000.0, 8u, 0.5, false, [] (Framework& framework, Ours& ours)
                  {
                      framework.setRate (3.1f);
                      ours.setRate (3.1f);
                      framework.setFeedback (0.7f);
                      ours.setFeedback (0.7f);
                  } },
                { 44100.0, 9u, 0.5 },
            };
        }

        /** Full wet, no feedback: after a reset the output is the delayed input only. */
        static void setFullyWet (Ours& ours) { ours.setMix (1.0f); }
        static constexpr HeldBeforeReset heldBeforeReset { 2000, 0.9f, -0.9f };
    };

    struct PhaserTraits
    {
        static constexpr const char* name = "Phaser";
        using Framework = juce::dsp::Phaser<float>;
        using Ours = PhaserUnit;
        using Stage = sideBySide::Stage<Framework, Ours>;

        static void prepare (Framework& framework, Ours& ours, double sampleRate)
        {
            framework.prepare ({ sampleRate, 32, 2 });
            ours.prepare (sampleRate, 32);
        }

        static void changeSettings (Framework& framework, Ours& ours, std::mt19937& random, double sampleRate)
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

        static void processFramework (Framework& framework, float* left, float* right, int n) { processThroughDsp (framework, left, right, n); }
        static void processOurs (Ours& ours, float* left, float* right, int n) { ours.process (left, right, n); }

        static constexpr unsigned settingsChangeOneChunkIn = 8;
        static constexpr double resetsPerSecond = 2.0;
        static constexpr bool secondForcedReset = false;

        static constexpr RateAndSeed runs[] { { 44100.0, 1u }, { 48000.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

        /** The framework's defaults first; then a centre frequency set before a preparation at another rate (it
            keeps its mapping from the rate it was set at), and further preparations in the middle of a run. */
        static std::vector<Stage> stages()
        {
            return {
                { 44100.0, 21u, 0.5 },
                { 192000.0, 22u, 0.5, false, [] (Framework& framework, Ours& ours)
                  {
                      framework.setCentreFrequency (5000.0f);
                      ours.setCentreFrequency (5000.0f);
                  } },
                { 8000.0, 23u, 0.5 },
                { 96000.0, 24u, 0.5 },
            };
        }
    };

    struct ReverbTraits
    {
        static constexpr const char* name = "Reverb";
        using Framework = juce::Reverb;
        using Ours = ReverbUnit;
        using Stage = sideBySide::Stage<Framework, Ours>;

        static void prepareOurs (Ours& ours, double sampleRate) { ours.setSampleRate (sampleRate); }

        static void prepare (Framework& framework, Ours& ours, double sampleRate)
        {
            framework.setSampleRate (sampleRate);
            prepareOurs (ours, sampleRate);
        }

        /** Random parameters; now and then the freeze mode, which holds the tail. */
        static void changeSettings (Framework& framework, Ours& ours, std::mt19937& random, double)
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

        static void processFramework (Framework& framework, float* left, float* right, int n) { framework.processStereo (left, right, n); }
        static void processOurs (Ours& ours, float* left, float* right, int n) { ours.processStereo (left, right, n); }

        // About four resets a second, so some come before every line has been through once.
        static constexpr unsigned settingsChangeOneChunkIn = 16;
        static constexpr double resetsPerSecond = 4.0;
        static constexpr bool secondForcedReset = true;

        static constexpr RateAndSeed runs[] { { 44100.0, 1u }, { 44100.0, 2u }, { 192000.0, 3u }, { 192000.0, 4u } };

        /** The defaults of a new reverb (44.1 kHz, the framework's parameters), then new rates in the middle of
            a run: the lines are resized and zeroed, and a rate that keeps a line's size keeps its position. */
        static std::vector<Stage> stages()
        {
            return {
                { std::nullopt, 11u, 0.5 },
                { 192000.0, 12u, 0.5 },
                { 192000.0, 13u, 0.3, true },
                { 48000.0, 14u, 0.5 },
            };
        }

        /** Fully wet, no dry path, a long tail. */
        static void setFullyWet (Ours& ours)
        {
            juce::Reverb::Parameters parameters;
            parameters.roomSize = 0.9f;
            parameters.wetLevel = 1.0f;
            parameters.dryLevel = 0.0f;
            ours.setParameters (parameters);
        }

        static constexpr HeldBeforeReset heldBeforeReset { 3000, 0.7f, -0.2f };
    };

    /** Test names that say which unit failed ("SideBySideUnitTest/Chorus..."). */
    struct UnitName
    {
        template <typename Traits>
        static std::string GetName (int) { return Traits::name; }
    };

    template <typename Traits>
    class SideBySideUnitTest : public ::testing::Test
    {
    protected:
        using Pair = sideBySide::Pair<Traits>;

        /** Chunks of random length through both at the pair's rate: noise, silence and loud stretches, with the
            unit's own rate of setting changes and resets. */
        static void runSideBySide (Pair& pair, uint32_t seed, double seconds)
        {
            sideBySide::run (pair, { pair.sampleRate, seed, seconds, Traits::settingsChangeOneChunkIn,
                                     Traits::resetsPerSecond, Traits::secondForcedReset });
        }
    };

    /** The units whose delay lines hold what came in for a long time: a reset must empty them at once. */
    template <typename Traits>
    class UnitResetTest : public ::testing::Test
    {
    };

    using AllUnits = ::testing::Types<ChorusTraits, PhaserTraits, ReverbTraits>;
    using UnitsWithALine = ::testing::Types<ChorusTraits, ReverbTraits>;
}

TYPED_TEST_SUITE (SideBySideUnitTest, AllUnits, UnitName);
TYPED_TEST_SUITE (UnitResetTest, UnitsWithALine, UnitName);

TYPED_TEST (SideBySideUnitTest, MatchesTheFrameworkBitForBitThroughSettingsAndResets)
{
    for (const auto& c : TypeParam::runs)
    {
        typename TestFixture::Pair pair;
        pair.prepare (c.sampleRate);
        TestFixture::runSideBySide (pair, c.seed, 2.0);
    }
}

TYPED_TEST (SideBySideUnitTest, MatchesFromTheDefaultsAndAcrossNewPreparations)
{
    // One pair through every stage: what it holds from one stage is what the next starts from.
    typename TestFixture::Pair pair;
    const auto stages = TypeParam::stages();

    for (size_t index = 0; index < stages.size(); ++index)
    {
        SCOPED_TRACE ("stage " + std::to_string (index));
        const auto& stage = stages[index];

        if (stage.setBoth != nullptr)
            stage.setBoth (pair.framework, pair.ours);

        if (stage.resetFirst)
            pair.reset();

        if (stage.prepareAt.has_value())
            pair.prepare (*stage.prepareAt);

        TestFixture::runSideBySide (pair, stage.seed, stage.seconds);
    }
}

TYPED_TEST (UnitResetTest, SilencesWhatTheUnitHeldAtOnce)
{
    // Fully wet: after a reset, silence in gives silence out from the first sample, however much the unit
    // held before.
    typename TypeParam::Ours unit;
    TypeParam::prepareOurs (unit, 192000.0);
    TypeParam::setFullyWet (unit);
    const auto held = TypeParam::heldBeforeReset;
    std::vector<float> left (32), right (32);

    for (int chunk = 0; chunk < held.chunks; ++chunk)
    {
        std::fill (left.begin(), left.end(), held.left);
        std::fill (right.begin(), right.end(), held.right);
        TypeParam::processOurs (unit, left.data(), right.data(), 32);
    }

    unit.reset();

    for (int chunk = 0; chunk < 1000; ++chunk)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        TypeParam::processOurs (unit, left.data(), right.data(), 32);

        for (size_t i = 0; i < 32; ++i)
            ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << "chunk " << chunk;
    }
}
