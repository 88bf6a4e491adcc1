#include "chain/Flange.h"

// Placeholder bodies until the effect is written.
void Flange::prepare (double /*sampleRate*/) {}
void Flange::reset() noexcept {}
void Flange::applyRoll (const Roll& /*roll*/) noexcept {}
void Flange::process (float* /*left*/, float* /*right*/, int /*numSamples*/) noexcept {}
