// The renderer on a 60 second stereo file with the all-on roll, run as a user runs it (the built
// brivox-render program, reading and writing WAV files included). Goal: realTimeFactor >= 40.
#include "roll/Roll.h"

#include "BenchAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace brivox;

namespace
{
    constexpr double fileSeconds = 60.0;
    constexpr double fileRate = 48000.0;

    juce::File scratchFolder()
    {
        // The static local makes the folder on the first call, and later calls return the same
        // one.
        static const juce::File folder = benchAudioFiles::makeScratchFolder ("render-bench");

        return folder;
    }

    /** A minute of 24-bit stereo noise and tones, written once per run. */
    juce::File inputFile()
    {
        static const juce::File file = benchAudioFiles::writeToneAndNoise (scratchFolder().getChildFile ("minute.wav"), fileSeconds, fileRate, 220.0, 9);

        return file;
    }

    // Walks the rolls upwards and keeps the one with the most effects enabled. The strict
    // comparison leaves a tie with the lower number, and the walk ends early once a roll has all
    // numEffects on.
    int allOnRoll()
    {
        int bestRoll = 1, bestCount = -1;

        for (int n = 1; n <= 9999 && bestCount < numEffects; ++n)
        {
            const auto roll = makeRoll (n, 0.5f, true);
            const int count = (int) std::count (roll.enabled.begin(), roll.enabled.end(), true);

            if (count > bestCount)
            {
                bestCount = count;
                bestRoll = n;
            }
        }

        return bestRoll;
    }
}

static void renderMinute (benchmark::State& state)
{
    // Fetched before the loop, so writing the minute of input is not timed.
    const auto input = inputFile();
    const auto output = scratchFolder().getChildFile ("rendered.wav");
    const juce::StringArray command { BRIVOX_RENDER_PATH, "--roll", juce::String (allOnRoll()),
                                      input.getFullPathName(), output.getFullPathName() };
    double seconds = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        output.deleteFile();
        juce::ChildProcess render;
        // Started after the old output is deleted, so the factor covers only the program's start,
        // render and exit.
        const auto started = std::chrono::steady_clock::now();

        // The exit code is read only once the program has ended within ten minutes; a failed run
        // adds nothing to the sums.
        if (! render.start (command, juce::ChildProcess::wantStdErr) || ! render.waitForProcessToFinish (600000)
            || render.getExitCode() != 0)
        {
            state.SkipWithError ("brivox-render failed");
            break;
        }

        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        ++runs;
    }

    // Zero when the first run failed. Three runs of 1.5 s give 60 x 3 / 4.5 = 40.
    if (runs > 0)
        state.counters["realTimeFactor"] = fileSeconds * runs / seconds;

    state.SetLabel ("60 s, 48 kHz stereo, roll " + std::to_string (allOnRoll()));
}
// Wall-clock time, because the work happens in a child process.
BENCHMARK (renderMinute)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
