// The checks every effect must pass, run over all twelve from one table.
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double bpm = 240.0;   // short cycles: a beat is 0.25 s

    /** How a chunked render may depend on the chunk length. */
    enum class ChunkRule
    {
        exact,          // everything per sample: chunks of 1, 7 and 32 give the same bits
        close,          // phases restart from i increments each chunk: equal to float rounding
        perChunkControl // a control value is set once per chunk (FILTER's cutoff), so the result differs
    };

    /** What a reset leaves behind besides cleared memories. */
    enum class ResetKind
    {
        freshState,     // nothing keeps running: a reset instance sounds like a fresh one
        keepsPhase,     // a free-running phase keeps its place: a reset instance differs from a fresh one
        framework       // the framework's reset; its smoothers make a fresh instance differ for a moment
    };

    struct EffectCase
    {
        std::string name;
        std::function<std::unique_ptr<EffectDriver>()> makeDriver;
        Roll roll;
        float bound;     // largest output magnitude for inputs within [-1, 1], worked out per effect below
        ChunkRule chunkRule;
        ResetKind resetKind;
    };

    template <typename Effect>
    std::function<std::unique_ptr<EffectDriver>()> maker()
    {
        return [] { return std::unique_ptr<EffectDriver> (new Driver<Effect>()); };
    }

    std::vector<EffectCase> allEffects()
    {
        std::vector<EffectCase> cases;

        {
            auto roll = soloRoll (EffectId::grit);
            roll.driveAmount = 0.6f;
            roll.crushFactor = 3;
            // The curve never exceeds its scale 0.5 / tanh (0.5 k).
            const float k = 9.0f * roll.driveAmount + 1.0f;
            cases.push_back ({ "Grit", maker<Grit>(), roll, 0.5f / std::tanh (0.5f * k) + 1e-6f, ChunkRule::exact, ResetKind::freshState });
        }
        {
            auto roll = soloRoll (EffectId::filter);
            roll.filterType = 1;
            roll.filterCutoff = 1200.0f;
            roll.filterResonance = 3.0f;
            roll.filterSweepOctaves = 1.5f;
            roll.filterSweepBeats = 1.0f;
            // The band pass peaks at a gain equal to the resonance; noise peaks stay within a few times that.
            cases.push_back ({ "SweepFilter", maker<SweepFilter>(), roll, 4.0f * roll.filterResonance, ChunkRule::perChunkControl, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::chorus);
            roll.chorusRate = 1.5f;
            roll.chorusDepth = 0.5f;
            roll.chorusMix = 0.5f;
            // No feedback: a blend of the input and an interpolated copy of it.
            cases.push_back ({ "Chorus", maker<Chorus>(), roll, 1.0f + 1e-5f, ChunkRule::exact, ResetKind::framework });
        }
        {
            auto roll = soloRoll (EffectId::phaser);
            // Feedback 0.4 around all-pass stages: well within ten times full scale.
            cases.push_back ({ "Phaser", maker<Phaser>(), roll, 10.0f, ChunkRule::exact, ResetKind::framework });
        }
        {
            auto roll = soloRoll (EffectId::flange);
            roll.flangeFeedback = 0.8f;
            // |y| <= 1 + 0.8 |y| gives at most 1 / (1 - 0.8) = 5, and the mix blends it with the input.
            cases.push_back ({ "Flange", maker<Flange>(), roll, 1.0f / (1.0f - roll.flangeFeedback) + 1e-4f, ChunkRule::exact, ResetKind::framework });
        }
        {
            auto roll = soloRoll (EffectId::ringMod);
            roll.ringFreq = 315.5f;   // not a whole number of cycles in the 0.3 s before the reset check
            roll.ringDepth = 0.7f;
            // The gain s d + (1 - d) never leaves [-1, 1].
            cases.push_back ({ "RingMod", maker<RingMod>(), roll, 1.0f + 1e-6f, ChunkRule::close, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::tape);
            roll.tapeWobble = 0.8f;
            roll.tapeWarmth = 0.6f;
            roll.tapeTone = 6000.0f;
            // Saturation limits to its scale; the one-pole low-pass only averages.
            const float k = 3.0f * roll.tapeWarmth + 1.0f;
            cases.push_back ({ "Tape", maker<Tape>(), roll, 0.5f / std::tanh (0.5f * k) + 1e-6f, ChunkRule::exact, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::pulse);
            roll.pulseRateIndex = 3;
            roll.pulseDepth = 0.8f;
            roll.pulseCurve = 2.0f;
            // Only ever attenuates.
            cases.push_back ({ "Pulse", maker<Pulse>(), roll, 1.0f + 1e-6f, ChunkRule::close, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::autoPan);
            roll.panBeats = 1.0f;
            roll.panWidth = 0.9f;
            // Each gain is sqrt (2) times a sine or cosine.
            cases.push_back ({ "AutoPan", maker<AutoPan>(), roll, std::sqrt (2.0f) + 1e-5f, ChunkRule::close, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::stutter);
            roll.stutterSliceIndex = 1;
            roll.stutterEveryBeats = 2;
            // A crossfade between the live signal and an enveloped copy of it.
            cases.push_back ({ "Stutter", maker<Stutter>(), roll, 1.0f + 1e-6f, ChunkRule::exact, ResetKind::keepsPhase });
        }
        {
            auto roll = soloRoll (EffectId::echo);
            roll.echoTimeIndex = 0;
            roll.echoFeedback = 0.6f;
            roll.echoLevel = 0.5f;
            roll.echoPingPong = true;
            // The line holds at most 1 / (1 - feedback); the output adds level times that to the input.
            cases.push_back ({ "Echo", maker<Echo>(), roll, 1.0f + roll.echoLevel / (1.0f - roll.echoFeedback) + 1e-4f, ChunkRule::exact, ResetKind::freshState });
        }
        {
            auto roll = soloRoll (EffectId::space);
            roll.spaceSize = 0.8f;
            roll.spaceDamping = 0.3f;
            roll.spaceAmount = 0.6f;
            // A decaying reverb under a direct path below unity: far inside ten times full scale.
            cases.push_back ({ "Space", maker<Space>(), roll, 10.0f, ChunkRule::exact, ResetKind::framework });
        }

        return cases;
    }

    std::unique_ptr<EffectDriver> prepared (const EffectCase& c)
    {
        auto driver = c.makeDriver();
        driver->prepare (sampleRate);
        driver->reset();
        driver->applyRoll (c.roll);
        return driver;
    }

    class EffectSuite : public ::testing::TestWithParam<EffectCase> {};

    [[maybe_unused]] void PrintTo (const EffectCase& c, std::ostream* stream) { *stream << c.name; }
}

TEST_P (EffectSuite, SilenceInGivesSilenceOut)
{
    const auto& c = GetParam();
    auto driver = prepared (c);
    const auto output = render (*driver, silence (samplesFor (1.0, sampleRate)), c.roll, bpm);
    EXPECT_EQ (peak (output), 0.0f);
}

TEST_P (EffectSuite, TailDecaysAfterTheInputStops)
{
    const auto& c = GetParam();
    auto driver = prepared (c);
    auto input = noise (samplesFor (0.5, sampleRate));
    input.append (silence (samplesFor (5.0, sampleRate)));
    const auto output = render (*driver, input, c.roll, bpm);

    const size_t end = output.size();
    const size_t lastQuarterSecond = end - samplesFor (0.25, sampleRate);
    const double inputLevel = rms (input.left, 0, samplesFor (0.5, sampleRate));
    EXPECT_LT (rms (output.left, lastQuarterSecond, end), 1e-4 * inputLevel);
    EXPECT_LT (rms (output.right, lastQuarterSecond, end), 1e-4 * inputLevel);
}

TEST_P (EffectSuite, FullScaleNoiseStaysFiniteAndBounded)
{
    const auto& c = GetParam();
    auto driver = prepared (c);
    const auto output = render (*driver, noise (samplesFor (3.0, sampleRate)), c.roll, bpm);
    ASSERT_TRUE (allFinite (output));
    EXPECT_LE (peak (output), c.bound);
    EXPECT_GT (peak (output), 0.0f);
}

TEST_P (EffectSuite, BothChannelsAreProcessed)
{
    const auto& c = GetParam();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto driver = prepared (c);
        auto input = noise (samplesFor (0.6, sampleRate), 0.5f);
        std::fill (channel == 0 ? input.right.begin() : input.left.begin(),
                   channel == 0 ? input.right.end() : input.left.end(), 0.0f);
        const auto output = render (*driver, input, c.roll, bpm);
        const auto& in = channel == 0 ? input.left : input.right;
        const auto& out = channel == 0 ? output.left : output.right;
        EXPECT_NE (in, out) << "channel " << channel << " passed untouched";
    }
}

TEST_P (EffectSuite, ChunkLengthDoesNotChangeTheResultWherePerSample)
{
    const auto& c = GetParam();

    if (c.chunkRule == ChunkRule::perChunkControl)
        GTEST_SKIP() << "a control value follows the chunk grid";

    auto input = noise (samplesFor (1.5, sampleRate), 0.7f);
    input.append (silence (samplesFor (0.5, sampleRate)));

    auto reference = prepared (c);
    const auto expected = render (*reference, input, c.roll, bpm, 32);

    for (int chunk : { 1, 7 })
    {
        auto driver = prepared (c);
        const auto output = render (*driver, input, c.roll, bpm, chunk);

        if (c.chunkRule == ChunkRule::exact)
        {
            EXPECT_TRUE (output == expected) << "chunks of " << chunk;
        }
        else
        {
            float largest = 0.0f;

            for (size_t i = 0; i < output.size(); ++i)
                largest = std::max ({ largest, std::abs (output.left[i] - expected.left[i]),
                                      std::abs (output.right[i] - expected.right[i]) });

            EXPECT_LT (largest, 1e-5f) << "chunks of " << chunk;
        }
    }
}

TEST_P (EffectSuite, ResetClearsMemoriesAndLeavesPhasesRunning)
{
    const auto& c = GetParam();
    const size_t before = samplesFor (0.3, sampleRate);   // 1.2 beats: phases stand well away from 0
    const auto probe = noise (samplesFor (0.6, sampleRate), 0.5f, 777u);

    // A reset after real signal must sound exactly like a reset after silence, which moved every
    // phase the same way but left nothing in the memories.
    auto afterSignal = prepared (c);
    render (*afterSignal, noise (before), c.roll, bpm);
    afterSignal->reset();
    const auto output = render (*afterSignal, probe, c.roll, bpm);

    auto afterSilence = prepared (c);
    render (*afterSilence, silence (before), c.roll, bpm);
    afterSilence->reset();
    EXPECT_TRUE (output == render (*afterSilence, probe, c.roll, bpm));

    if (c.resetKind == ResetKind::framework)
        return;

    auto fresh = prepared (c);
    const auto freshOutput = render (*fresh, probe, c.roll, bpm);

    if (c.resetKind == ResetKind::freshState)
        EXPECT_TRUE (output == freshOutput) << "a reset should leave nothing running";
    else
        EXPECT_FALSE (output == freshOutput) << "a reset must not move the free-running phase back to 0";
}

INSTANTIATE_TEST_SUITE_P (AllTwelve, EffectSuite, ::testing::ValuesIn (allEffects()),
                          [] (const ::testing::TestParamInfo<EffectCase>& info) { return info.param.name; });
