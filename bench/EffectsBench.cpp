// The cost of each effect and of the whole chain, as a real-time factor: seconds of stereo audio
// processed per second of CPU time (the "realTime" counter; above 1 is faster than real time).
// Goal for the whole chain: at least 50 ("goalRealTime"); the chain against the framework processors is
// in ChainBench.cpp, our own effects against them at the end of this file.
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
#include "plugin/BrivoxProcessor.h"
#include "roll/Roll.h"
#include "FrameworkProcessors.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace brivox;

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr double benchTempo = 120.0;
    constexpr int chunk = 32;
    constexpr int samplesPerSecond = 48000;

    struct StereoNoise
    {
        std::vector<float> left, right;

        explicit StereoNoise (int length) : left ((size_t) length), right ((size_t) length)
        {
            uint32_t state = 1u;

            for (int i = 0; i < length; ++i)
            {
                state = state * 1664525u + 1013904223u;
                left[(size_t) i] = (float) ((double) (state >> 8) / 16777216.0 - 0.5);
                state = state * 1664525u + 1013904223u;
                right[(size_t) i] = (float) ((double) (state >> 8) / 16777216.0 - 0.5);
            }
        }
    };

    /** Seconds taken to run one second of the input through runChunk, copied chunk by chunk into left and right. */
    template <typename RunChunk>
    double timeOneSecondInChunks (const StereoNoise& input, float* left, float* right, RunChunk&& runChunk)
    {
        const auto started = std::chrono::steady_clock::now();

        for (int start = 0; start < samplesPerSecond; start += chunk)
        {
            std::copy_n (input.left.data() + start, chunk, left);
            std::copy_n (input.right.data() + start, chunk, right);
            runChunk();
            benchmark::DoNotOptimize (left[0] + right[0]);
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }

    void reportRealTime (benchmark::State& state, double audioSecondsPerIteration)
    {
        state.counters["realTime"] = benchmark::Counter (audioSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    }

    Roll solo (EffectId id)
    {
        Roll roll;
        roll.enabled[(size_t) toIndex (id)] = true;
        roll.filterSweepOctaves = 1.2f;   // a sweeping filter, a crushing grit: the costlier paths
        roll.crushFactor = 3;
        roll.driveAmount = 0.5f;
        return roll;
    }

    /** One second of audio in chunks of 32, each chunk copied in first the way the chain fills its working
        buffer, and run as the chain runs an effect that is on. */
    template <typename Effect>
    void effectCost (benchmark::State& state)
    {
        const auto roll = solo (Effect::id);
        const StereoNoise input (samplesPerSecond);
        float left[chunk], right[chunk];
        auto effect = std::make_unique<Effect>();
        effect->prepare (benchRate);
        effect->applyRoll (roll);
        const EffectChunk effectChunk { left, right, chunk, roll, benchTempo };

        for (auto _ : state)
        {
            for (int start = 0; start < samplesPerSecond; start += chunk)
            {
                std::copy_n (input.left.data() + start, chunk, left);
                std::copy_n (input.right.data() + start, chunk, right);
                effect->process (effectChunk);
                effect->advance (effectChunk, true);
                benchmark::DoNotOptimize (left[0] + right[0]);
            }

            benchmark::ClobberMemory();
        }

        reportRealTime (state, 1.0);
    }

    int countOn (const Roll& roll)
    {
        return (int) std::count (roll.enabled.begin(), roll.enabled.end(), true);
    }

    /** The first roll number with the most effects on (TWIN on), or the first with exactly two (TWIN off). */
    int findRoll (bool busiest)
    {
        int best = 1;
        int bestCount = busiest ? -1 : 0;

        for (int n = 1; n <= 9999; ++n)
        {
            const int count = countOn (makeRoll (n, 0.5f, busiest));

            if (busiest ? count > bestCount : count == 2)
            {
                best = n;
                bestCount = count;

                if (! busiest || count == numEffects)
                    break;
            }
        }

        return best;
    }

    /** The whole processor at 48 kHz in host blocks of 512, about one second per iteration. */
    void chainCost (benchmark::State& state, int rollNumber, bool twin)
    {
        constexpr int blockSize = 512;
        constexpr int blocks = 94;   // 48128 samples
        auto processor = std::make_unique<BrivoxProcessor>();
        auto* rollParameter = processor->parameters.getParameter ("roll");
        rollParameter->setValueNotifyingHost (rollParameter->convertTo0to1 ((float) rollNumber));
        processor->parameters.getParameter ("twin")->setValueNotifyingHost (twin ? 1.0f : 0.0f);
        processor->setPlayConfigDetails (2, 2, benchRate, blockSize);
        processor->prepareToPlay (benchRate, blockSize);

        const StereoNoise input (blockSize * blocks);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            for (int b = 0; b < blocks; ++b)
            {
                buffer.copyFrom (0, 0, input.left.data() + b * blockSize, blockSize);
                buffer.copyFrom (1, 0, input.right.data() + b * blockSize, blockSize);
                processor->processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            benchmark::ClobberMemory();
        }

        const auto roll = makeRoll (rollNumber, 0.5f, twin);
        state.SetLabel ("roll " + std::to_string (rollNumber) + (twin ? "" : ", twin off") + ": "
                        + std::to_string (countOn (roll)) + " effects");
        reportRealTime (state, (double) (blockSize * blocks) / benchRate);
        state.counters["goalRealTime"] = 50.0;   // the plug-in at least 50 times faster than real time on one core
    }
}

// Each effect alone, the way the chain calls it when it is switched on.
static void gritCost (benchmark::State& state) { effectCost<Grit> (state); }
static void filterCost (benchmark::State& state) { effectCost<SweepFilter> (state); }
static void chorusCost (benchmark::State& state) { effectCost<Chorus> (state); }
static void phaserCost (benchmark::State& state) { effectCost<Phaser> (state); }
static void flangeCost (benchmark::State& state) { effectCost<Flange> (state); }
static void ringModCost (benchmark::State& state) { effectCost<RingMod> (state); }
static void tapeCost (benchmark::State& state) { effectCost<Tape> (state); }
static void pulseCost (benchmark::State& state) { effectCost<Pulse> (state); }
static void autoPanCost (benchmark::State& state) { effectCost<AutoPan> (state); }
static void stutterCost (benchmark::State& state) { effectCost<Stutter> (state); }
static void echoCost (benchmark::State& state) { effectCost<Echo> (state); }
static void spaceCost (benchmark::State& state) { effectCost<Space> (state); }
BENCHMARK (gritCost);
BENCHMARK (filterCost);
BENCHMARK (chorusCost);
BENCHMARK (phaserCost);
BENCHMARK (flangeCost);
BENCHMARK (ringModCost);
BENCHMARK (tapeCost);
BENCHMARK (pulseCost);
BENCHMARK (autoPanCost);
BENCHMARK (stutterCost);
BENCHMARK (echoCost);
BENCHMARK (spaceCost);

// The whole chain: the busiest roll there is, the default roll 7, and a light roll of two effects.
BENCHMARK_CAPTURE (chainCost, busiestRoll, findRoll (true), true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (chainCost, roll7, 7, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (chainCost, lightRoll, findRoll (false), false)->Unit (benchmark::kMillisecond);

// A roll switch clears the echo line, the tape line and the stutter ring and slice inside one chunk.
// At 192 kHz those hold over 2.3 million samples, so the clear must not depend on their length.
static void delayLineResetCost (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    auto echo = std::make_unique<Echo>();
    auto tape = std::make_unique<Tape>();
    auto stutter = std::make_unique<Stutter>();
    echo->prepare (sampleRate);
    tape->prepare (sampleRate);
    stutter->prepare (sampleRate);

    for (auto _ : state)
    {
        echo->reset();
        tape->reset();
        stutter->reset();
        benchmark::ClobberMemory();
    }

    state.SetLabel (std::to_string (echo->getLineLength()) + "-sample echo line");
}
BENCHMARK (delayLineResetCost)->Arg (44100)->Arg (192000);

// Our own effects of the all-on roll against the framework processors, and against the per-sample functions
// those effects call, on the same second of 48 kHz stereo noise in chunks of 32, each timed in turn within
// every iteration.
//
// Goal: our own effects at most 0.3 of the framework processors ("goalOwnOverFramework"). "floorOverFramework"
// is what their per-sample functions alone cost, called one at a time (not vectorised over a chunk as the
// effects call them) with the arguments the effects pass:
// our own ChainMath for GRIT's tanh, the sines, TAPE's tanh, PULSE's pow and AUTO PAN's angle.
// "libraryFloorOverFramework" is the same with every one of them the C library's, as the effects called them
// before. The framework processors are the framework's own objects, not the chain's effects built on them
// (some of which now run copies of them with cheaper resets), so the yardstick stays where it was.
namespace
{
    /** The per-sample functions our own effects call per chunk for a roll, with the arguments they see, and
        nothing else, all from Math. */
    template <typename Math>
    struct TranscendentalFloor
    {
        void process (const float* left, const float* right, int n, const Roll& roll, double bpm)
        {
            constexpr double twoPi = juce::MathConstants<double>::twoPi;
            const float gritDrive = 9.0f * roll.driveAmount + 1.0f;
            const float tapeDrive = 3.0f * roll.tapeWarmth + 1.0f;
            const double pulseIncrement = (bpm / 60.0) / noteValueBeats (roll) / benchRate;
            const double panIncrement = (bpm / 60.0) / (double) roll.panBeats / benchRate;
            const float exponent = 1.0f / roll.pulseCurve;

            for (int i = 0; i < n; ++i)
            {
                if (roll.crushFactor <= 1 || --holdCounter <= 0)   // GRIT: once per held sample
                {
                    holdCounter = roll.crushFactor;
                    sink += Math::classicTanh (gritDrive * left[i]) + Math::classicTanh (gritDrive * right[i]);
                }

                sink += Math::sinForFloat (twoPi * (double) ringPhase);                                  // RING MOD
                sink += (float) Math::sin (twoPi * wowPhase) + (float) Math::sin (twoPi * flutterPhase);   // TAPE
                sink += Math::tanh (tapeDrive * left[i]) + Math::tanh (tapeDrive * right[i]);

                if (pulsePhase >= 0.02)                                                                  // PULSE
                    sink += Math::pow ((float) ((pulsePhase - 0.02) / 0.98), exponent);

                const float angle = (Math::sinForFloat (twoPi * panPhase) * roll.panWidth + 1.0f) * juce::MathConstants<float>::pi * 0.25f;   // AUTO PAN
                sink += Math::cosInQuadrant (angle) + Math::sinInQuadrant (angle);

                advance (ringPhase, roll.ringFreq / benchRate);
                advance (wowPhase, 0.7 / benchRate);
                advance (flutterPhase, 7.3 / benchRate);
                advance (pulsePhase, pulseIncrement);
                advance (panPhase, panIncrement);
            }
        }

        static void advance (double& phase, double increment)
        {
            phase += increment;

            if (phase >= 1.0)
                phase -= 1.0;
        }

        static double noteValueBeats (const Roll& roll)
        {
            constexpr double beats[] { 1.0, 0.5, 1.0 / 3.0, 0.25 };   // the pulse rate table
            return beats[(size_t) juce::jlimit (0, 3, roll.pulseRateIndex)];
        }

        double ringPhase = 0.0, wowPhase = 0.0, flutterPhase = 0.0, pulsePhase = 0.0, panPhase = 0.0;
        int holdCounter = 0;
        float sink = 0.0f;
    };

    struct OwnEffects
    {
        explicit OwnEffects (double rate)
        {
            grit.prepare (rate);
            ringMod.prepare (rate);
            tape.prepare (rate);
            pulse.prepare (rate);
            autoPan.prepare (rate);
            stutter.prepare (rate);
            echo.prepare (rate);
        }

        static constexpr int stages = 7;
        static constexpr const char* stageNames[stages] { "grit", "ringMod", "tape", "pulse", "autoPan", "stutter", "echo" };

        void process (float* left, float* right, int n, const Roll& roll, double bpm)
        {
            for (int stage = 0; stage < stages; ++stage)
                processStage (stage, left, right, n, roll, bpm);
        }

        /** One of the seven, in the chain's order. */
        void processStage (int stage, float* left, float* right, int n, const Roll& roll, double bpm)
        {
            const EffectChunk effectChunk { left, right, n, roll, bpm };
            const auto run = [&effectChunk] (auto& effect)
            {
                effect.process (effectChunk);
                effect.advance (effectChunk, true);
            };

            switch (stage)
            {
                case 0: run (grit); break;
                case 1: run (ringMod); break;
                case 2: run (tape); break;
                case 3: run (pulse); break;
                case 4: run (autoPan); break;
                case 5: run (stutter); break;
                default: run (echo); break;
            }
        }

        Grit grit;
        RingMod ringMod;
        Tape tape;
        Pulse pulse;
        AutoPan autoPan;
        Stutter stutter;
        Echo echo;
    };

}

static void ownCodeVersusFramework (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int rollNumber = findRoll (true);
    const auto roll = makeRoll (rollNumber, 0.5f, true);
    const StereoNoise input (samplesPerSecond);
    auto own = std::make_unique<OwnEffects> (benchRate);
    auto framework = std::make_unique<FrameworkProcessors> (roll, benchRate, chunk, true);
    TranscendentalFloor<ChainMath> floor;
    TranscendentalFloor<LibraryMath> libraryFloor;
    float left[chunk], right[chunk];
    double ownSeconds = 0.0, frameworkSeconds = 0.0, floorSeconds = 0.0, libraryFloorSeconds = 0.0;
    std::int64_t samples = 0;

    const auto timeOneSecond = [&] (auto&& runChunk) { return timeOneSecondInChunks (input, left, right, runChunk); };

    for (auto _ : state)
    {
        frameworkSeconds += timeOneSecond ([&] { framework->processChunk (left, right, chunk); });
        ownSeconds += timeOneSecond ([&] { own->process (left, right, chunk, roll, benchTempo); });
        floorSeconds += timeOneSecond ([&] { floor.process (left, right, chunk, roll, benchTempo); });
        libraryFloorSeconds += timeOneSecond ([&] { libraryFloor.process (left, right, chunk, roll, benchTempo); });
        samples += samplesPerSecond;
    }

    benchmark::DoNotOptimize (floor.sink);
    benchmark::DoNotOptimize (libraryFloor.sink);
    state.counters["frameworkNsPerSample"] = 1.0e9 * frameworkSeconds / (double) samples;
    state.counters["ownNsPerSample"] = 1.0e9 * ownSeconds / (double) samples;
    state.counters["floorNsPerSample"] = 1.0e9 * floorSeconds / (double) samples;
    state.counters["ownOverFramework"] = ownSeconds / frameworkSeconds;
    state.counters["floorOverFramework"] = floorSeconds / frameworkSeconds;
    state.counters["libraryFloorOverFramework"] = libraryFloorSeconds / frameworkSeconds;
    state.counters["goalOwnOverFramework"] = 0.3;
    state.SetLabel ("roll " + std::to_string (rollNumber) + ": the seven effects of our own against the five on the framework");
}
BENCHMARK (ownCodeVersusFramework)->Unit (benchmark::kMillisecond);

// Where the time of our own effects goes: each of the seven of the all-on roll alone, on exactly the signal it
// gets in the chain (recorded from a second set running ahead of it), in nanoseconds per stereo sample, beside
// the framework processors of the same roll on the same second.
static void ownEffectsOneByOne (benchmark::State& state)
{
    const int rollNumber = findRoll (true);
    const auto roll = makeRoll (rollNumber, 0.5f, true);
    const StereoNoise input (samplesPerSecond);
    auto ahead = std::make_unique<OwnEffects> (benchRate);
    auto timed = std::make_unique<OwnEffects> (benchRate);
    auto framework = std::make_unique<FrameworkProcessors> (roll, benchRate, chunk, true);
    constexpr int stages = OwnEffects::stages;
    std::vector<StereoNoise> stageInputs ((size_t) stages, StereoNoise (0));
    float left[chunk], right[chunk];
    double stageSeconds[stages] {};
    double frameworkSeconds = 0.0;
    std::int64_t samples = 0;

    for (auto& stageInput : stageInputs)
    {
        stageInput.left.resize ((size_t) samplesPerSecond);
        stageInput.right.resize ((size_t) samplesPerSecond);
    }

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int start = 0; start < samplesPerSecond; start += chunk)
        {
            std::copy_n (input.left.data() + start, chunk, left);
            std::copy_n (input.right.data() + start, chunk, right);

            for (int stage = 0; stage < stages; ++stage)
            {
                std::copy_n (left, chunk, stageInputs[(size_t) stage].left.data() + start);
                std::copy_n (right, chunk, stageInputs[(size_t) stage].right.data() + start);
                ahead->processStage (stage, left, right, chunk, roll, benchTempo);
            }
        }

        state.ResumeTiming();

        for (int stage = 0; stage < stages; ++stage)
            stageSeconds[stage] += timeOneSecondInChunks (stageInputs[(size_t) stage], left, right,
                                                          [&] { timed->processStage (stage, left, right, chunk, roll, benchTempo); });

        frameworkSeconds += timeOneSecondInChunks (input, left, right, [&] { framework->processChunk (left, right, chunk); });
        samples += samplesPerSecond;
    }

    double ownSeconds = 0.0;

    for (int stage = 0; stage < stages; ++stage)
    {
        state.counters[std::string (OwnEffects::stageNames[stage]) + "NsPerSample"] = 1.0e9 * stageSeconds[stage] / (double) samples;
        ownSeconds += stageSeconds[stage];
    }

    state.counters["frameworkNsPerSample"] = 1.0e9 * frameworkSeconds / (double) samples;
    state.counters["ownOverFramework"] = ownSeconds / frameworkSeconds;
    state.SetLabel ("roll " + std::to_string (rollNumber));
}
BENCHMARK (ownEffectsOneByOne)->Unit (benchmark::kMillisecond);

// TAPE with our own sines and tanh against the same effect with the C library's (as it ran before), side by
// side on the same second of 48 kHz stereo noise in chunks of 32. Goal: at most half ("goalOurOverLibrary").
static void tapeVersusLibraryCalls (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto roll = solo (EffectId::tape);
    const StereoNoise input (samplesPerSecond);
    auto ours = std::make_unique<Tape>();
    auto library = std::make_unique<Tape>();
    ours->prepare (benchRate);
    library->prepare (benchRate);
    float left[chunk], right[chunk];
    double ourSeconds = 0.0, librarySeconds = 0.0;

    const auto timeOneSecond = [&] (auto&& runChunk) { return timeOneSecondInChunks (input, left, right, runChunk); };

    for (auto _ : state)
    {
        ourSeconds += timeOneSecond ([&] { ours->process ({ left, right, chunk, roll, benchTempo }); });
        librarySeconds += timeOneSecond ([&] { library->process<LibraryMath> ({ left, right, chunk, roll, benchTempo }); });
    }

    state.counters["ourOverLibrary"] = ourSeconds / librarySeconds;
    state.counters["goalOurOverLibrary"] = 0.5;
}
BENCHMARK (tapeVersusLibraryCalls)->Unit (benchmark::kMillisecond);
