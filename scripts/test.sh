#!/usr/bin/env bash
# Sets up the machine, builds everything (plug-ins, standalone program, renderer, tests, benchmarks)
# and runs the whole test suite. GUI tests get a virtual display when there is no real one.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_BUILD_DIR:-$here/build}"
jobs="${BRIVOX_JOBS:-$(nproc)}"

bash "$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

cd "$build"
if [ -n "${DISPLAY:-}" ]; then
    ctest --output-on-failure --parallel "$jobs"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs"
fi
