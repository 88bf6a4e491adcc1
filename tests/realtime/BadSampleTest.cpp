#include "realtime/RealtimeTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

// A host (or a broken plug-in before us) may hand over NaN, infinities or denormals. They must never reach
// the output as anything but finite samples, and the processed path must sound on as if they had been
// silence: compared with the same input where those samples are 0, nothing may differ outside the chunks
// that held them.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numSamples = 24000;
    constexpr int blockSize = 512;   // a multiple of 32, so chunk k covers samples 32 k to 32 k + 31
    constexpr int chunk = EffectChain::maxChunk;
    constexpr int badStart = 188 * chunk;   // the start of a chunk, an eighth of a second in

    struct BadValue
    {
        const char* name;
        float value;
    };

    const BadValue badValues[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "negative NaN", -std::numeric_limits<float>::quiet_NaN() },
        { "signalling NaN", std::numeric_limits<float>::signaling_NaN() },
        { "+infinity", std::numeric_limits<float>::infinity() },
        { "-infinity", -std::numeric_limits<float>::infinity() },
        { "denormal", 1.0e-40f },
        { "negative denormal", -std::numeric_limits<float>::denorm_min() },
    };

    /** Where the bad samples go: a run of samples from badStart + offset, in one or both channels, every step-th sample. */
    struct Pattern
    {
        const char* name;
        int offset;
        int length;
        int step;
        bool bothChannels;
    };

    const Pattern patterns[] {
        { "one sample, left only", 5, 1, 1, false },
        { "a whole chunk, both channels", 0, chunk, 1, true },
        { "every other sample over three chunks", 0, 3 * chunk, 2, true },
        { "512 samples in a row", 0, blockSize, 1, true },
        { "across a chunk border", chunk - 4, 8, 1, true },
    };

    juce::AudioBuffer<float> musicLike (int channels)
    {
        juce::Random random (3);
        juce::AudioBuffer<float> audio (channels, numSamples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, 0.4f * (float) std::sin (0.013 * i * (c + 1)) + 0.2f * (random.nextFloat() - 0.5f));

        return audio;
    }

    /** The same run of bad (or zero) samples written into a copy of the input. */
    juce::AudioBuffer<float> withSamples (const juce::AudioBuffer<float>& input, const Pattern& pattern, float value, int& firstChunk, int& lastChunk)
    {
        auto audio = input;
        const int start = badStart + pattern.offset;

        for (int i = start; i < start + pattern.length; i += pattern.step)
            for (int c = 0; c < (pattern.bothChannels ? audio.getNumChannels() : 1); ++c)
                audio.setSample (c, i, value);

        firstChunk = start / chunk;
        lastChunk = (start + pattern.length - 1) / chunk;
        return audio;
    }

    juce::AudioBuffer<float> render (rttest::Layout layout, juce::AudioBuffer<float> audio)
    {
        rttest::HostedProcessor host (layout);
        host.set ("roll", (float) rttest::rollWithMostEffects());
        host.set ("wild", 1.0f);
        host.set ("mix", 1.0f);
        host.processor->prepareToPlay (rate, blockSize);
        rttest::runHost (host, audio, { blockSize });
        return audio;
    }
}

TEST (BadSamples, NeverReachTheOutputAndSilenceNothingBeyondTheirChunk)
{
    for (auto layout : rttest::layouts)
    {
        const auto input = musicLike (rttest::bufferChannels (layout));

        for (const auto& pattern : patterns)
        {
            int firstChunk = 0, lastChunk = 0;
            const auto reference = render (layout, withSamples (input, pattern, 0.0f, firstChunk, lastChunk));

            // The processed path must be alive after the bad samples, or an equal output would prove nothing.
            ASSERT_GT (rttest::meanSquare (reference, (lastChunk + 1) * chunk, numSamples), 1.0e-4);

            for (const auto& bad : badValues)
            {
                SCOPED_TRACE (juce::String (bad.name) + ", " + pattern.name + ", " + rttest::layoutName (layout));
                const auto output = render (layout, withSamples (input, pattern, bad.value, firstChunk, lastChunk));

                int channel = 0;
                const int outOfBounds = rttest::firstOutOfBounds (output, channel);
                EXPECT_EQ (outOfBounds, -1) << "channel " << channel << " holds " << output.getSample (channel, juce::jmax (0, outOfBounds));

                int differences = 0, firstDifference = -1;

                for (int c = 0; c < output.getNumChannels(); ++c)
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const int k = i / chunk;

                        // Differences of denormal size are what flushing them makes of them.
                        if ((k < firstChunk || k > lastChunk) && std::abs (output.getSample (c, i) - reference.getSample (c, i)) > 1.0e-30f)
                        {
                            if (firstDifference < 0)
                                firstDifference = i;

                            ++differences;
                        }
                    }

                EXPECT_EQ (differences, 0) << "first at sample " << firstDifference << ", the bad chunks are "
                                           << firstChunk << " to " << lastChunk;
            }
        }
    }
}

TEST (BadSamples, HugeFiniteSamplesDoNotPoisonTheChain)
{
    // Samples far beyond full scale are finite, so they do enter the effects. Their memories may ring for a
    // long time afterwards, but they must not turn into NaN or infinity and leave the output silent.
    const float hugeValues[] { 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1.0e10f };
    // GRIT's curve bounds everything after it, so the rolls here go without it.
    constexpr auto grit = EffectId::grit;
    const std::array<int, 9> rolls { rttest::rollWithMostEffects(), rttest::rollWith (EffectId::echo, grit), rttest::rollWith (EffectId::space, grit),
                                     rttest::rollWith (EffectId::filter, grit), rttest::rollWith (EffectId::tape, grit),
                                     rttest::rollWith (EffectId::stutter, grit), rttest::rollWith (EffectId::chorus, grit),
                                     rttest::rollWith (EffectId::flange, grit), rttest::rollWith (EffectId::phaser, grit) };

    for (auto huge : hugeValues)
    {
        for (auto roll : rolls)
        {
            SCOPED_TRACE ("roll " + juce::String (roll) + ", a block of " + juce::String (huge));
            rttest::HostedProcessor host (rttest::Layout::stereo);
            host.set ("roll", (float) roll);
            host.set ("mix", 1.0f);
            host.processor->prepareToPlay (rate, blockSize);

            auto audio = musicLike (2);

            for (int c = 0; c < 2; ++c)
                for (int i = badStart; i < badStart + blockSize; ++i)
                    audio.setSample (c, i, (i % 2 == 0) ? huge : -huge);

            rttest::runHost (host, audio, { blockSize });

            int channel = 0;
            EXPECT_EQ (rttest::firstOutOfBounds (audio, channel), -1);

            // The last tenth of a second: the input is still playing, so silence means a poisoned effect.
            EXPECT_GT (rttest::meanSquare (audio, numSamples - 4800, numSamples), 1.0e-4);

            // The level meters square the samples; they must not be left stuck at infinity either.
            for (const auto& level : host.processor->getEffectActivity())
                EXPECT_TRUE (std::isfinite (level.load()));
        }
    }
}
