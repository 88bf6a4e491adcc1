#include "chain/EffectChain.h"
#include "plugin/BrivoxProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <tuple>
#include <vector>

using namespace brivox;

namespace
{
    constexpr int chunk = EffectChain::maxChunk;

    Roll allOff()
    {
        Roll roll;
        roll.enabled.fill (false);
        return roll;
    }

    /** A chain driven chunk by chunk with controls the test sets directly. */
    struct ChainRig
    {
        explicit ChainRig (double sampleRate, ChainControls startControls = {})
            : controls (startControls)
        {
            chain = std::make_unique<EffectChain>();
            chain->prepareChain (sampleRate, controls);
            chain->startPlayback();
        }

        /** Runs one chunk of n samples of both channels in place. */
        void run (std::vector<float>& left, std::vector<float>& right, int n)
        {
            float* channels[2] = { left.data(), right.data() };
            chain->processChunk (channels, 2, n, bpm, controls);
        }

        /** Runs a constant through one chunk and returns the left output. */
        std::vector<float> runConstant (float value, int n = chunk)
        {
            std::vector<float> left ((size_t) n, value), right ((size_t) n, value);
            run (left, right, n);
            return left;
        }

        std::unique_ptr<EffectChain> chain;
        ChainControls controls;
        double bpm = 120.0;
    };

    std::vector<float> noise (int n, float amplitude, int seed)
    {
        juce::Random random (seed);
        std::vector<float> samples ((size_t) n);

        for (auto& s : samples)
            s = (random.nextFloat() * 2.0f - 1.0f) * amplitude;

        return samples;
    }

    void setParameter (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Renders a stereo signal through a processor in host blocks of the given size. */
    juce::AudioBuffer<float> renderThrough (BrivoxProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }

        return output;
    }

    float softClipReference (float y)
    {
        // 0.8 + 0.18 tanh((|y| - 0.8) / 0.18) above 0.8, worked out in double.
        const double a = std::abs ((double) y);
        if (a <= 0.8)
            return y;
        const double bent = 0.8 + 0.18 * std::tanh ((a - 0.8) / 0.18);
        return (float) (y < 0 ? -bent : bent);
    }
}

TEST (ChainChunks, BlocksAreCutFromTheirStartIntoChunksOf32)
{
    const std::pair<int, std::vector<int>> cases[] = { { 100, { 32, 32, 32, 4 } }, { 1, { 1 } }, { 64, { 32, 32 } },
                                                       { 33, { 32, 1 } }, { 32, { 32 } }, { 0, {} } };

    for (const auto& [numSamples, expected] : cases)
    {
        std::vector<int> lengths;
        int nextStart = 0;

        forEachChunk (numSamples, [&] (int start, int length)
        {
            EXPECT_EQ (start, nextStart);
            nextStart += length;
            lengths.push_back (length);
        });

        EXPECT_EQ (lengths, expected) << numSamples;
    }
}

TEST (ChainDetection, FirstChunkAfterPreparationAppliesTheRollAtOnce)
{
    BrivoxProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getChain().getAppliedRoll(), -1);

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto& chain = processor.getChain();
    const auto expected = makeRoll (7, 0.5f, true);
    EXPECT_EQ (chain.getAppliedRoll(), 7);
    EXPECT_EQ (chain.getCurrentRoll().enabled, expected.enabled);
    EXPECT_EQ (chain.getCurrentRoll().filterCutoff, expected.filterCutoff);
    EXPECT_EQ (chain.getWetFade(), 1.0f);
    EXPECT_FALSE (chain.isSwitchPending());
}

TEST (ChainDetection, EmptyBlocksTouchNothing)
{
    BrivoxProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> noChannels (0, 64);
    processor.processBlock (noChannels, midi);
    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noSamples, midi);

    EXPECT_EQ (processor.getChain().getAppliedRoll(), -1);
    EXPECT_EQ (processor.getChain().scopeWritePos.load(), 0);
}

TEST (ChainDetection, WildAppliesAtOnceAboveTheThresholdOnly)
{
    ChainRig rig (48000.0);
    rig.runConstant (0.0f);
    EXPECT_EQ (rig.chain->getAppliedWild(), 0.5f);

    // Within 0.001 of the applied value: ignored, however long it is held.
    rig.controls.wild = 0.5009f;
    for (int i = 0; i < 10; ++i)
        rig.runConstant (0.0f);
    EXPECT_EQ (rig.chain->getAppliedWild(), 0.5f);
    EXPECT_EQ (rig.chain->getCurrentRoll().driveAmount, makeRoll (7, 0.5f, true).driveAmount);

    // 0.002 away: the same roll number re-rolled with the new depth, no fade, no pending switch.
    rig.controls.wild = 0.502f;
    rig.runConstant (0.0f);
    EXPECT_EQ (rig.chain->getAppliedWild(), 0.502f);
    EXPECT_EQ (rig.chain->getCurrentRoll().driveAmount, makeRoll (7, 0.502f, true).driveAmount);
    EXPECT_FALSE (rig.chain->isSwitchPending());
    EXPECT_EQ (rig.chain->getWetFade(), 1.0f);
}

TEST (ChainSwitch, RollChangeFadesOutCommitsAndFadesIn)
{
    ChainRig rig (48000.0);
    rig.runConstant (0.5f);
    rig.chain->applyRoll (allOff());   // the old roll now passes the signal unchanged

    // The fade step is 1/(0.012 fs) rounded to float; count the samples until it reaches 0.
    const float step = (float) (1.0 / (0.012 * 48000.0));
    int fadeSamples = 0;
    for (float w = 1.0f; w > 0.0f; ++fadeSamples)
        w = std::max (w - step, 0.0f);
    EXPECT_TRUE (fadeSamples == 576 || fadeSamples == 577);

    rig.controls.roll = 8.0f;
    std::vector<float> output;

    while (rig.chain->isSwitchPending() || output.empty())
    {
        const int before = (int) output.size();
        const auto block = rig.runConstant (0.5f);
        output.insert (output.end(), block.begin(), block.end());

        // Still fading while pending: the old roll keeps playing, scaled by the fade.
        if (rig.chain->isSwitchPending())
            EXPECT_EQ (rig.chain->getAppliedRoll(), 7) << before;

        ASSERT_LT (output.size(), 2000u);
    }

    // Sample k of the fade-out is 0.5 x (1 - (k + 1) step); the first silent one is sample fadeSamples - 1.
    float w = 1.0f;
    for (int k = 0; k < fadeSamples; ++k)
    {
        w = std::max (w - step, 0.0f);
        ASSERT_FLOAT_EQ (output[(size_t) k], 0.5f * w) << k;
    }

    EXPECT_EQ (output[(size_t) fadeSamples - 1], 0.0f);
    EXPECT_GT (output[(size_t) fadeSamples - 2], 0.0f);

    // The commit came at the end of the chunk holding the first silent sample.
    EXPECT_EQ ((int) output.size(), ((fadeSamples - 1) / chunk + 1) * chunk);
    EXPECT_EQ (rig.chain->getAppliedRoll(), 8);
    EXPECT_EQ (rig.chain->getCurrentRoll().enabled, makeRoll (8, 0.5f, true).enabled);

    // Fading back in, one step per sample, to 1 after the same number of steps.
    rig.runConstant (0.0f);
    float rising = 0.0f;
    for (int k = 0; k < chunk; ++k)
        rising = std::min (rising + step, 1.0f);
    EXPECT_EQ (rig.chain->getWetFade(), rising);

    for (int i = 0; i < 20; ++i)
        rig.runConstant (0.0f);
    EXPECT_EQ (rig.chain->getWetFade(), 1.0f);
}

TEST (ChainSwitch, UndoneChangeStillFadesAndTwinChangeSwitchesToo)
{
    ChainRig rig (44100.0);
    rig.runConstant (0.0f);

    rig.controls.roll = 9.0f;
    rig.runConstant (0.0f);
    EXPECT_TRUE (rig.chain->isSwitchPending());

    rig.controls.roll = 7.0f;   // back before the fade ended
    rig.runConstant (0.0f);
    EXPECT_TRUE (rig.chain->isSwitchPending());

    for (int i = 0; i < 40 && rig.chain->isSwitchPending(); ++i)
        rig.runConstant (0.0f);

    EXPECT_FALSE (rig.chain->isSwitchPending());
    EXPECT_EQ (rig.chain->getAppliedRoll(), 7);

    for (int i = 0; i < 40; ++i)
        rig.runConstant (0.0f);

    rig.controls.twin = 0.0f;
    rig.runConstant (0.0f);
    EXPECT_TRUE (rig.chain->isSwitchPending());

    for (int i = 0; i < 40 && rig.chain->isSwitchPending(); ++i)
        rig.runConstant (0.0f);

    EXPECT_FALSE (rig.chain->getAppliedTwin());
    EXPECT_EQ (rig.chain->getCurrentRoll().enabled, makeRoll (7, 0.5f, false).enabled);
}

TEST (ChainSwitch, ChangeWhileFadingInFadesOutAgainFromWhereItIs)
{
    ChainRig rig (48000.0);
    rig.runConstant (0.0f);
    rig.controls.roll = 8.0f;

    while (rig.chain->getAppliedRoll() != 8)
        rig.runConstant (0.0f);

    rig.runConstant (0.0f);
    rig.runConstant (0.0f);
    const float partway = rig.chain->getWetFade();
    ASSERT_TRUE (partway > 0.0f && partway < 1.0f);

    rig.controls.roll = 9.0f;
    rig.runConstant (0.0f);
    const float step = (float) (1.0 / (0.012 * 48000.0));
    float expected = partway;
    for (int k = 0; k < chunk; ++k)
        expected = std::max (expected - step, 0.0f);
    EXPECT_EQ (rig.chain->getWetFade(), expected);
}

TEST (ChainSwitch, CommitsTheValuesOfItsOwnChunkWhateverChangedDuringTheFade)
{
    // The Roll a switch commits is made ahead, when the fade starts and again whenever the values change.
    // A chain whose roll, WILD or TWIN move during the fade, up to the chunk that commits, must sound bit for
    // bit like one that was given the final values at once: the same old roll while fading out, the same new
    // one after.
    struct Change { int chunk; float roll, wild, twin; };
    struct Case { const char* name; ChainControls finalControls; std::vector<Change> changes; };
    constexpr int last = -1;   // the chunk that commits
    constexpr int beforeLast = -2;
    const Case cases[] = {
        { "roll moves, last move in the commit chunk", { 1179.0f, 0.5f, 1.0f, 1.0f, 0.0f },
          { { 0, 9.0f, 0.5f, 1.0f }, { 6, 4006.0f, 0.5f, 1.0f }, { last, 1179.0f, 0.5f, 1.0f } } },
        { "roll moves, last move just before", { 57.0f, 0.5f, 1.0f, 1.0f, 0.0f },
          { { 0, 9.0f, 0.5f, 1.0f }, { beforeLast, 57.0f, 0.5f, 1.0f } } },
        { "WILD moves during the fade", { 2926.0f, 0.9f, 1.0f, 1.0f, 0.0f },
          { { 0, 2926.0f, 0.2f, 1.0f }, { 5, 2926.0f, 0.7f, 1.0f }, { last, 2926.0f, 0.9f, 1.0f } } },
        { "TWIN moves during the fade", { 3337.0f, 0.5f, 0.0f, 1.0f, 0.0f },
          { { 0, 3337.0f, 0.5f, 1.0f }, { 4, 3337.0f, 0.5f, 0.0f } } },
    };

    const auto input = noise (48000, 0.5f, 11);
    const ChainControls start { 2894.0f, 0.5f, 1.0f, 1.0f, 0.0f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChainRig reference (48000.0, start), moving (48000.0, start);
        std::vector<float> referenceLeft, movingLeft;

        // Settle into the starting roll, then find the chunk that commits when the final values come at once.
        auto runBoth = [&] (int chunkIndex, int commitChunk)
        {
            for (const auto& change : c.changes)
            {
                const int at = change.chunk == last ? commitChunk : change.chunk == beforeLast ? commitChunk - 1 : change.chunk;

                if (chunkIndex == at)
                    moving.controls = { change.roll, change.wild, change.twin, 1.0f, 0.0f };
            }

            const auto offset = (size_t) (chunkIndex + 50) * chunk % (input.size() - chunk);
            std::vector<float> l (input.begin() + (long) offset, input.begin() + (long) offset + chunk), r = l;
            std::vector<float> l2 = l, r2 = r;
            reference.run (l, r, chunk);
            moving.run (l2, r2, chunk);
            referenceLeft.insert (referenceLeft.end(), l.begin(), l.end());
            movingLeft.insert (movingLeft.end(), l2.begin(), l2.end());
        };

        for (int i = -50; i < 0; ++i)
            runBoth (i, 1000);

        // The fade's length does not depend on the values, so the reference shows where the commit falls.
        ChainRig probe (48000.0, start);
        for (int i = 0; i < 50; ++i)
            probe.runConstant (0.1f);
        probe.controls = c.finalControls;
        int commitChunk = 0;
        for (probe.runConstant (0.1f); probe.chain->isSwitchPending(); probe.runConstant (0.1f))
            ++commitChunk;
        ASSERT_GT (commitChunk, 6);

        reference.controls = c.finalControls;

        for (int i = 0; i < 200; ++i)
            runBoth (i, commitChunk);

        EXPECT_EQ (moving.chain->getAppliedRoll(), juce::roundToInt (c.finalControls.roll));
        EXPECT_EQ (moving.chain->getAppliedWild(), c.finalControls.wild);
        EXPECT_TRUE (referenceLeft == movingLeft);
    }
}

TEST (ChainSwitch, SetUpLeftForLaterChunksSoundsAsIfDoneAtTheCommit)
{
    // A commit sets up at once only the framework effects the new roll switches on and leaves the others
    // for the chunks after it (and works out the phaser's settings for a pending roll ahead). A second
    // chain finishes all that is owed right after each chunk, so before the next one as if the commit had
    // done it: both must give the same samples, through switches that turn those effects off and on again,
    // a WILD change and another switch right after a commit (while set-up is still owed), a bypass's reset
    // in the middle of a fade and a new preparation.
    struct Step { bool afterCommit; int chunks; float roll, wild; bool restart; };   // chunks after the step before, or after its commit
    const Step steps[] = {
        { false, 20, 2926.0f, 0.5f, false },   // all twelve on, then SPACE, PHASER and FLANGE off
        { true, 10, 2894.0f, 0.5f, false },    // back on
        { true, 10, 2926.0f, 0.5f, false },
        { true, 1, 2926.0f, 0.8f, false },     // WILD, one chunk after that commit
        { false, 10, 7.0f, 0.8f, false },
        { true, 2, 1179.0f, 0.8f, false },     // a new roll two chunks after that commit
        { true, 30, 2894.0f, 0.3f, false },
        { false, 5, 2894.0f, 0.3f, true },     // a bypass's reset in the middle of that fade
        { false, 1, 2926.0f, 0.3f, false },
        { true, 0, 2926.0f, 0.3f, false },     // (waits for that commit)
        { false, 3, 2926.0f, 0.3f, false },    // and a preparation three chunks later, see below
    };
    const int numSteps = (int) std::size (steps);

    for (const double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const ChainControls start { 2894.0f, 0.5f, 1.0f, 1.0f, 0.0f };
        ChainRig spread (rate, start), atOnce (rate, start);
        const auto input = noise (chunk * 64, 0.5f, 5);
        int next = 0, lastStepChunk = 0, commitAfterStep = -1, mismatches = 0;

        for (int i = 0; i < 2000 && mismatches == 0; ++i)
        {
            if (next < numSteps)
            {
                const auto& step = steps[next];
                const int dueAt = step.afterCommit ? (commitAfterStep < 0 ? -1 : commitAfterStep + step.chunks)
                                                   : lastStepChunk + step.chunks;

                if (dueAt >= 0 && dueAt <= i)
                {
                    spread.controls.roll = atOnce.controls.roll = step.roll;
                    spread.controls.wild = atOnce.controls.wild = step.wild;

                    if (step.restart)
                    {
                        spread.chain->startPlayback();
                        atOnce.chain->startPlayback();
                    }

                    if (++next == numSteps)
                    {
                        spread.chain->prepareChain (rate, spread.controls);
                        atOnce.chain->prepareChain (rate, atOnce.controls);
                    }

                    lastStepChunk = i;
                    commitAfterStep = -1;
                }
            }

            const auto offset = (size_t) (i % 63) * chunk;
            std::vector<float> l (input.begin() + (long) offset, input.begin() + (long) offset + chunk);
            std::vector<float> r (l.rbegin(), l.rend());
            auto l2 = l, r2 = r;
            const auto& chain = *spread.chain;
            const auto appliedBefore = std::make_tuple (chain.getAppliedRoll(), chain.getAppliedWild(), chain.getAppliedTwin());
            spread.run (l, r, chunk);
            atOnce.run (l2, r2, chunk);
            atOnce.chain->finishDeferredSetup();

            // A commit (or a roll applied at once) in this chunk.
            if (std::make_tuple (chain.getAppliedRoll(), chain.getAppliedWild(), chain.getAppliedTwin()) != appliedBefore
                && ! chain.isSwitchPending())
                commitAfterStep = i;

            if (l != l2 || r != r2)
            {
                ADD_FAILURE() << "chunk " << i << ", after step " << next;
                ++mismatches;
            }
        }

        EXPECT_EQ (next, numSteps);
    }
}

TEST (ChainMix, MixZeroGivesTheDrySignalExactly)
{
    ChainRig rig (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, 0.0f });
    const auto input = noise (4096, 0.7f, 3);
    auto left = input, right = input;

    for (int start = 0; start < 4096; start += chunk)
    {
        std::vector<float> l (left.begin() + start, left.begin() + start + chunk);
        std::vector<float> r (right.begin() + start, right.begin() + start + chunk);
        rig.run (l, r, chunk);
        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ (l[(size_t) i], input[(size_t) (start + i)]) << start + i;
    }
}

TEST (ChainMix, OutputGainRampsOver30Milliseconds)
{
    ChainRig rig (48000.0);
    rig.runConstant (0.5f);
    rig.chain->applyRoll (allOff());

    rig.controls.outputDb = -6.0f;
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    const int steps = (int) std::floor (0.03 * 48000.0);   // 1440
    std::vector<float> output;

    while ((int) output.size() < steps + 64)
    {
        const auto block = rig.runConstant (0.5f);
        output.insert (output.end(), block.begin(), block.end());
    }

    // A straight line from gain 1 to the target over 1440 samples, then the target.
    for (int i : { 0, 100, 719, 1000, steps - 1, steps, steps + 50 })
    {
        const float gain = i < steps ? 1.0f + (target - 1.0f) * (float) (i + 1) / (float) steps : target;
        EXPECT_NEAR (output[(size_t) i], 0.5f * gain, 2e-5f) << i;
    }
}

TEST (ChainMix, OutputAtMinus100DecibelsIsSilence)
{
    ChainRig silent (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, -100.0f });
    EXPECT_EQ (silent.runConstant (0.5f)[0], 0.0f);

    ChainRig quiet (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, -99.0f });
    EXPECT_NEAR (quiet.runConstant (0.5f)[0], 0.5f * std::pow (10.0f, -99.0f / 20.0f), 1e-9f);
    EXPECT_GT (quiet.runConstant (0.5f)[0], 0.0f);
}

TEST (ChainMix, SoftClipperAndNonFiniteGuard)
{
    // MIX 0 and 0 dB: the output is the clipped dry signal.
    for (float in : { 0.0f, 0.3f, -0.79f, 0.8f, 0.81f, 1.0f, -1.0f, 2.0f, -50.0f, 1.0e30f })
    {
        ChainRig rig (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, 0.0f });
        const float out = rig.runConstant (in)[0];
        EXPECT_NEAR (out, softClipReference (in), 1e-6f) << in;
        EXPECT_LT (std::abs (out), 0.98f) << in;
    }

    ChainRig unity (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, 0.0f });
    EXPECT_NEAR (unity.runConstant (1.0f)[0], 0.945f, 5e-4f);   // 0.8 + 0.18 tanh (0.2 / 0.18)

    // 3e38 at +12 dB overflows to infinity: that sample becomes 0.
    ChainRig loud (44100.0, ChainControls { 7.0f, 0.5f, 1.0f, 0.0f, 12.0f });
    EXPECT_EQ (loud.runConstant (3.0e38f)[0], 0.0f);
}

TEST (ChainInput, NonFiniteSamplesEnterAsSilenceAndPoisonNothing)
{
    // The same roll fed noise with NaN and infinities in one chunk, and fed zeros there instead.
    const int total = 48000;
    auto clean = noise (total, 0.5f, 11);
    auto dirty = clean;

    for (int i = 9600; i < 9632; ++i)
    {
        dirty[(size_t) i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                         : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                       : -std::numeric_limits<float>::infinity());
        clean[(size_t) i] = 0.0f;
    }

    auto render = [] (std::vector<float> signal)
    {
        ChainRig rig (48000.0);
        std::vector<float> out;

        for (int start = 0; start < (int) signal.size(); start += chunk)
        {
            std::vector<float> l (signal.begin() + start, signal.begin() + start + chunk);
            auto r = l;
            rig.run (l, r, chunk);
            out.insert (out.end(), l.begin(), l.end());
        }

        return out;
    };

    const auto fromClean = render (clean);
    const auto fromDirty = render (dirty);

    for (size_t i = 0; i < fromClean.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (fromDirty[i])) << i;
        ASSERT_EQ (fromDirty[i], fromClean[i]) << i;
    }
}

TEST (ChainInput, MonoChunkIsTheAverageOfTheStereoResult)
{
    const auto input = noise (8192, 0.6f, 5);
    ChainRig mono (44100.0), stereo (44100.0);

    for (int start = 0; start < 8192; start += chunk)
    {
        std::vector<float> m (input.begin() + start, input.begin() + start + chunk);
        std::vector<float> l = m, r = m;

        float* monoChannels[2] = { m.data(), nullptr };
        mono.chain->processChunk (monoChannels, 1, chunk, 120.0, mono.controls);
        stereo.run (l, r, chunk);

        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ (m[(size_t) i], (l[(size_t) i] + r[(size_t) i]) * 0.5f) << start + i;
    }
}

TEST (ChainInput, MonoInputFeedsBothSidesOfAStereoOutput)
{
    BrivoxProcessor monoIn, stereoIn;
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (monoIn.setBusesLayout (monoToStereo));
    monoIn.prepareToPlay (44100.0, 256);
    stereoIn.prepareToPlay (44100.0, 256);

    const auto signal = noise (256 * 20, 0.5f, 8);
    juce::AudioBuffer<float> a (2, (int) signal.size()), b (2, (int) signal.size());

    for (int i = 0; i < (int) signal.size(); ++i)
    {
        a.setSample (0, i, signal[(size_t) i]);
        a.setSample (1, i, 0.9f);   // what a host may leave in the unused channel
        b.setSample (0, i, signal[(size_t) i]);
        b.setSample (1, i, signal[(size_t) i]);
    }

    const auto fromMono = renderThrough (monoIn, a, 256);
    const auto fromStereo = renderThrough (stereoIn, b, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (int) signal.size(); ++i)
            ASSERT_EQ (fromMono.getSample (c, i), fromStereo.getSample (c, i)) << c << " " << i;
}

TEST (ChainActivity, InstantAttackSlowReleaseAndZeroWhileOff)
{
    ChainRig rig (44100.0);
    rig.runConstant (0.0f);

    Roll gritOnly = allOff();
    gritOnly.enabled[(size_t) toIndex (EffectId::grit)] = true;
    gritOnly.driveAmount = 0.0f;   // the drive curve passes 0.5 at 0.5
    gritOnly.crushFactor = 1;
    rig.chain->applyRoll (gritOnly);

    auto slot = [&] (EffectId id) { return rig.chain->effectActivity[(size_t) toIndex (id)].load(); };

    rig.runConstant (0.5f);
    EXPECT_NEAR (slot (EffectId::grit), 0.5f, 1e-5f);

    for (int i = 0; i < numEffects; ++i)
        if (i != toIndex (EffectId::grit))
            EXPECT_EQ (rig.chain->effectActivity[(size_t) i].load(), 0.0f) << i;

    // Silence: the slot falls by 0.96 per chunk.
    const float start = slot (EffectId::grit);
    rig.runConstant (0.0f);
    EXPECT_FLOAT_EQ (slot (EffectId::grit), 0.96f * start);
    rig.runConstant (0.0f);
    EXPECT_FLOAT_EQ (slot (EffectId::grit), 0.96f * 0.96f * start);

    // A louder chunk is followed at once.
    rig.runConstant (0.5f);
    EXPECT_NEAR (slot (EffectId::grit), 0.5f, 1e-5f);

    // Switched off: 0 from the next chunk on.
    rig.chain->applyRoll (allOff());
    rig.runConstant (0.5f);
    EXPECT_EQ (slot (EffectId::grit), 0.0f);
}

TEST (ChainScope, RingsHoldTheNewest4096SamplesOldestFirst)
{
    ChainRig rig (44100.0);
    rig.runConstant (0.0f);
    rig.chain->applyRoll (allOff());

    const int total = 4096 + 96;
    std::vector<float> input, output;

    for (int start = 0; start < total; start += chunk)
    {
        std::vector<float> l ((size_t) chunk), r ((size_t) chunk);
        for (int i = 0; i < chunk; ++i)
        {
            l[(size_t) i] = (float) (start + i) * 1.0e-4f;
            r[(size_t) i] = -0.25f * l[(size_t) i];
        }

        const auto dryMono = [&] { std::vector<float> m; for (int i = 0; i < chunk; ++i) m.push_back ((l[(size_t) i] + r[(size_t) i]) * 0.5f); return m; }();
        input.insert (input.end(), dryMono.begin(), dryMono.end());
        rig.run (l, r, chunk);
        for (int i = 0; i < chunk; ++i)
            output.push_back ((l[(size_t) i] + r[(size_t) i]) * 0.5f);
    }

    EXPECT_EQ (rig.chain->scopeWritePos.load(), (chunk + total) % 4096);

    std::vector<float> dry (4096), wet (4096);
    rig.chain->copyScope (dry.data(), wet.data());
    const size_t offset = input.size() - 4096;

    for (size_t k = 0; k < 4096; ++k)
    {
        ASSERT_EQ (dry[k], input[offset + k]) << k;
        ASSERT_EQ (wet[k], output[offset + k]) << k;
    }
}

TEST (ChainPreparation, EveryPreparationRestartsWithoutAFade)
{
    BrivoxProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    setParameter (processor, "roll", 1234.0f);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.getChain().isSwitchPending());

    processor.prepareToPlay (48000.0, 64);
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.getChain().isSwitchPending());
    EXPECT_EQ (processor.getChain().getAppliedRoll(), 1234);
    EXPECT_EQ (processor.getChain().getWetFade(), 1.0f);
    EXPECT_EQ (processor.getChainSampleRate(), 48000.0);
}

TEST (ChainDeterminism, FreshProcessorsGiveTheSameBits)
{
    juce::AudioBuffer<float> input (2, 44100);
    const auto l = noise (44100, 0.5f, 21), r = noise (44100, 0.5f, 22);
    for (int i = 0; i < 44100; ++i)
    {
        input.setSample (0, i, l[(size_t) i]);
        input.setSample (1, i, r[(size_t) i]);
    }

    BrivoxProcessor first, second;
    first.prepareToPlay (44100.0, 512);
    second.prepareToPlay (44100.0, 512);
    const auto a = renderThrough (first, input, 512);
    const auto b = renderThrough (second, input, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 44100; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
}
