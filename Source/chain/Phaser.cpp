/*
 * Drives a phaser unit from a roll's settings; calling prepareFor before applyRoll moves costly
 * work out of the switch.
 */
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
        // Only the centre frequency is worked out ahead; the other four settings wait for
        // applyRoll.
        unit.prepareCentreFrequency (roll.phaserCentre);
    }

    template <typename Math>
    void Phaser::process (const EffectChunk& chunk) noexcept
    {
        unit.process (chunk.left, chunk.right, chunk.numSamples);
    }

    // The template's body is in this file, so each Math that callers use must be instantiated
    // here.
    template void Phaser::process<ChainMath> (const EffectChunk&) noexcept;
    template void Phaser::process<LibraryMath> (const EffectChunk&) noexcept;
}
