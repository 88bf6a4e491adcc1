#include "chain/Stutter.h"

// Placeholder bodies until the effect is written.
void Stutter::prepare (double /*sampleRate*/) {}
void Stutter::reset() noexcept {}
void Stutter::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/, double /*bpm*/) noexcept {}
void Stutter::advanceWhileOff (const float* /*left*/, const float* /*right*/, int /*numSamples*/, double /*bpm*/) noexcept {}
