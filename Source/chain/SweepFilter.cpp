#include "chain/SweepFilter.h"

// Placeholder bodies until the effect is written.
void SweepFilter::prepare (double /*sampleRate*/) {}
void SweepFilter::reset() noexcept {}
void SweepFilter::applyRoll (const Roll& /*roll*/) noexcept {}
void SweepFilter::process (float* /*left*/, float* /*right*/, int /*numSamples*/, const Roll& /*roll*/) noexcept {}
void SweepFilter::advancePhase (int /*numSamples*/, double /*bpm*/, const Roll& /*roll*/) noexcept {}
