#include "chain/EffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brivox
{
    namespace
    {
        constexpr auto relaxed = std::memory_order_relaxed;

        /** Passes everything below 0.8 unchanged and bends the rest so that it never reaches 0.98.
            In single precision tanh rounds to 1 for loud input, which would give exactly 0.98,
            so the bend is held just below it. */
        inline float softClip (float y) noexcept
        {
            constexpr float ceiling = 0.97999996f;   // the float just below 0.98
            const float magnitude = std::abs (y);

            if (magnitude <= 0.8f)
                return y;

            const float bent = std::min (0.8f + 0.18f * std::tanh ((magnitude - 0.8f) / 0.18f), ceiling);
            return y < 0.0f ? -bent : bent;
        }

        inline float finiteOrZero (float x) noexcept
        {
            return std::isfinite (x) ? x : 0.0f;
        }

        /** An input sample as the effects take it: NaN and infinity as silence, and anything beyond +120 dBFS
            held there. No real signal comes near that, but samples close to the float limit would overflow the
            effects' feedback paths and the level meters' squares to infinity, and the effects would stay silent
            (and the meters stuck) until the next roll. */
        inline float effectInput (float x) noexcept
        {
            constexpr float inputLimit = 1.0e6f;
            return std::clamp (finiteOrZero (x), -inputLimit, inputLimit);
        }
    }

    EffectChain::EffectChain()
    {
        for (auto& a : effectActivity)
            a.store (0.0f, relaxed);

        for (size_t i = 0; i < (size_t) scopeSize; ++i)
        {
            scopeDry[i].store (0.0f, relaxed);
            scopeWet[i].store (0.0f, relaxed);
        }

        scopeWritePos.store (0, relaxed);
    }

    float EffectChain::outputGainFor (float decibels) noexcept
    {
        return juce::Decibels::decibelsToGain (decibels, -100.0f);
    }

    void EffectChain::prepareChain (double newSampleRate, const ChainControls& controls)
    {
        sampleRate = newSampleRate;
        publishedSampleRate.store (newSampleRate);

        // Every effect starts as a new one. Reset and prepared again, the framework's units would keep the last
        // roll's settings and smoothers, and the first roll after the preparation would glide from those (its
        // modulation's phase lastingly offset) instead of from the settings a new unit has: an instance that had
        // played something would not sound as a fresh one. Nothing a switch left for later is owed to new ones.
        // Each is prepared for chunks of 32 samples and 2 channels.
        forEachEffect ([this] (auto& effect)
        {
            effect = {};
            effect.prepare (sampleRate);
        });

        owedSetup.fill (false);
        anySetupOwed = false;
        pendingRollNumber = -1;
        pendingRollPrepared = false;

        for (auto& level : effectActivity)
            level.store (0.0f, relaxed);

        dryBuffer.setSize (2, maxChunk, false, false, true);
        wetBuffer.setSize (2, maxChunk, false, false, true);

        mixSmoothed.reset (sampleRate, 0.03);
        mixSmoothed.setCurrentAndTargetValue (controls.mix);
        outGainSmoothed.reset (sampleRate, 0.03);
        outGainSmoothed.setCurrentAndTargetValue (outputGainFor (controls.outputDb));
    }

    void EffectChain::startPlayback() noexcept
    {
        appliedRoll = -1;
        wetFade = 1.0f;
        switchPending = false;
        resetEffects();
    }

    void EffectChain::applyRoll (const Roll& roll) noexcept
    {
        finishDeferredSetup();
        currentRoll = roll;
        forEachEffect ([this] (auto& effect) { effect.applyRoll (currentRoll); });
    }

    void EffectChain::resetEffects() noexcept
    {
        finishDeferredSetup();
        forEachEffect ([] (auto& effect) { effect.reset(); });
    }

    void EffectChain::detectRollChange (const ChainControls& controls) noexcept
    {
        const int rollNumber = juce::roundToInt (controls.roll);
        const float wild = controls.wild;
        const bool twin = controls.twin > 0.5f;

        if (appliedRoll < 0)
        {
            appliedRoll = rollNumber;
            appliedTwin = twin;
        }
        else if (rollNumber == appliedRoll && twin == appliedTwin)
        {
            // Same roll: a new WILD re-rolls the depths at once, without fade or reset.
            if (! (std::abs (wild - appliedWild) > 0.001f))
                return;
        }
        else
        {
            switchPending = true;
            makePendingRoll (rollNumber, wild, twin);
            return;
        }

        appliedWild = wild;
        applyRoll (makeRoll (appliedRoll, appliedWild, appliedTwin));
    }

    template <typename Math>
    void EffectChain::processChunkWith (float* const* channels, int numChannels, int numSamples, double bpm,
                                        const ChainControls& controls) noexcept
    {
        jassert (numSamples > 0 && numSamples <= maxChunk);
        jassert (numChannels == 1 || numChannels == 2);

        chunkLength = numSamples;
        detectRollChange (controls);

        // A NaN or infinity from upstream enters as silence, so it can never poison the effect memories; the
        // effects also get absurdly loud samples held at +120 dBFS. The dry path has no memory to poison and
        // keeps the sample as it came (the output guard below catches what overflows there).
        const float* inLeft = channels[0];
        const float* inRight = numChannels > 1 ? channels[1] : channels[0];
        auto* dryLeft = dryBuffer.getWritePointer (0);
        auto* dryRight = dryBuffer.getWritePointer (1);
        auto* wetLeft = wetBuffer.getWritePointer (0);
        auto* wetRight = wetBuffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const float left = finiteOrZero (inLeft[i]);
            const float right = finiteOrZero (inRight[i]);
            dryLeft[i] = left;
            dryRight[i] = right;
            wetLeft[i] = effectInput (left);
            wetRight[i] = effectInput (right);
        }

        for (int i = 0; i < numEffects; ++i)
            if (! currentRoll.enabled[(size_t) i])
                effectActivity[(size_t) i].store (0.0f, relaxed);

        runEffects<Math> (numSamples, bpm);
        publishLevels();
        mixAndOutput (channels, numChannels, numSamples, controls);

        if (switchPending && wetFade <= 0.0f)
            commitSwitch (controls);
        else
            runDeferredWork();

        pendingRollMadeThisChunk = false;
    }

    template <typename Math>
    void EffectChain::runEffects (int numSamples, double bpm) noexcept
    {
        const EffectChunk chunk { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), numSamples, currentRoll, bpm };

        // The effects that are on, in processing order, each measured right after it; every effect then keeps
        // its own time, whether it processed the chunk or not.
        forEachEffect ([this, &chunk] (auto& effect)
        {
            constexpr auto id = std::decay_t<decltype (effect)>::id;
            const bool on = currentRoll.isOn (id);

            if (on)
            {
                effect.template process<Math> (chunk);
                tapLevel (id);
            }

            effect.advance (chunk, on);
        });
    }

    template void EffectChain::processChunkWith<ChainMath> (float* const*, int, int, double, const ChainControls&) noexcept;
    template void EffectChain::processChunkWith<LibraryMath> (float* const*, int, int, double, const ChainControls&) noexcept;

    void EffectChain::measureActivity (EffectId id) noexcept
    {
        const auto* left = wetBuffer.getReadPointer (0);
        const auto* right = wetBuffer.getReadPointer (1);
        float sum = 0.0f;

        for (int i = 0; i < chunkLength; ++i)
            sum += left[i] * left[i];

        for (int i = 0; i < chunkLength; ++i)
            sum += right[i] * right[i];

        storeLevel (id, sum);
    }

    void EffectChain::storeLevel (EffectId id, float sumOfSquares) noexcept
    {
        const float level = std::sqrt (sumOfSquares / (float) (2 * chunkLength));
        auto& slot = effectActivity[(size_t) toIndex (id)];
        const float previous = slot.load (relaxed);

        // Instant attack, a 0.96 release per chunk.
        slot.store (level > previous ? level : 0.96f * previous + 0.04f * level, relaxed);
    }

    void EffectChain::tapLevel (EffectId id) noexcept
    {
        const auto* left = wetBuffer.getReadPointer (0);
        const auto* right = wetBuffer.getReadPointer (1);
        const auto tap = (size_t) numTaps++;

        for (int i = 0; i < chunkLength; ++i)
        {
            levelTaps[(size_t) i][tap] = left[i];
            levelTaps[(size_t) (chunkLength + i)][tap] = right[i];
        }

        tappedEffects[tap] = id;
    }

    void EffectChain::publishLevels() noexcept
    {
        // One running sum per tap, each over left then right in sample order exactly as measureActivity sums,
        // so every level is bit for bit the same; the taps are independent, so their sums run side by side
        // instead of one long chain of dependent additions after each effect.
        if (numTaps == 0)
            return;

        std::array<float, numEffects> sums {};

        for (int i = 0; i < 2 * chunkLength; ++i)
        {
            const auto& samples = levelTaps[(size_t) i];

            for (size_t tap = 0; tap < (size_t) numEffects; ++tap)
                sums[tap] += samples[tap] * samples[tap];
        }

        for (size_t tap = 0; tap < (size_t) numTaps; ++tap)
            storeLevel (tappedEffects[tap], sums[tap]);

        numTaps = 0;
    }

    void EffectChain::mixAndOutput (float* const* channels, int numChannels, int numSamples,
                                    const ChainControls& controls) noexcept
    {
        mixSmoothed.setTargetValue (controls.mix);
        outGainSmoothed.setTargetValue (outputGainFor (controls.outputDb));
        const float fadeStep = (float) (1.0 / (0.012 * sampleRate));

        const auto* dryLeft = dryBuffer.getReadPointer (0);
        const auto* dryRight = dryBuffer.getReadPointer (1);
        const auto* wetLeft = wetBuffer.getReadPointer (0);
        const auto* wetRight = wetBuffer.getReadPointer (1);
        int scopePos = scopeWritePos.load (relaxed);

        const auto finish = [&] (int i, float left, float right)
        {
            left = softClip (finiteOrZero (left));
            right = softClip (finiteOrZero (right));

            if (numChannels > 1)
            {
                channels[0][i] = left;
                channels[1][i] = right;
            }
            else
            {
                channels[0][i] = (left + right) * 0.5f;
            }

            scopeDry[(size_t) scopePos].store ((dryLeft[i] + dryRight[i]) * 0.5f, relaxed);
            scopeWet[(size_t) scopePos].store ((left + right) * 0.5f, relaxed);
            scopePos = (scopePos + 1) & (scopeSize - 1);
        };

        static_assert ((scopeSize & (scopeSize - 1)) == 0, "the scope position wraps with a mask");

        if (! switchPending && wetFade >= 1.0f && ! mixSmoothed.isSmoothing() && ! outGainSmoothed.isSmoothing())
        {
            // Steady state: the fade stays at 1 and both smoothers return their targets, so the per-sample
            // steps drop out; wetFade x wet is the wet sample itself, and the result is the same to the bit.
            const float m = mixSmoothed.getTargetValue();
            const float g = outGainSmoothed.getTargetValue();
            const float dryShare = 1.0f - m;

            for (int i = 0; i < numSamples; ++i)
                finish (i, (wetLeft[i] * m + dryShare * dryLeft[i]) * g, (wetRight[i] * m + dryShare * dryRight[i]) * g);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                wetFade = switchPending ? std::max (wetFade - fadeStep, 0.0f)
                                        : std::min (wetFade + fadeStep, 1.0f);

                const float m = mixSmoothed.getNextValue();
                const float g = outGainSmoothed.getNextValue();

                finish (i, (wetFade * wetLeft[i] * m + (1.0f - m) * dryLeft[i]) * g,
                        (wetFade * wetRight[i] * m + (1.0f - m) * dryRight[i]) * g);
            }
        }

        scopeWritePos.store (scopePos, relaxed);
    }

    void EffectChain::commitSwitch (const ChainControls& controls) noexcept
    {
        appliedRoll = juce::roundToInt (controls.roll);
        appliedWild = controls.wild;
        appliedTwin = controls.twin > 0.5f;
        switchPending = false;

        if (! pendingRollIsFor (appliedRoll, appliedWild, appliedTwin))   // a roll undone during the fade
            makePendingRoll (appliedRoll, appliedWild, appliedTwin);

        // resetEffects and applyRoll, effect by effect (each effect's own calls keep their order), except that
        // the framework effects the new roll leaves off are set up in the chunks that follow.
        finishDeferredSetup();
        currentRoll = pendingRoll;

        forEachEffect ([this] (auto& effect)
        {
            constexpr auto id = std::decay_t<decltype (effect)>::id;
            const auto owed = std::find (setUpAtSwitch.begin(), setUpAtSwitch.end(), id);

            if (owed != setUpAtSwitch.end() && ! currentRoll.isOn (id))
            {
                owedSetup[(size_t) (owed - setUpAtSwitch.begin())] = true;
                anySetupOwed = true;
            }
            else
            {
                effect.reset();
                effect.applyRoll (currentRoll);
            }
        });
    }

    void EffectChain::resetAndApply (EffectId id) noexcept
    {
        forEachEffect ([this, id] (auto& effect)
        {
            if (std::decay_t<decltype (effect)>::id == id)
            {
                effect.reset();
                effect.applyRoll (currentRoll);
            }
        });
    }

    void EffectChain::finishDeferredSetup() noexcept
    {
        if (! anySetupOwed)
            return;

        anySetupOwed = false;

        for (size_t k = 0; k < setUpAtSwitch.size(); ++k)
            if (owedSetup[k])
            {
                owedSetup[k] = false;
                resetAndApply (setUpAtSwitch[k]);
            }
    }

    void EffectChain::runDeferredWork() noexcept
    {
        // One piece per chunk, and none in the chunk that made the pending Roll: the phaser's logarithm for
        // the Roll a fade is heading for, then the set-up of one effect a commit left for later.
        if (switchPending && ! pendingRollPrepared && ! pendingRollMadeThisChunk)
        {
            std::get<Phaser> (effects).prepareFor (pendingRoll);
            pendingRollPrepared = true;
            return;
        }

        if (! anySetupOwed)
            return;

        for (size_t k = 0; k < setUpAtSwitch.size(); ++k)
            if (owedSetup[k])
            {
                owedSetup[k] = false;
                resetAndApply (setUpAtSwitch[k]);
                break;
            }

        anySetupOwed = std::find (owedSetup.begin(), owedSetup.end(), true) != owedSetup.end();
    }

    bool EffectChain::pendingRollIsFor (int rollNumber, float wild, bool twin) const noexcept
    {
        // WILD compared by its bits: the Roll is reused only for exactly the value it was made from.
        return rollNumber == pendingRollNumber && twin == pendingTwin
               && std::memcmp (&wild, &pendingWild, sizeof wild) == 0;
    }

    void EffectChain::makePendingRoll (int rollNumber, float wild, bool twin) noexcept
    {
        if (pendingRollIsFor (rollNumber, wild, twin))
            return;

        pendingRoll = makeRoll (rollNumber, wild, twin);
        pendingRollNumber = rollNumber;
        pendingWild = wild;
        pendingTwin = twin;
        pendingRollMadeThisChunk = true;
        pendingRollPrepared = false;
    }

    void EffectChain::copyScope (float* dryOut, float* wetOut) const noexcept
    {
        const int start = scopeWritePos.load (relaxed);

        for (int i = 0; i < scopeSize; ++i)
        {
            const auto slot = (size_t) ((start + i) % scopeSize);
            dryOut[i] = scopeDry[slot].load (relaxed);
            wetOut[i] = scopeWet[slot].load (relaxed);
        }
    }
}
