#!/usr/bin/env bash
# A second opinion from a host we did not write: Qtractor's headless plug-in scanner loads the CLAP module,
# creates and initialises its plug-in and lists its ports and parameters. qtractor-scan.sh <Brivox.clap>.
# Skipped (exit 77) where Debian's qtractor package is not installed: it brings a hundred packages with it, so the
# setup does not install it.
set -uo pipefail

module="$1"
scanner=$(command -v qtractor_plugin_scan 2>/dev/null \
          || ls /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan /usr/libexec/qtractor_plugin_scan 2>/dev/null | head -n 1)

if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
    echo "qtractor_plugin_scan (Debian package qtractor) is not installed: skipped"
    exit 77
fi

[ -f "$module" ] || { echo "no CLAP module at $module" >&2; exit 1; }

output=$(printf 'CLAP:%s\n' "$module" | env -u DISPLAY QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>&1)
status=$?
printf '%s\n' "$output"

[ "$status" -eq 0 ] || { echo "the scanner ended with status $status" >&2; exit 1; }
grep -q "Brivox" <<<"$output" || { echo "the scanner did not list Brivox" >&2; exit 1; }
