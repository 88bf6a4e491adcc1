#include "chain/Space.h"

namespace brivox
{
    // The reverb triples the wet level and doubles the dry one, so these levels take the direct path
    // from unity (amount 0) down to half (amount 1) under a wet level of up to 0.5.
    juce::Reverb::Parameters Space::parametersFor (const Roll& roll) noexcept
    {
        juce::Reverb::Parameters parameters;
        parameters.roomSize = roll.spaceSize;
        parameters.damping = roll.spaceDamping;
        parameters.wetLevel = 0.5f * roll.spaceAmount;
        parameters.dryLevel = 0.5f * (1.0f - 0.5f * roll.spaceAmount);
        parameters.width = 1.0f;
        parameters.freezeMode = 0.0f;
        return parameters;
    }

    void Space::prepare (double sampleRate)
    {
        reverbUnit.setSampleRate (sampleRate);
    }

    void Space::reset() noexcept
    {
        reverbUnit.reset();
    }

    void Space::applyRoll (const Roll& roll) noexcept
    {
        reverbUnit.setParameters (parametersFor (roll));
    }

    template <typename Math>
    void Space::process (const EffectChunk& chunk) noexcept
    {
        reverbUnit.processStereo (chunk.left, chunk.right, chunk.numSamples);
    }

    template void Space::process<ChainMath> (const EffectChunk&) noexcept;
    template void Space::process<LibraryMath> (const EffectChunk&) noexcept;
}
