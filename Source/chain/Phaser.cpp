#include "chain/Phaser.h"

// Placeholder bodies until the effect is written.
void Phaser::prepare (double /*sampleRate*/) {}
void Phaser::reset() noexcept {}
void Phaser::applyRoll (const Roll& /*roll*/) noexcept {}
void Phaser::process (float* /*left*/, float* /*right*/, int /*numSamples*/) noexcept {}
