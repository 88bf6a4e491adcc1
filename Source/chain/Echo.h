#pragma once

#include "engine/Roll.h"

/** ECHO: a tempo-synced delay with feedback, optional ping-pong and a glide on time changes. */
class Echo
{
public:
    void prepare (double sampleRate);       // sizes the line
    void reset() noexcept;                  // line, write position and glided delay time
    void process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept;
};
