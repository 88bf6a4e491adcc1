#pragma once

#include "engine/Roll.h"

/** STUTTER: loops the last note value of audio during the last beat of every cycle. */
class Stutter
{
public:
    void prepare (double sampleRate);       // sizes the ring and slice; beat position to 0
    void reset() noexcept;                  // ring, slice and counters; the beat position keeps running
    void process (float* left, float* right, int numSamples, const Roll& roll, double bpm) noexcept;
    /** While STUTTER is off the ring still records and the beat position still advances. */
    void advanceWhileOff (const float* left, const float* right, int numSamples, double bpm) noexcept;
};
