#pragma once

#include "engine/Roll.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** SPACE: the framework's reverb. */
class Space
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void applyRoll (const Roll& roll) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    /** The reverb settings a roll asks for. */
    static juce::Reverb::Parameters parametersFor (const Roll& roll) noexcept;

private:
    juce::Reverb reverbUnit;
};
