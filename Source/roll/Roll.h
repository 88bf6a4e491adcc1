#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brivox
{
    /** The twelve effects, in the order of the dice: die 1 first, then die 2. */
    enum class EffectId : int
    {
        filter = 0,
        grit,
        chorus,
        echo,
        space,
        pulse,
        phaser,
        flange,
        ringMod,
        autoPan,
        tape,
        stutter
    };

    constexpr int numEffects = 12;

    constexpr int toIndex (EffectId id) noexcept { return static_cast<int> (id); }

    /** Display name of an effect, for example "RING MOD". */
    const char* effectName (EffectId id) noexcept;

    /** The settings of one rolled chain. Copyable, no allocation; makeRoll overwrites every field. */
    struct Roll
    {
        std::array<bool, numEffects> enabled {};

        int32_t filterType = 0;             // 0 low pass, 1 band pass, 2 high pass
        float filterCutoff = 1000.0f;       // Hz
        float filterResonance = 0.7f;
        float filterSweepOctaves = 0.0f;    // 0 means no sweep
        float filterSweepBeats = 4.0f;
        float driveAmount = 0.0f;
        int32_t crushFactor = 1;            // hold length in samples; 1 means no crushing
        float chorusRate = 1.0f;            // Hz
        float chorusDepth = 0.3f;
        float chorusMix = 0.5f;
        int32_t echoTimeIndex = 1;          // row of the echo time table
        float echoFeedback = 0.3f;
        float echoLevel = 0.3f;
        bool echoPingPong = false;
        float spaceSize = 0.5f;
        float spaceDamping = 0.5f;
        float spaceAmount = 0.25f;
        int32_t pulseRateIndex = 1;         // row of the pulse rate table
        float pulseDepth = 0.5f;
        float pulseCurve = 1.0f;
        float phaserRate = 0.5f;            // Hz
        float phaserDepth = 0.7f;
        float phaserCentre = 800.0f;        // Hz
        float phaserFeedback = 0.4f;
        float phaserMix = 0.5f;
        float flangeRate = 0.3f;            // Hz
        float flangeDepth = 0.5f;
        float flangeDelayMs = 2.0f;
        float flangeFeedback = 0.5f;
        float flangeMix = 0.5f;
        float ringFreq = 300.0f;            // Hz
        float ringDepth = 0.4f;
        float panBeats = 2.0f;
        float panWidth = 0.7f;
        float tapeWobble = 0.5f;
        float tapeWarmth = 0.4f;
        float tapeTone = 8000.0f;           // Hz
        int32_t stutterSliceIndex = 1;      // row of the stutter slice table
        int32_t stutterEveryBeats = 4;

        bool isOn (EffectId id) const noexcept { return enabled[(std::size_t) toIndex (id)]; }
    };

    /** Turns a roll number, WILD and TWIN DICE into a chain. Pure and bit-exact on every build:
        single precision, one rounding per operation, in a fixed order. Safe on the audio thread. */
    Roll makeRoll (int32_t rollNumber, float wild, bool twinDice) noexcept;

    /** How many draws each die's top-up to two effects took; for checks over all roll numbers. */
    struct RollDrawCounts
    {
        int dieOneTopUp = 0;
        int dieTwoTopUp = 0;
    };

    /** makeRoll, also reporting the top-up draws. */
    Roll makeRoll (int32_t rollNumber, float wild, bool twinDice, RollDrawCounts& counts) noexcept;
}
