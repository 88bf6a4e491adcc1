#pragma once

#include "roll/Roll.h"

namespace brivox
{
    /** One chunk of the chain's working buffer as every effect gets it: both channels, processed in place,
        1 to 32 samples, with the roll in force and the host's tempo in beats per minute. */
    struct EffectChunk
    {
        float* left;
        float* right;
        int numSamples;
        const Roll& roll;
        double bpm;
    };
}
