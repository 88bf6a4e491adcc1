#!/usr/bin/env bash
# Fuzzes what Brivox reads from outside: the saved state (setStateInformation, then a block of audio and a
# save), the sign-up marker file (SignUpState's constructor) and the renderer's command line
# (parseRenderOptions). Builds the libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each target for as long as asked.
#
#   scripts/fuzz.sh [--time SECONDS] [--merge] [TARGET...]
#
#   TARGET      state, signup or render-args (default: all three, one after the other)
#   --time S    how long each target runs (default 60 seconds)
#   --merge     afterwards, add the new inputs that reach new code to tests/fuzz/corpus/TARGET/, minimised;
#               the test suite replays that folder in every build
#
# New inputs collect in build-fuzz/corpus/TARGET/ (seeded from tests/fuzz/corpus/TARGET/). An input that
# breaks a check or crashes is saved in build-fuzz/findings/TARGET/ and the script fails; copy it into
# tests/fuzz/corpus/TARGET/ once the fault is mended. BRIVOX_JOBS sets the build's parallel jobs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${BRIVOX_JOBS:-$(nproc)}"
allTargets=(state signup render-args)

usage() { sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }
fail() { printf 'fuzz.sh: %s\n' "$*" >&2; exit 2; }

seconds=60
merge=0
targets=()

while [ $# -gt 0 ]; do
    case "$1" in
        --time)
            [ $# -ge 2 ] || fail "--time needs a number of seconds"
            seconds="$2"
            shift 2 ;;
        --time=*)
            seconds="${1#--time=}"
            shift ;;
        --merge)
            merge=1
            shift ;;
        -h|--help)
            usage
            exit 0 ;;
        state|signup|render-args)
            targets+=("$1")
            shift ;;
        *)
            fail "unknown argument \"$1\" (see --help)" ;;
    esac
done

[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || fail "--time needs a whole number of seconds above 0, not \"$seconds\""
[ ${#targets[@]} -gt 0 ] || targets=("${allTargets[@]}")

command -v clang++ >/dev/null || fail "clang++ is missing: run scripts/setup.sh"

bash "$here/scripts/setup.sh"

# The whole program is built with the fuzzer's coverage instrumentation, so that the fuzzer sees into the
# framework's parsers too; only the fuzz programs link libFuzzer itself.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIVOX_SANITIZERS=address,undefined,fuzzer-no-link -DBRIVOX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target $(printf 'brivox-fuzz-%s ' "${targets[@]}")

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/tests/fuzz/ubsan.supp"

status=0

for target in "${targets[@]}"; do
    program="$build/tests/fuzz/brivox-fuzz-$target"
    seeds="$here/tests/fuzz/corpus/$target"
    work="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$work" "$findings" "$build/scratch"

    printf 'fuzz.sh: %s for %s s\n' "$target" "$seconds" >&2

    # The first folder receives new inputs; the checked-in seeds are only read.
    if ! (cd "$build/scratch" && "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
              -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds"); then
        printf 'fuzz.sh: %s found a fault; the input is in %s\n' "$target" "$findings" >&2
        status=1
        continue
    fi

    if [ "$merge" -eq 1 ]; then
        # Keeps every checked-in input and adds only those new ones that reach code (edges, not hit counts)
        # the others do not, which keeps the checked-in corpus small.
        before=$(find "$seeds" -type f | wc -l)
        (cd "$build/scratch" && "$program" -merge=1 -use_counters=0 "$seeds" "$work" >/dev/null 2>&1)
        after=$(find "$seeds" -type f | wc -l)
        printf 'fuzz.sh: %s: %d new inputs in tests/fuzz/corpus/%s\n' "$target" $((after - before)) "$target" >&2
    fi
done

exit $status
