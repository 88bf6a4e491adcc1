#!/usr/bin/env bash
# Sets up the machine, builds Brivox, installs the plug-ins for this user and starts the standalone program.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_BUILD_DIR:-$here/build}"
jobs="${BRIVOX_JOBS:-$(nproc)}"

bash "$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVOX_BUILD_TESTS=OFF -DBRIVOX_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$jobs" --target Brivox_All brivox-render

standalone="$build/Brivox_artefacts/Release/Standalone/Brivox"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: Brivox runs without its window, processing audio through the default device." >&2
    echo "To process a file instead, use $build/tools/brivox-render --help" >&2
fi

exec "$standalone" "$@"
