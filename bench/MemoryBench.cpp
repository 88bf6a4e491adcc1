// The memory of one instance: what construction and prepareToPlay allocate and keep (counted by the test
// program's allocator wrappers, RealtimeWatch), against what the delay lines, rings and working buffers
// need by their sizes. Goal: at most 1.1 times.
#include "plugin/BrivoxProcessor.h"
#include "realtime/RealtimeWatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace brivox;

namespace
{
    /** Bytes the chain's buffers need at a sample rate: two float channels each of the echo line, the tape
        line, the stutter ring and the stutter slice, the dry and wet buffers of 2 x 32, and the two scope
        rings of 4096. */
    double neededBytes (double sampleRate)
    {
        const double perFrame = 2.0 * sizeof (float);
        const double echo = (double) ((long long) (3.0 * sampleRate) + 4) * perFrame;
        const double tape = (double) ((long long) (0.03 * sampleRate) + 8) * perFrame;
        const double stutter = 2.0 * (double) ((long long) (3.0 * sampleRate) + 4) * perFrame;
        const double working = 2.0 * 32.0 * perFrame;
        const double scope = 2.0 * 4096.0 * sizeof (float);
        return echo + tape + stutter + working + scope;
    }
}

static void instanceMemory (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    std::int64_t kept = 0;

    for (auto _ : state)
    {
        std::unique_ptr<BrivoxProcessor> processor;
        RealtimeWatch watch;
        processor = std::make_unique<BrivoxProcessor>();
        processor->prepareToPlay (sampleRate, 512);
        const auto counts = watch.getCounts();
        kept = counts.bytesAllocated - counts.bytesFreed;

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    const double needed = neededBytes (sampleRate);
    state.counters["keptBytes"] = (double) kept;
    state.counters["neededBytes"] = needed;
    state.counters["ratio"] = (double) kept / needed;
    state.SetLabel (RealtimeWatch::seesMalloc() ? "malloc and operator new counted" : "only operator new counted");
}
BENCHMARK (instanceMemory)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (3);
