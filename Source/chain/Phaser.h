#pragma once

#include "engine/Roll.h"

#include <juce_dsp/juce_dsp.h>

/** PHASER: the framework's phaser. */
class Phaser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void applyRoll (const Roll& roll) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

private:
    juce::dsp::Phaser<float> unit;
};
