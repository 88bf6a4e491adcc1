#!/usr/bin/env bash
# Checks the built LV2 bundle's data files against the LV2 specifications with lv2_validate (lv2-dev, with
# sord_validate from sordi): lv2-validate.sh <bundle>. Passes only with no error and no warning.
set -uo pipefail

bundle="$1"

command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null \
    || { echo "lv2_validate or sord_validate is missing: scripts/setup.sh installs lv2-dev and sordi" >&2; exit 1; }
[ -d "$bundle" ] || { echo "no plug-in bundle at $bundle: build the Brivox_LV2 target first" >&2; exit 1; }

ttl=("$bundle"/*.ttl)
[ -f "${ttl[0]}" ] || { echo "no .ttl files in $bundle" >&2; exit 1; }

output=$(lv2_validate "${ttl[@]}" 2>&1)
status=$?
printf '%s\n' "$output"

# The validator's own notes about the specifications' files it skips are not about the bundle.
findings=$(printf '%s\n' "$output" | grep -E '^(error|warning|warn):' || true)

if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    echo "lv2_validate found faults in $bundle (exit status $status)" >&2
    exit 1
fi
