#pragma once

// The framework processors the chain is built on, set up as a roll sets up the chain's effects, and run on
// each chunk one after the other: the filter, two choruses (CHORUS and FLANGE), the phaser and the reverb.
// The yardstick of the chain's benchmarks.
#include "chain/Space.h"
#include "roll/Roll.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

using namespace brivox;

struct FrameworkProcessors
{
    /** cutoffEveryChunk: the filter's coefficients are worked out again on each chunk, as FILTER does. */
    FrameworkProcessors (const Roll& roll, double sampleRate, int maximumChunk, bool cutoffEveryChunk)
        : cutoff (std::min (roll.filterCutoff, (float) (0.45 * sampleRate))),
          setsCutoffEveryChunk (cutoffEveryChunk)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumChunk, 2 };
        filter.prepare (spec);
        chorus.prepare (spec);
        flange.prepare (spec);
        phaser.prepare (spec);
        reverb.setSampleRate (sampleRate);

        using Type = juce::dsp::StateVariableTPTFilterType;
        filter.setType (roll.filterType == 0 ? Type::lowpass : (roll.filterType == 1 ? Type::bandpass : Type::highpass));
        filter.setResonance (roll.filterResonance);

        if (! setsCutoffEveryChunk)
            filter.setCutoffFrequency (cutoff);

        chorus.setRate (roll.chorusRate);
        chorus.setDepth (roll.chorusDepth);
        chorus.setCentreDelay (8.0f);
        chorus.setFeedback (0.0f);
        chorus.setMix (roll.chorusMix);

        flange.setRate (roll.flangeRate);
        flange.setDepth (roll.flangeDepth);
        flange.setCentreDelay (juce::jlimit (1.0f, 100.0f, roll.flangeDelayMs));
        flange.setFeedback (roll.flangeFeedback);
        flange.setMix (roll.flangeMix);

        phaser.setRate (roll.phaserRate);
        phaser.setDepth (roll.phaserDepth);
        phaser.setCentreFrequency (roll.phaserCentre);
        phaser.setFeedback (roll.phaserFeedback);
        phaser.setMix (roll.phaserMix);

        reverb.setParameters (Space::parametersFor (roll));
    }

    void processChunk (float* left, float* right, int n)
    {
        float* channels[2] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        juce::dsp::ProcessContextReplacing<float> context (block);

        if (setsCutoffEveryChunk)
            filter.setCutoffFrequency (cutoff);

        filter.process (context);
        chorus.process (context);
        phaser.process (context);
        flange.process (context);
        reverb.processStereo (left, right, n);
    }

    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::dsp::Chorus<float> chorus, flange;
    juce::dsp::Phaser<float> phaser;
    juce::Reverb reverb;
    const float cutoff;
    const bool setsCutoffEveryChunk;
};
