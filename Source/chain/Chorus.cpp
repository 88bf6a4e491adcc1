#include "chain/Chorus.h"

// Placeholder bodies until the effect is written.
void Chorus::prepare (double /*sampleRate*/) {}
void Chorus::reset() noexcept {}
void Chorus::applyRoll (const Roll& /*roll*/) noexcept {}
void Chorus::process (float* /*left*/, float* /*right*/, int /*numSamples*/) noexcept {}
