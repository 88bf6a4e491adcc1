#pragma once

// The dry-mix check each plug-in format runs (Vst3HostTest, Lv2HostTest): at MIX 0 and OUTPUT -6 dB the output
// is the input scaled by 10^(-6/20), in every layout the format offers. Each format says how it instantiates,
// sets and runs the plug-in; the signal and the check are the same for all.
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <initializer_list>

namespace dryMix
{
    /** A layout to run the plug-in in: stereo out, and stereo or mono in (a mono input is the dry signal of
        both sides). */
    struct Layout
    {
        const char* name;
        bool monoInput;
    };

    inline constexpr Layout stereoToStereo { "stereo to stereo", false };
    inline constexpr Layout monoToStereo { "mono to stereo", true };

    /** The rate and block size the plug-in is prepared for and run in. */
    inline constexpr double sampleRate = 44100.0;
    inline constexpr int blockSize = 256;

    /** For each layout, render (layout, input, output) instantiates the plug-in in that layout at sampleRate,
        sets MIX 0 and OUTPUT -6 dB, runs the stereo input through it in blocks of blockSize and leaves the
        stereo output in output (it may fail fatally). The input is a 441 Hz sine at 0.5 on the left and one at
        0.25 a quarter period on at the right, which a mono input drops: below 0.8, which the soft clipper leaves
        alone. */
    template <typename Render>
    void expectOnlyTheOutputGain (std::initializer_list<Layout> layouts, Render&& render)
    {
        const double expectedGain = std::pow (10.0, -6.0 / 20.0);
        const int numSamples = (int) sampleRate / 4;
        juce::AudioBuffer<float> input (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 441.0 * i / sampleRate;
            input.setSample (0, i, (float) (0.5 * std::sin (phase)));
            input.setSample (1, i, (float) (0.25 * std::cos (phase)));
        }

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            juce::AudioBuffer<float> output;
            render (layout, input, output);

            if (::testing::Test::HasFatalFailure())
                return;

            ASSERT_EQ (output.getNumChannels(), 2);
            ASSERT_EQ (output.getNumSamples(), numSamples);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << "channel " << c << ", sample " << i;

            // After the 30 ms smoothing of MIX and OUTPUT the output is the scaled input.
            const int settled = (int) sampleRate / 10;
            float worst = 0.0f;

            for (int i = settled; i < numSamples; ++i)
            {
                const float left = input.getSample (0, i);
                const float right = layout.monoInput ? left : input.getSample (1, i);
                worst = juce::jmax (worst, std::abs (output.getSample (0, i) - (float) (left * expectedGain)),
                                    std::abs (output.getSample (1, i) - (float) (right * expectedGain)));
            }

            EXPECT_LT (worst, 1.0e-5f);
        }
    }
}
