#include "chain/Grit.h"

// Placeholder bodies until the effect is written.
void Grit::prepare (double /*sampleRate*/) {}
void Grit::reset() noexcept {}
void Grit::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/) noexcept {}
