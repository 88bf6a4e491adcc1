/*
 * Sends noise through the Phaser driver and through a juce::dsp::Phaser set up by hand, and
 * expects equal output from both.
 */
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace effecttest;

TEST (PhaserTest, DrivesTheFrameworkPhaserWithTheRollsSettings)
{
    constexpr double sampleRate = 44100.0;
    auto roll = soloRoll (EffectId::phaser);
    roll.phaserRate = 0.9f;
    roll.phaserDepth = 0.8f;
    roll.phaserCentre = 1200.0f;
    roll.phaserFeedback = 0.5f;
    roll.phaserMix = 0.6f;
    const auto input = noise (samplesFor (0.5, sampleRate), 0.5f);

    auto driver = preparedDriver<Phaser> (sampleRate, roll);
    const auto output = render (*driver, input, roll, 120.0);

    juce::dsp::Phaser<float> unit;
    unit.prepare ({ sampleRate, 32, 2 });
    // These literals repeat the values put in the roll above, so change both together or the
    // outputs part.
    unit.setRate (0.9f);
    unit.setDepth (0.8f);
    unit.setCentreFrequency (1200.0f);
    unit.setFeedback (0.5f);
    unit.setMix (0.6f);
    auto expected = input;

    for (size_t start = 0; start < expected.size(); start += 32)
    {
        float* channels[] = { expected.left.data() + start, expected.right.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 2, std::min<size_t> (32, expected.size() - start));
        unit.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    EXPECT_TRUE (output == expected);
    // Equality alone would also hold if both sides left the noise untouched, so this proves the
    // effect was heard.
    EXPECT_FALSE (output == input);
}
