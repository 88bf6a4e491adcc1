#include "chain/Tape.h"

// Placeholder bodies until the effect is written.
void Tape::prepare (double /*sampleRate*/) {}
void Tape::reset() noexcept {}
void Tape::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/) noexcept {}
