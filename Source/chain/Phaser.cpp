#include "chain/Phaser.h"

namespace brivox
{
    void Phaser::prepare (double sampleRate)
    {
        unit.prepare (sampleRate, 32);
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

    void Phaser::prepareFor (const Roll& roll) noexcept
    {
        unit.prepareCentreFrequency (roll.phaserCentre);
    }

    void Phaser::process (float* left, float* right, int numSamples) noexcept
    {
        unit.process (left, right, numSamples);
    }
}
