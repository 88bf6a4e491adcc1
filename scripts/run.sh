#!/usr/bin/env bash
# Sets up the machine, builds Brivox, installs the plug-ins for this user and starts the standalone program.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_BUILD_DIR:-$here/build}"
jobs="${BRIVOX_JOBS:-$(nproc)}"

bash "$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
# Exactly what the install below copies: the plug-ins, the program, the renderer and the compressed manual pages.
cmake --build "$build" --parallel "$jobs" --target BrivoxInstallables

# The plug-ins go to ~/.vst3 and ~/.lv2, the program to ~/.local/bin (with its menu entry and icon).
cmake --install "$build" --prefix "$HOME/.local"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: Brivox runs without its window, processing audio through its audio device (Ctrl+C quits and saves)." >&2
    echo "To process a file instead, use $build/tools/brivox-render --help" >&2
fi

exec "$HOME/.local/bin/Brivox" "$@"
