#include "chain/AutoPan.h"

// Placeholder bodies until the effect is written.
void AutoPan::prepare (double /*sampleRate*/) {}
void AutoPan::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/, double /*bpm*/) noexcept {}
void AutoPan::advancePhase (int /*numSamples*/, double /*bpm*/, const Roll& /*roll*/) noexcept {}
