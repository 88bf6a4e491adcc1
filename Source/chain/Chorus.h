#pragma once

#include "engine/Roll.h"

/** CHORUS: the framework's chorus with a fixed 8 ms centre delay and no feedback. */
class Chorus
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void applyRoll (const Roll& roll) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
};
