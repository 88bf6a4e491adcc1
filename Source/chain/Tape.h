#pragma once

#include "engine/Roll.h"

/** TAPE: a wavering short delay with saturation and a one-pole tone filter. */
class Tape
{
public:
    void prepare (double sampleRate);       // sizes the line; wow and flutter phases to 0
    void reset() noexcept;                  // line, write position and tone memories; phases keep their place
    void process (float* left, float* right, int numSamples, const Roll& roll) noexcept;
};
