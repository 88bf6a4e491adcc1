/*
 * Connects ChorusUnit to the effect chain: applyRoll hands over the roll's settings, and process
 * passes both channels through the unit in place.
 */
#include "chain/Chorus.h"

namespace brivox
{
    void Chorus::prepare (double sampleRate)
    {
        // The unit sizes its buffers for 32 samples, so no chunk may be longer.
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

    template <typename Math>
    void Chorus::process (const EffectChunk& chunk) noexcept
    {
        // Math plays no part here; both instantiations do the same work.
        unit.process (chunk.left, chunk.right, chunk.numSamples);
    }

    template void Chorus::process<ChainMath> (const EffectChunk&) noexcept;
    template void Chorus::process<LibraryMath> (const EffectChunk&) noexcept;
}
