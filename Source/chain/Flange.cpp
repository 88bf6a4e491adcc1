/*
 * Sets a chorus unit from a roll's flange values, then runs chunks through it in place.
 */
#include "chain/Flange.h"

namespace brivox
{
    void Flange::prepare (double sampleRate)
    {
        // 32 is the longest chunk an EffectChunk carries.
        unit.prepare (sampleRate, 32);
    }

    void Flange::reset() noexcept
    {
        unit.reset();
    }

    void Flange::applyRoll (const Roll& roll) noexcept
    {
        unit.setRate (roll.flangeRate);
        unit.setDepth (roll.flangeDepth);
        unit.setCentreDelay (roll.flangeDelayMs);   // the framework holds it to 1 to 100 ms
        unit.setFeedback (roll.flangeFeedback);
        unit.setMix (roll.flangeMix);
    }

    template <typename Math>
    void Flange::process (const EffectChunk& chunk) noexcept
    {
        // Neither Math nor chunk.roll is used here, so settings change only through applyRoll.
        unit.process (chunk.left, chunk.right, chunk.numSamples);
    }

    template void Flange::process<ChainMath> (const EffectChunk&) noexcept;
    template void Flange::process<LibraryMath> (const EffectChunk&) noexcept;
}
