// One libFuzzer program per check: BRIVOX_FUZZ_CHECK names the function of FuzzChecks.h that it feeds.
// scripts/fuzz.sh builds and runs these.

#include "FuzzChecks.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

#ifndef BRIVOX_FUZZ_CHECK
 #error "BRIVOX_FUZZ_CHECK must name the check this program feeds"
#endif

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter tree and the sign-up want the framework and its message manager, as in a host.
    // Never shut down: libFuzzer ends the process with exit(), after the framework's own statics are gone.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
    fuzzcheck::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = fuzzcheck::BRIVOX_FUZZ_CHECK (data, size);

    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "brivox-fuzz: %s\n", problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
