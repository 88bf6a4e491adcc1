#include "chain/RingMod.h"

// Placeholder bodies until the effect is written.
void RingMod::prepare (double /*sampleRate*/) {}
void RingMod::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/) noexcept {}
