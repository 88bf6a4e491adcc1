#include "chain/Pulse.h"

// Placeholder bodies until the effect is written.
void Pulse::prepare (double /*sampleRate*/) {}
void Pulse::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/, double /*bpm*/) noexcept {}
void Pulse::advancePhase (int /*numSamples*/, double /*bpm*/, const Roll& /*roll*/) noexcept {}
