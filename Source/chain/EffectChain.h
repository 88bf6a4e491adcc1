#pragma once

#include "chain/AutoPan.h"
#include "chain/Chorus.h"
#include "chain/Echo.h"
#include "chain/Flange.h"
#include "chain/Grit.h"
#include "chain/Phaser.h"
#include "chain/Pulse.h"
#include "chain/RingMod.h"
#include "chain/Space.h"
#include "chain/Stutter.h"
#include "chain/SweepFilter.h"
#include "chain/Tape.h"
#include "roll/Roll.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <tuple>

namespace brivox
{
    /** The five parameter values as the audio thread reads them at the start of a chunk. */
    struct ChainControls
    {
        float roll = 7.0f;      // roll number, as the float parameter holds it
        float wild = 0.5f;      // 0 to 1
        float twin = 1.0f;      // on above 0.5
        float mix = 1.0f;       // 0 to 1
        float outputDb = 0.0f;  // decibels
    };

    /** Cuts a host block from its start into chunks of at most 32 samples: 100 gives 32, 32, 32 and 4.
        Calls chunk (start, length) for each, in order. */
    template <typename ChunkFunction>
    void forEachChunk (int numSamples, ChunkFunction&& chunk)
    {
        constexpr int chunkSize = 32;

        for (int start = 0; start < numSamples; start += chunkSize)
            chunk (start, numSamples - start < chunkSize ? numSamples - start : chunkSize);
    }

    /** The IDs of a list of effects, in its order. */
    template <typename... Effect>
    constexpr std::array<EffectId, sizeof... (Effect)> effectIdsOf (const std::tuple<Effect...>*) noexcept
    {
        return { Effect::id... };
    }

    /** The audio engine: detects roll changes, runs the rolled effects in their fixed order over chunks of
        at most 32 samples, fades between rolls, mixes, meters and fills the scope rings.
        Everything but the atomics belongs to the audio thread (or to the thread that prepares). */
    class EffectChain
    {
    public:
        static constexpr int maxChunk = 32;
        static constexpr int scopeSize = 4096;

        /** The twelve effects in the order in which a chunk runs them, each with the same members
            (tests/chain/EffectShapeTest.cpp holds them to it); processingOrder, what the editor, --describe
            and --find show, is read off this list. */
        using Effects = std::tuple<Grit, SweepFilter, Chorus, Phaser, Flange, RingMod, Tape, Pulse, AutoPan, Stutter, Echo, Space>;

        /** The order in which a chunk runs the effects. */
        static constexpr std::array<EffectId, numEffects> processingOrder = effectIdsOf (static_cast<const Effects*> (nullptr));

        EffectChain();

        /** Sizes and clears everything for a sample rate; the smoothers jump to the given MIX and OUTPUT. */
        void prepareChain (double newSampleRate, const ChainControls& controls);

        /** What a host preparation does after prepareChain: the next chunk applies the current roll at once. */
        void startPlayback() noexcept;

        /** One chunk, in place. channels[1] may be null when numChannels is 1; numSamples is 1 to 32. */
        void processChunk (float* const* channels, int numChannels, int numSamples, double bpm,
                           const ChainControls& controls) noexcept
        {
            processChunkWith<ChainMath> (channels, numChannels, numSamples, bpm, controls);
        }

        /** processChunk with the effects' per-sample functions from another set (LibraryMath for the tests'
            exact renders); everything else is the same. */
        template <typename Math>
        void processChunkWith (float* const* channels, int numChannels, int numSamples, double bpm,
                               const ChainControls& controls) noexcept;

        void applyRoll (const Roll& roll) noexcept;
        void resetEffects() noexcept;
        /** Does at once the clearing and setting up that a switch leaves for the following chunks (see
            owedSetup); every later call on the effects does it first anyway, so this changes no sample. */
        void finishDeferredSetup() noexcept;
        /** Updates one activity slot from the working buffer of the current chunk. */
        void measureActivity (EffectId id) noexcept;

        const Roll& getCurrentRoll() const noexcept { return currentRoll; }
        double getSampleRate() const noexcept { return sampleRate; }
        float getWetFade() const noexcept { return wetFade; }
        bool isSwitchPending() const noexcept { return switchPending; }
        int getAppliedRoll() const noexcept { return appliedRoll; }
        float getAppliedWild() const noexcept { return appliedWild; }
        bool getAppliedTwin() const noexcept { return appliedTwin; }

        /** Copies both scope rings oldest sample first. Any thread. */
        void copyScope (float* dryOut, float* wetOut) const noexcept;

        // Written by the audio thread with relaxed stores, read by the editor without a lock.
        std::array<std::atomic<float>, numEffects> effectActivity;
        std::array<std::atomic<float>, scopeSize> scopeDry;
        std::array<std::atomic<float>, scopeSize> scopeWet;
        std::atomic<int> scopeWritePos { 0 };
        std::atomic<double> publishedSampleRate { 44100.0 };   // sampleRate, for the message thread

    private:
        /** Calls function (effect) for each effect, in processing order. */
        template <typename Function>
        void forEachEffect (Function&& function)
        {
            std::apply ([&function] (auto&... effect) { (function (effect), ...); }, effects);
        }

        void detectRollChange (const ChainControls& controls) noexcept;
        template <typename Math>
        void runEffects (int numSamples, double bpm) noexcept;
        void mixAndOutput (float* const* channels, int numChannels, int numSamples, const ChainControls& controls) noexcept;
        void commitSwitch (const ChainControls& controls) noexcept;
        /** After a chunk without a commit: one step of the work a switch spreads over the chunks around it. */
        void runDeferredWork() noexcept;
        /** Clears one framework effect and sets it up for currentRoll, as a commit does. */
        void resetAndApply (EffectId id) noexcept;
        /** Makes the Roll that a pending switch to these values would commit, unless it is made already. */
        void makePendingRoll (int rollNumber, float wild, bool twin) noexcept;
        bool pendingRollIsFor (int rollNumber, float wild, bool twin) const noexcept;

        static float outputGainFor (float decibels) noexcept;

        /** Keeps a copy of the working buffer as it is after an effect; publishLevels then meters all the
            copies of the chunk at once, with the same result as measureActivity right after each effect. */
        void tapLevel (EffectId id) noexcept;
        void publishLevels() noexcept;
        void storeLevel (EffectId id, float sumOfSquares) noexcept;

        Roll currentRoll;
        int appliedRoll = -1;
        float appliedWild = -1.0f;
        bool appliedTwin = true;
        float wetFade = 1.0f;
        bool switchPending = false;
        double sampleRate = 44100.0;

        // The Roll a pending switch is heading for, made in the chunk that first sees the new values (and again
        // whenever they change during the fade), so that the chunk that commits, which also clears every effect
        // and sets up the new roll, does not make it too. makeRoll is pure: the same values give the same Roll.
        Roll pendingRoll;
        int pendingRollNumber = -1;
        float pendingWild = -1.0f;
        bool pendingTwin = true;
        bool pendingRollMadeThisChunk = false;
        bool pendingRollPrepared = false;   // the phaser has worked out ahead what applying pendingRoll needs

        // A commit clears and sets up at once only the framework effects that the new roll switches on. One
        // that it leaves off is not processed, so its reset and settings wait: one such effect per following
        // chunk, and all that still wait before any other call on the effects (a roll applied, a reset, a
        // preparation). Every effect sees the same calls in the same order as if it had all happened at the
        // commit; the chunk that commits just does less of it.
        static constexpr std::array<EffectId, 5> setUpAtSwitch { EffectId::filter, EffectId::chorus, EffectId::space,
                                                                   EffectId::phaser, EffectId::flange };
        std::array<bool, 5> owedSetup {};
        bool anySetupOwed = false;
        int chunkLength = 0;    // samples in the chunk being processed

        juce::AudioBuffer<float> dryBuffer, wetBuffer;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed, outGainSmoothed;

        // The working buffer after each effect that ran in this chunk, in processing order: sample-major
        // (the left samples, then the right), one column per effect.
        std::array<std::array<float, numEffects>, 2 * maxChunk> levelTaps {};
        std::array<EffectId, numEffects> tappedEffects {};
        int numTaps = 0;

        Effects effects;
    };
}
