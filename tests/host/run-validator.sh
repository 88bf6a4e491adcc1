#!/usr/bin/env bash
# Runs Steinberg's VST3 validator against the built bundle: run-validator.sh <validator> plain|extensive <bundle>.
# The validator exits 0 only when every one of its tests passes.
set -uo pipefail

validator="$1"
mode="$2"
bundle="$3"

if [ ! -x "$validator" ]; then
    echo "no VST3 validator at $validator: run scripts/setup-validator.sh (scripts/setup.sh runs it)" >&2
    exit 1
fi
if [ ! -d "$bundle" ]; then
    echo "no plug-in bundle at $bundle: build the Brivox_VST3 target first" >&2
    exit 1
fi

options=()
case "$mode" in
    plain) ;;
    extensive) options=(-e) ;;
    *) echo "unknown validator mode: $mode" >&2; exit 2 ;;
esac

output=$(timeout 200 "$validator" "${options[@]}" "$bundle" 2>&1)
status=$?
printf '%s\n' "$output"

if [ "$status" -ne 0 ]; then
    echo "validator ($mode) failed with status $status:" >&2
    printf '%s\n' "$output" | grep -E "ERROR|Failed|Result:" >&2
fi
exit "$status"
