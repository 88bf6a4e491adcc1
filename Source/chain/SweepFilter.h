#pragma once

#include "engine/Roll.h"

/** FILTER: the framework's state-variable filter with a cutoff swept once per a number of beats. */
class SweepFilter
{
public:
    void prepare (double sampleRate);       // also sets the sweep phase to 0
    void reset() noexcept;                  // filter memory only; the sweep phase keeps running
    void applyRoll (const Roll& roll) noexcept;   // type and resonance
    void process (float* left, float* right, int numSamples, const Roll& roll) noexcept;
    /** Runs every chunk, whether FILTER is on or off. */
    void advancePhase (int numSamples, double bpm, const Roll& roll) noexcept;
};
