#include "chain/Phaser.h"

void Phaser::prepare (double sampleRate)
{
    unit.prepare ({ sampleRate, 32, 2 });
}

void Phaser::reset() noexcept
{
    unit.reset();
}

void Phaser::applyRoll (const Roll& roll) noexcept
{
    unit.setRate (roll.phaserRate);
    unit.setDepth (roll.phaserDepth);
    unit.setCentreFrequency (roll.phaserCentre);
    unit.setFeedback (roll.phaserFeedback);
    unit.setMix (roll.phaserMix);
}

void Phaser::process (float* left, float* right, int numSamples) noexcept
{
    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    unit.process (juce::dsp::ProcessContextReplacing<float> (block));
}
