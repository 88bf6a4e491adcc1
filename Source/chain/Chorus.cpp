#include "chain/Chorus.h"

namespace brivox
{
    void Chorus::prepare (double sampleRate)
    {
        unit.prepare (sampleRate, 32);
    }

    void Chorus::reset() noexcept
    {
        unit.reset();
    }

    void Chorus::applyRoll (const Roll& roll) noexcept
    {
        // This call order is part of the sound: each setter restarts the framework's smoothing.
        unit.setRate (roll.chorusRate);
        unit.setDepth (roll.chorusDepth);
        unit.setCentreDelay (centreDelayMs);
        unit.setFeedback (0.0f);
        unit.setMix (roll.chorusMix);
    }

    void Chorus::process (float* left, float* right, int numSamples) noexcept
    {
        unit.process (left, right, numSamples);
    }
}
