#include "roll/ChainDescription.h"
#include "roll/Roll.h"

#include <benchmark/benchmark.h>

using namespace brivox;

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

// The chain view names all twelve effects on every paint; the goal is under 20 microseconds.
static void twelvePhrasesCost (benchmark::State& state)
{
    const auto roll = makeRoll (1179, 0.0f, true);

    for (auto _ : state)
        for (int i = 0; i < numEffects; ++i)
            benchmark::DoNotOptimize (describeEffect (roll, i));

    state.counters["goalMicroseconds"] = 20.0;
}
BENCHMARK (twelvePhrasesCost)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
