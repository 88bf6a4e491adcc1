#!/usr/bin/env bash
# Sets up the machine, builds everything (plug-ins, standalone program, renderer, tests, benchmarks)
# and runs the whole test suite. GUI tests get a virtual display when there is no real one.
#
# Then, in folders of their own, the test suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan: every test but the host tests, which load the plug-in into
# programs that are not instrumented), and the threading test under ThreadSanitizer (build-tsan).
# A failure in any of the three fails the script. BRIVOX_ASAN_BUILD_DIR and BRIVOX_TSAN_BUILD_DIR
# move the two folders.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_BUILD_DIR:-$here/build}"
asanBuild="${BRIVOX_ASAN_BUILD_DIR:-$here/build-asan}"
tsanBuild="${BRIVOX_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${BRIVOX_JOBS:-$(nproc)}"

# The sanitizer builds compile the framework's modules with instrumentation, a few GB of memory each: their
# parallel jobs are also held to what the machine's memory takes, so many cores with little memory do not
# run out of it.
sanitizerJobs="$jobs"
if [ -z "${BRIVOX_JOBS:-}" ] && [ -r /proc/meminfo ]; then
    memoryKb=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
    memoryJobs=$(( memoryKb / (3 * 1024 * 1024) ))
    [ "$memoryJobs" -ge 1 ] || memoryJobs=1
    [ "$memoryJobs" -ge "$sanitizerJobs" ] || sanitizerJobs="$memoryJobs"
fi

bash "$here/scripts/setup.sh"

# Runs ctest in a build folder with the given arguments, under a virtual display when there is none,
# started through the command in the array "launcher" (usually none). A selection that finds no test at all
# is a failure too.
launcher=()
runTests()
{
    local folder="$1"
    shift
    local display=()
    [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a -s "-screen 0 1280x1024x24")
    (cd "$folder" && "${launcher[@]}" "${display[@]}" ctest --output-on-failure --no-tests=error --parallel "$jobs" "$@")
}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"
runTests "$build"

echo "test.sh: the test suite under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
cmake -S "$here" -B "$asanBuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBRIVOX_SANITIZERS=address,undefined -DBRIVOX_BUILD_BENCHMARKS=OFF
cmake --build "$asanBuild" --parallel "$sanitizerJobs" --target BrivoxTests BrivoxFuzzReplay BrivoxClapTests \
    BrivoxMessageThreadTests
# The host tests' programs are not built here; their test lists stand in as "..._NOT_BUILT". The CLAP tests run:
# their host and the module they load are both built here, with the sanitizers. So do the message thread's tests.
runTests "$asanBuild" --exclude-regex '^host\.|^Brivox(Host|Standalone)Tests_NOT_BUILT$'
runTests "$asanBuild" --label-regex '^message-thread$'

echo "test.sh: the threading tests under ThreadSanitizer" >&2
cmake -S "$here" -B "$tsanBuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBRIVOX_SANITIZERS=thread -DBRIVOX_BUILD_BENCHMARKS=OFF
cmake --build "$tsanBuild" --parallel "$sanitizerJobs" --target BrivoxThreadingTests BrivoxMessageThreadTests
# ThreadSanitizer needs the address layout it was built for; kernels that randomise more address bits than
# it expects stop it at start-up, so its run goes without address randomisation where that is allowed.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    launcher=(setarch "$(uname -m)" -R)
fi
runTests "$tsanBuild" --label-regex '^(threading|message-thread)$'
