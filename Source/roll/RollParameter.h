#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brivox
{
    /** The "roll" parameter: a whole number that hosts must treat as a row of separate steps.

        The framework's integer parameter calls itself continuous, so the VST3 wrapper announces no step count and
        hosts automate roll as a slope: a ramp from one roll to another passes through every roll in between, each
        starting a switch fade. Reporting it as discrete gives hosts its steps (9999 of them, a VST3 step count of
        9998); range, default, text and stored value stay the framework's integer parameter's own. */
    class RollParameter : public juce::AudioParameterInt
    {
    public:
        using juce::AudioParameterInt::AudioParameterInt;

        bool isDiscrete() const override;
    };
}
