#include "engine/Roll.h"

#include <benchmark/benchmark.h>

static void makeRollCost (benchmark::State& state)
{
    int rollNumber = 1;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (makeRoll (rollNumber, 0.5f, true));
        rollNumber = rollNumber % 9999 + 1;
    }
}
BENCHMARK (makeRollCost);

BENCHMARK_MAIN();
