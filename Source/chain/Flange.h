#pragma once

#include "engine/Roll.h"

#include <juce_dsp/juce_dsp.h>

/** FLANGE: a second instance of the framework's chorus, with feedback and a short centre delay. */
class Flange
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void applyRoll (const Roll& roll) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

private:
    juce::dsp::Chorus<float> unit;
};
