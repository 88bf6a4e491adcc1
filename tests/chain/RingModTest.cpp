#include "EffectTestSupport.h"

#include "chain/EffectChain.h"
#include "roll/NoteTables.h"

#include <gtest/gtest.h>

using namespace brivox;

using namespace effecttest;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double pi = juce::MathConstants<double>::pi;

    Roll ringRoll (float frequency, float depth)
    {
        auto roll = soloRoll (EffectId::ringMod);
        roll.ringFreq = frequency;
        roll.ringDepth = depth;
        return roll;
    }

    /** The PULSE and AUTO PAN clocks run at the rates of whatever roll is playing, so every hand-made
        roll in the chain test keeps the same two rates. */
    Roll withSharedRates (Roll roll)
    {
        roll.pulseRateIndex = 0;   // "1/4": 22050 samples at 120 bpm
        roll.panBeats = 2.0f;      // 44100 samples at 120 bpm
        return roll;
    }
}

TEST (RingModTest, FullDepthIsAPureCarrierAndZeroDepthIsUnity)
{
    const auto roll = ringRoll (440.0f, 1.0f);
    auto driver = preparedDriver<RingMod> (sampleRate, roll);
    const auto output = render (*driver, constant (8192, 1.0f, -1.0f), roll, 120.0);

    for (size_t n = 0; n < output.size(); ++n)
    {
        const double carrier = std::sin (2.0 * pi * 440.0 * (double) n / sampleRate);
        ASSERT_NEAR (output.left[n], carrier, 1e-6) << n;
        ASSERT_NEAR (output.right[n], -carrier, 1e-6) << n;
    }

    const auto unity = ringRoll (440.0f, 0.0f);
    auto plain = preparedDriver<RingMod> (sampleRate, unity);
    const auto input = noise (4096);
    EXPECT_TRUE (render (*plain, input, unity, 120.0) == input);
}

TEST (RingModTest, PartDepthMixesTheInputUnderTheCarrier)
{
    // g = s d + (1 - d): at d = 0.25 it swings between 0.5 and 1.
    const auto roll = ringRoll (300.0f, 0.25f);
    auto driver = preparedDriver<RingMod> (sampleRate, roll);
    const auto output = render (*driver, constant (2048, 1.0f, 1.0f), roll, 120.0);

    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR (output.left[n], 0.25 * std::sin (2.0 * pi * 300.0 * (double) n / sampleRate) + 0.75, 1e-6) << n;
}

TEST (RingModTest, CarrierHoldsStillWhileOffAndPulseAndPanKeepMoving)
{
    // Through the chain: RING MOD alone, then nothing at all, then RING MOD with PULSE and AUTO PAN.
    ChainControls controls;
    controls.mix = 1.0f;
    controls.outputDb = 0.0f;
    auto chain = std::make_unique<EffectChain>();
    chain->prepareChain (sampleRate, controls);
    chain->startPlayback();

    std::vector<float> left (32), right (32);
    float* channels[] = { left.data(), right.data() };
    long elapsed = 0;      // samples since preparation: the PULSE and AUTO PAN clock
    long carrierRun = 0;   // samples with RING MOD on: the carrier's clock

    auto runChunks = [&] (int chunks, bool ringOn, std::vector<float>* leftOut, std::vector<float>* rightOut)
    {
        for (int c = 0; c < chunks; ++c)
        {
            std::fill (left.begin(), left.end(), 0.5f);
            std::fill (right.begin(), right.end(), 0.5f);
            chain->processChunk (channels, 2, 32, 120.0, controls);
            elapsed += 32;
            carrierRun += ringOn ? 32 : 0;

            if (leftOut != nullptr)
            {
                leftOut->insert (leftOut->end(), left.begin(), left.end());
                rightOut->insert (rightOut->end(), right.begin(), right.end());
            }
        }
    };

    // The first chunk applies roll 7 from the controls (no RING MOD in it); from then on the rolls are set by hand.
    runChunks (1, false, nullptr, nullptr);
    const auto roll7 = makeRoll (7, controls.wild, true);
    ASSERT_FALSE (roll7.isOn (EffectId::ringMod));
    // That chunk moved the two clocks at roll 7's rates; express it in samples at the shared rates.
    const double pulseHead = 32.0 / noteValueAt (pulseRateTable, roll7.pulseRateIndex).beats;
    const double panHead = 32.0 * 2.0 / (double) roll7.panBeats;

    chain->applyRoll (withSharedRates (ringRoll (440.0f, 1.0f)));
    runChunks (100, true, nullptr, nullptr);

    chain->applyRoll (withSharedRates (Roll {}));
    runChunks (50, false, nullptr, nullptr);

    auto all = withSharedRates (ringRoll (440.0f, 1.0f));
    all.enabled[(size_t) toIndex (EffectId::pulse)] = true;
    all.pulseDepth = 0.5f;
    all.pulseCurve = 1.0f;
    all.enabled[(size_t) toIndex (EffectId::autoPan)] = true;
    all.panWidth = 0.8f;
    chain->applyRoll (all);

    const long startElapsed = elapsed;
    const long startCarrier = carrierRun;
    std::vector<float> outLeft, outRight;
    runChunks (100, true, &outLeft, &outRight);

    for (size_t i = 0; i < outLeft.size(); ++i)
    {
        // Carrier from its own clock; pulse ("1/4" at 120 bpm: 22050 samples) and pan (2 beats: 44100) from the chain's.
        const double ring = std::sin (2.0 * pi * 440.0 * (double) (startCarrier + (long) i) / sampleRate);
        const double t = (double) (startElapsed - 32 + (long) i);
        const double p = std::fmod ((t + pulseHead) / 22050.0, 1.0);
        const double envelope = p < 0.02 ? 1.0 - p / 0.02 : (p - 0.02) / 0.98;
        const double pulse = 1.0 - (1.0 - envelope) * 0.5;
        const double angle = (std::sin (2.0 * pi * (t + panHead) / 44100.0) * 0.8 + 1.0) * pi / 4.0;
        ASSERT_NEAR (outLeft[i], 0.5 * ring * pulse * std::sqrt (2.0) * std::cos (angle), 1e-5) << i;
        ASSERT_NEAR (outRight[i], 0.5 * ring * pulse * std::sqrt (2.0) * std::sin (angle), 1e-5) << i;
    }
}
