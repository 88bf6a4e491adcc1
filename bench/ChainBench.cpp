// The figures of the whole processor, each measured side by side within one benchmark and reported as
// counters (ratios where a goal is a ratio):
// - chainVersusFramework: the all-on roll against the framework processors it is built on; goals
//   ratio <= 1.3 and realTimeFactor >= 50.
// - switchSpikes: the slowest 32-sample block around a roll switch against the median block; goal <= 2.
// - stutterWindowSpikes: the same when a STUTTER window opens in steady play; goal <= 2.
// - hostBlockSizes: cost per sample at host block sizes 1, 16, 64, 512 and 4096; goal 512 within 10 % of 64.
// - processorResets: what a roll switch's reset of the two choruses and the reverb costs, the framework's own
//   objects against the chain's (the same output bits), at 48 and 192 kHz.
#include "chain/ChorusUnit.h"
#include "chain/ReverbUnit.h"
#include "chain/Space.h"
#include "plugin/BrivoxProcessor.h"
#include "roll/Roll.h"
#include "FrameworkProcessors.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace brivox;

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr int chunk = 32;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** Deterministic white noise at half scale, the same for every benchmark. */
    juce::AudioBuffer<float> stereoNoise (int length)
    {
        juce::AudioBuffer<float> audio (2, length);
        std::uint32_t state = 12345u;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                state = state * 1664525u + 1013904223u;
                audio.setSample (c, i, (float) ((double) (state >> 8) / 16777216.0 - 0.5));
            }

        return audio;
    }

    int countOn (const Roll& roll)
    {
        return (int) std::count (roll.enabled.begin(), roll.enabled.end(), true);
    }

    /** The first roll number with all twelve effects on (or, failing that, with the most). */
    int allOnRoll()
    {
        static const int best = []
        {
            int bestRoll = 1, bestCount = -1;

            for (int n = 1; n <= 9999 && bestCount < numEffects; ++n)
                if (const int count = countOn (makeRoll (n, 0.5f, true)); count > bestCount)
                {
                    bestCount = count;
                    bestRoll = n;
                }

            return bestRoll;
        }();

        return best;
    }

    /** The first roll number after the given one with at least the given number of effects, STUTTER among them. */
    int busyStutterRoll (int after, int atLeast)
    {
        for (int n = after + 1; n <= 9999; ++n)
            if (const auto roll = makeRoll (n, 0.5f, true); roll.isOn (EffectId::stutter) && countOn (roll) >= atLeast)
                return n;

        return 1;
    }

    void setParameter (BrivoxProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::unique_ptr<BrivoxProcessor> preparedProcessor (int rollNumber, double sampleRate, int blockSize)
    {
        auto processor = std::make_unique<BrivoxProcessor>();
        setParameter (*processor, "roll", (float) rollNumber);
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    /** Runs a buffer through the processor in host blocks of the given size (in place). */
    void playThrough (BrivoxProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (block, midi);
        }
    }

}

//==============================================================================
// The whole chain of the all-on roll against the sum of the framework processors it is built on, on the
// same second of 48 kHz stereo noise in chunks of 32, alternately within every iteration.
static void chainVersusFramework (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int rollNumber = allOnRoll();
    const auto roll = makeRoll (rollNumber, 0.5f, true);
    const auto input = stereoNoise ((int) rate);

    auto processor = preparedProcessor (rollNumber, rate, chunk);
    FrameworkProcessors framework (roll, rate, chunk, false);
    juce::AudioBuffer<float> audio (2, input.getNumSamples());
    double chainSeconds = 0.0, frameworkSeconds = 0.0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        audio.makeCopyOf (input, true);
        auto started = Clock::now();
        playThrough (*processor, audio, chunk);
        chainSeconds += secondsSince (started);
        benchmark::DoNotOptimize (audio.getReadPointer (0)[100]);

        audio.makeCopyOf (input, true);
        started = Clock::now();

        for (int start = 0; start < audio.getNumSamples(); start += chunk)
            framework.processChunk (audio.getWritePointer (0, start), audio.getWritePointer (1, start),
                                    std::min (chunk, audio.getNumSamples() - start));

        frameworkSeconds += secondsSince (started);
        benchmark::DoNotOptimize (audio.getReadPointer (0)[100]);
        samples += input.getNumSamples();
    }

    state.counters["chainNsPerSample"] = 1.0e9 * chainSeconds / (double) samples;
    state.counters["frameworkNsPerSample"] = 1.0e9 * frameworkSeconds / (double) samples;
    state.counters["ratio"] = chainSeconds / frameworkSeconds;
    state.counters["goalRatio"] = 1.3;
    state.counters["realTimeFactor"] = ((double) samples / rate) / chainSeconds;
    state.counters["goalRealTimeFactor"] = 50.0;
    state.SetLabel ("roll " + std::to_string (rollNumber) + ": " + std::to_string (countOn (roll)) + " effects");
}
BENCHMARK (chainVersusFramework)->Unit (benchmark::kMillisecond)->MinTime (2.0);

//==============================================================================
// Every 32-sample block timed on its own around a roll switch (fade out, commit with every effect memory
// cleared, fade in), from one busy roll to another and back, at 48 and 192 kHz. The switch lands on the same
// block every time, so each block position's median over all switches is what the switch costs there, and a
// stray interrupt of the machine (which hits one switch, at any position) drops out. The figure is the
// slowest position against the median block; the worst single block is reported too.
static void switchSpikes (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int firstRoll = allOnRoll();
    const int secondRoll = busyStutterRoll (firstRoll, 9);
    auto processor = preparedProcessor (firstRoll, rate, chunk);

    // 50 ms before the switch, and 50 ms after the 12 ms fade out and the 12 ms fade in.
    const int blocksPerSwitch = (int) (0.124 * rate) / chunk;
    const int switchAtBlock = (int) (0.05 * rate) / chunk;
    const auto input = stereoNoise (blocksPerSwitch * chunk);
    juce::AudioBuffer<float> audio (2, chunk);
    juce::MidiBuffer midi;
    std::vector<std::vector<double>> timesByPosition ((size_t) blocksPerSwitch);
    double worstBlock = 0.0;
    bool towardsSecond = true;

    // Settle into the first roll.
    for (int i = 0; i < 100; ++i)
        processor->processBlock (audio, midi);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSwitch; ++b)
        {
            if (b == switchAtBlock)
                setParameter (*processor, "roll", (float) (towardsSecond ? secondRoll : firstRoll));

            audio.copyFrom (0, 0, input, 0, b * chunk, chunk);
            audio.copyFrom (1, 0, input, 1, b * chunk, chunk);
            const auto started = Clock::now();
            processor->processBlock (audio, midi);
            const double seconds = secondsSince (started);
            timesByPosition[(size_t) b].push_back (seconds);
            worstBlock = std::max (worstBlock, seconds);
        }

        towardsSecond = ! towardsSecond;
    }

    auto medianOf = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };

    std::vector<double> positionMedians;
    std::vector<double> allTimes;

    for (const auto& times : timesByPosition)
    {
        positionMedians.push_back (medianOf (times));
        allTimes.insert (allTimes.end(), times.begin(), times.end());
    }

    const auto slowest = std::max_element (positionMedians.begin(), positionMedians.end());
    const double median = medianOf (allTimes);
    state.counters["slowestOverMedian"] = *slowest / median;
    state.counters["goalSlowestOverMedian"] = 2.0;
    state.counters["slowestBlockAfterSwitch"] = (double) (slowest - positionMedians.begin() - switchAtBlock);
    state.counters["worstSingleOverMedian"] = worstBlock / median;
    state.counters["medianBlockUs"] = 1.0e6 * median;
    state.SetLabel ("rolls " + std::to_string (firstRoll) + " and " + std::to_string (secondRoll) + ", "
                    + std::to_string (timesByPosition.front().size()) + " switches");
}
BENCHMARK (switchSpikes)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->MinTime (1.0);

// The same measure over steady play of a roll with STUTTER and no switch, at the blocks in which a repeat
// window opens and grabs its slice (which stays in the record ring, so the grab costs no more than any
// other block). Four seconds at 120 bpm are eight beats, a whole number of every cycle, so the windows
// open at the same block positions in every run.
static void stutterWindowSpikes (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int rollNumber = busyStutterRoll (allOnRoll(), 9);
    auto processor = preparedProcessor (rollNumber, rate, chunk);
    const int blocks = (int) (4.0 * rate) / chunk;
    const auto input = stereoNoise (blocks * chunk);
    juce::AudioBuffer<float> audio (2, chunk);
    juce::MidiBuffer midi;
    std::vector<std::vector<double>> timesByPosition ((size_t) blocks);

    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            audio.copyFrom (0, 0, input, 0, b * chunk, chunk);
            audio.copyFrom (1, 0, input, 1, b * chunk, chunk);
            const auto started = Clock::now();
            processor->processBlock (audio, midi);
            timesByPosition[(size_t) b].push_back (secondsSince (started));
        }
    }

    std::vector<double> positionMedians, allTimes;

    for (auto times : timesByPosition)
    {
        allTimes.insert (allTimes.end(), times.begin(), times.end());
        std::sort (times.begin(), times.end());
        positionMedians.push_back (times[times.size() / 2]);
    }

    std::sort (allTimes.begin(), allTimes.end());
    state.counters["slowestOverMedian"] = *std::max_element (positionMedians.begin(), positionMedians.end()) / allTimes[allTimes.size() / 2];
    state.counters["goalSlowestOverMedian"] = 2.0;
    state.SetLabel ("roll " + std::to_string (rollNumber) + ", stutter every " + std::to_string (makeRoll (rollNumber, 0.5f, true).stutterEveryBeats)
                    + " beats");
}
BENCHMARK (stutterWindowSpikes)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (5);

//==============================================================================
// The resets a roll switch makes of the processors whose memories grow with the sample rate: the two choruses
// (CHORUS and FLANGE) and the reverb. The framework's objects zero their delay lines and filters, over 140 000
// samples at 192 kHz; the chain's own (ChorusUnit, ReverbUnit: the same output bit for bit) only mark them as
// cleared. Each reset follows a chunk of processing, as in the chain, so it always has memory to clear.
static void processorResets (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto roll = makeRoll (allOnRoll(), 0.5f, true);
    auto framework = std::make_unique<FrameworkProcessors> (roll, rate, chunk, false);
    auto chorus = std::make_unique<ChorusUnit>();
    auto flange = std::make_unique<ChorusUnit>();
    auto reverb = std::make_unique<ReverbUnit>();
    chorus->prepare (rate, chunk);
    flange->prepare (rate, chunk);
    reverb->setSampleRate (rate);
    reverb->setParameters (Space::parametersFor (roll));

    const auto input = stereoNoise (chunk);
    juce::AudioBuffer<float> audio (2, chunk);
    double frameworkSeconds = 0.0, ownSeconds = 0.0;
    std::int64_t resets = 0;

    for (auto _ : state)
    {
        audio.makeCopyOf (input, true);
        framework->processChunk (audio.getWritePointer (0), audio.getWritePointer (1), chunk);
        auto started = Clock::now();
        framework->chorus.reset();
        framework->flange.reset();
        framework->reverb.reset();
        frameworkSeconds += secondsSince (started);

        audio.makeCopyOf (input, true);
        chorus->process (audio.getWritePointer (0), audio.getWritePointer (1), chunk);
        flange->process (audio.getWritePointer (0), audio.getWritePointer (1), chunk);
        reverb->processStereo (audio.getWritePointer (0), audio.getWritePointer (1), chunk);
        started = Clock::now();
        chorus->reset();
        flange->reset();
        reverb->reset();
        ownSeconds += secondsSince (started);
        benchmark::DoNotOptimize (audio.getReadPointer (0)[3]);
        ++resets;
    }

    state.counters["frameworkResetUs"] = 1.0e6 * frameworkSeconds / (double) resets;
    state.counters["ownResetUs"] = 1.0e6 * ownSeconds / (double) resets;
}
BENCHMARK (processorResets)->Arg (48000)->Arg (192000)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The all-on roll at 48 kHz through host blocks of 1, 16, 64, 512 and 4096 samples, all on the same
// second of audio within every iteration; the chain cuts them all into chunks of 32 (or less).
static void hostBlockSizes (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr std::array<int, 5> sizes { 1, 16, 64, 512, 4096 };
    const auto input = stereoNoise ((int) rate);
    juce::AudioBuffer<float> audio (2, input.getNumSamples());
    std::array<std::unique_ptr<BrivoxProcessor>, sizes.size()> processors;
    std::array<double, sizes.size()> seconds {};
    std::int64_t samples = 0;

    for (size_t s = 0; s < sizes.size(); ++s)
        processors[s] = preparedProcessor (allOnRoll(), rate, sizes[s]);

    for (auto _ : state)
    {
        for (size_t s = 0; s < sizes.size(); ++s)
        {
            audio.makeCopyOf (input, true);
            const auto started = Clock::now();
            playThrough (*processors[s], audio, sizes[s]);
            seconds[s] += secondsSince (started);
            benchmark::DoNotOptimize (audio.getReadPointer (1)[7]);
        }

        samples += input.getNumSamples();
    }

    for (size_t s = 0; s < sizes.size(); ++s)
        state.counters["nsPerSample" + std::to_string (sizes[s])] = 1.0e9 * seconds[s] / (double) samples;

    state.counters["cost512Over64"] = seconds[3] / seconds[2];
}
BENCHMARK (hostBlockSizes)->Unit (benchmark::kMillisecond)->MinTime (2.0);
