#!/usr/bin/env bash
# scripts/setup.sh's patching of the framework (patchJuce), on copies of the files our patches change, taken from
# a fully patched tree: from the framework as Debian ships it every patch goes in; from a tree holding the first
# few (one patched by an earlier version) only the rest; a fully patched tree is left as it is (a second run); a
# tree changed in some other way gets the message to fetch it again and is not touched.
#
#   patch-juce-test.sh SOURCE_DIR JUCE_TREE
#
# Exits 77 (skipped) when JUCE_TREE does not hold all of our patches (a tree of the user's own).
set -euo pipefail

sourceDir="$1"
patchedTree="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/brivox-patch-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

patches=("$sourceDir"/patches/juce-*.patch)
mapfile -t files < <(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${patches[@]}" | sort -u)
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

copyFiles() # FROM TO
{
    local f
    rm -rf "$2"
    for f in "${files[@]}"; do
        mkdir -p "$2/$(dirname "$f")"
        cp "$1/$f" "$2/$f"
    done
}

# The framework as Debian ships it: every patch taken out of the patched tree again, last one first.
copyFiles "$patchedTree" "$work/full"
copyFiles "$work/full" "$work/debian"

for ((i = ${#patches[@]} - 1; i >= 0; --i)); do
    if ! patch -d "$work/debian" -p1 -R -s --no-backup-if-mismatch < "${patches[i]}" >/dev/null 2>&1; then
        echo "$patchedTree does not hold $(basename "${patches[i]}"): skipped"
        exit 77
    fi
done

# patchJuce on a copy of a tree; prints what it logged, returns its exit status.
runPatchJuce() # TREE
{
    (
        unset BRIVOX_JUCE_DIR
        # shellcheck source=../../scripts/setup.sh
        source "$sourceDir/scripts/setup.sh"
        juceDir="$1"
        patchJuce
    ) 2>&1
}

sameAsFull() { diff -r "$1" "$work/full" >/dev/null; }

# 1. From Debian's tree: all of them, in order.
copyFiles "$work/debian" "$work/case1"
log="$(runPatchJuce "$work/case1")" || fail "patching Debian's tree failed: $log"
sameAsFull "$work/case1" || fail "Debian's tree, patched, differs from the patched tree"
[[ "$(grep -c '^setup: applying ' <<< "$log")" -eq ${#patches[@]} ]] || fail "Debian's tree: expected ${#patches[@]} patches applied, got: $log"

# 2. A tree patched by an earlier version, which held all but the last: only the last goes in.
copyFiles "$work/debian" "$work/case2"
for ((i = 0; i + 1 < ${#patches[@]}; ++i)); do
    patch -d "$work/case2" -p1 -s --no-backup-if-mismatch < "${patches[i]}" >/dev/null
done
log="$(runPatchJuce "$work/case2")" || fail "patching a tree of an earlier version failed: $log"
sameAsFull "$work/case2" || fail "a tree of an earlier version, patched, differs from the patched tree"
[[ "$log" == "setup: applying $(basename "${patches[-1]}")" ]] || fail "a tree of an earlier version: expected only the last patch, got: $log"

# 3. A second run: nothing to do, nothing done.
log="$(runPatchJuce "$work/case1")" || fail "a second run failed: $log"
sameAsFull "$work/case1" || fail "a second run changed the tree"
[[ -z "$log" ]] || fail "a second run logged: $log"

# 4. A tree changed in some other way (the file the first patch changes, beyond recognition): the message, and the
# tree as it was.
copyFiles "$work/debian" "$work/case4"
sed -i 's/[A-Za-z]/x/g' "$work/case4/$(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${patches[0]}" | head -n 1)"
copyFiles "$work/case4" "$work/case4-before"
if log="$(runPatchJuce "$work/case4")"; then
    fail "a tree changed in another way was patched: $log"
else
    grep -q "does not apply to $work/case4; delete that folder and run this again" <<< "$log" || fail "a tree changed in another way: unexpected message: $log"
fi
diff -r "$work/case4" "$work/case4-before" >/dev/null || fail "a tree changed in another way was touched"

if [[ "$failures" -gt 0 ]]; then
    exit 1
fi

echo "patchJuce: Debian's tree, a tree of an earlier version, a second run and a tree changed in another way as expected"
