#include "chain/Space.h"

// Placeholder bodies until the effect is written.
void Space::prepare (double /*sampleRate*/) {}
void Space::reset() noexcept {}
void Space::applyRoll (const Roll& /*roll*/) noexcept {}
void Space::process (float* /*left*/, float* /*right*/, int /*numSamples*/) noexcept {}
