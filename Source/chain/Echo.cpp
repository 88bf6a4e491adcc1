#include "chain/Echo.h"

// Placeholder bodies until the effect is written.
void Echo::prepare (double /*sampleRate*/) {}
void Echo::reset() noexcept {}
void Echo::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/, double /*bpm*/) noexcept {}
