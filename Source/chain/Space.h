#pragma once

#include "engine/Roll.h"

/** SPACE: the framework's reverb. */
class Space
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void applyRoll (const Roll& roll) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
};
