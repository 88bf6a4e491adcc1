// The renderer's batch: 50 rolls of a 10 second stereo file, rendered by the built brivox-render program with
// one job and with one job per core (at most 8). Goal: speedup >= 0.7 x the number of jobs (efficiency >= 0.7).
// And the finder: all 9999 rolls searched, the program started and ended included. Goal: well under a second.
#include "BenchAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/resource.h>
#endif

namespace
{
    constexpr double fileSeconds = 10.0;
    constexpr double fileRate = 48000.0;

    juce::File batchFolder()
    {
        static const juce::File folder = benchAudioFiles::makeScratchFolder ("batch-bench");

        return folder;
    }

    juce::File tenSeconds()
    {
        static const juce::File file = benchAudioFiles::writeToneAndNoise (batchFolder().getChildFile ("ten.wav"), fileSeconds, fileRate, 330.0, 11);

        return file;
    }

    /** Processor seconds all ended children of this program have used (0 where not known). */
    double childCpuSeconds()
    {
       #if ! JUCE_WINDOWS
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
       #else
        return 0.0;
       #endif
    }

    /** Seconds the batch of 50 rolls takes with the given number of jobs; negative if it failed. */
    double batchSeconds (int jobs)
    {
        const auto out = batchFolder().getChildFile ("out-" + juce::String (jobs));
        out.deleteRecursively();
        const juce::StringArray command { BRIVOX_RENDER_PATH, "--rolls", "1-50", "--jobs", juce::String (jobs),
                                          tenSeconds().getFullPathName(), out.getFullPathName() };
        juce::ChildProcess render;
        const auto started = std::chrono::steady_clock::now();

        if (! render.start (command, juce::ChildProcess::wantStdErr) || ! render.waitForProcessToFinish (1800000)
            || render.getExitCode() != 0)
            return -1.0;

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }
}

static void batchScaling (benchmark::State& state)
{
    const int jobs = juce::jlimit (1, 8, (int) std::thread::hardware_concurrency());
    double oneJob = 0.0, allJobs = 0.0, oneJobCpu = 0.0, allJobsCpu = 0.0;

    for (auto _ : state)
    {
        const auto cpuBefore = childCpuSeconds();
        const auto single = batchSeconds (1);
        const auto cpuBetween = childCpuSeconds();
        const auto parallel = batchSeconds (jobs);
        oneJobCpu += cpuBetween - cpuBefore;
        allJobsCpu += childCpuSeconds() - cpuBetween;

        if (single <= 0.0 || parallel <= 0.0)
        {
            state.SkipWithError ("brivox-render --rolls failed");
            break;
        }

        oneJob += single;
        allJobs += parallel;
    }

    if (allJobs > 0.0)
    {
        const double speedup = oneJob / allJobs;
        state.counters["jobs"] = jobs;
        state.counters["speedup"] = speedup;
        state.counters["efficiency"] = speedup / jobs;
        std::printf ("batchScaling: 50 rolls of 10 s stereo, %d jobs: %.2f times one job (goal at least %.2f), efficiency %.2f (goal 0.70)\n",
                     jobs, speedup, 0.7 * jobs, speedup / jobs);

        // On a machine that other work keeps busy the wall-clock figure says more about the load than about
        // the renderer; the processor time the batch costs in parallel against alone bounds what it loses itself.
        if (allJobsCpu > 0.0)
        {
            state.counters["cpuEfficiency"] = oneJobCpu / allJobsCpu;
            std::printf ("batchScaling: processor time alone / in parallel %.2f (the efficiency an idle machine allows)\n",
                         oneJobCpu / allJobsCpu);
        }
    }

    state.SetLabel ("50 rolls x 10 s, 48 kHz stereo");
    batchFolder().getChildFile ("out-1").deleteRecursively();
    batchFolder().getChildFile ("out-" + juce::String (jobs)).deleteRecursively();
}
BENCHMARK (batchScaling)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

static void findAllRolls (benchmark::State& state)
{
    const juce::StringArray command { BRIVOX_RENDER_PATH, "--find", "echo space -grit" };

    for (auto _ : state)
    {
        juce::ChildProcess find;

        if (! find.start (command) || find.readAllProcessOutput().isEmpty() || ! find.waitForProcessToFinish (60000))
        {
            state.SkipWithError ("brivox-render --find failed");
            break;
        }
    }

    state.SetLabel ("9999 rolls, goal well under 1 s");
}
BENCHMARK (findAllRolls)->Unit (benchmark::kMillisecond)->Iterations (10)->UseRealTime();
