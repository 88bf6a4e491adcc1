#!/usr/bin/env bash
# Installs what Brivox needs to build and test on Debian 12, and fetches JUCE 8.0.6
# (Debian's patched source package) into .deps/. Safe to run again: it skips what is there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
juceVersion="8.0.6+ds-2"
juceDir="$deps/juce-8.0.6"
# The CLAP headers (MIT) come from Debian's qtractor source package, which carries the SDK unchanged.
clapSourcePackage="qtractor=1.5.4-1"
clapVersion="1.2.6"
clapDir="$deps/clap-$clapVersion"

packages=(
    g++ cmake ninja-build pkg-config dpkg-dev patch
    libasound2-dev libjack-jackd2-dev ladspa-sdk lv2-dev libcurl4-openssl-dev libssl-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
    libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils imagemagick fonts-dejavu-core fonts-open-sans
    jackd2 lilv-utils liblilv-dev sordi
    clang libclang-rt-14-dev xz-utils python3 ccache
    lintian desktop-file-utils appstream man-db groff-base binutils
)

log() { printf 'setup: %s\n' "$*" >&2; }

missingPackages()
{
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    printf '%s\n' "${missing[@]}"
}

installPackages()
{
    mapfile -t missing < <(missingPackages | sed '/^$/d')
    [ "${#missing[@]}" -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        log "these Debian packages are missing; install them and run this again:"
        echo "sudo apt-get install -y ${missing[*]}"
        exit 1
    fi

    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 asks about real-time priority; answer for it.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# shellcheck source=scripts/private-apt.sh
. "$here/scripts/private-apt.sh"

fetchJuce()
{
    if [ -n "${BRIVOX_JUCE_DIR:-}" ]; then
        [ -f "$BRIVOX_JUCE_DIR/CMakeLists.txt" ] || { log "BRIVOX_JUCE_DIR has no CMakeLists.txt"; exit 1; }
        return 0
    fi
    [ -f "$juceDir/CMakeLists.txt" ] && return 0

    mkdir -p "$deps"
    makePrivateApt
    local work="$deps/juce-src"
    rm -rf "$work"
    mkdir -p "$work"
    log "fetching JUCE $juceVersion sources"
    # apt checks the signed source index and the tarball checksums; dpkg-source applies the patches.
    (cd "$work" && apt-get "${aptOptions[@]}" source -qq "juce=$juceVersion" >/dev/null)
    local unpacked
    unpacked=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)
    [ -n "$unpacked" ] || { log "JUCE sources did not unpack"; exit 1; }
    rm -rf "$juceDir"
    mv "$unpacked" "$juceDir"
    rm -rf "$work"
}

# The CLAP SDK's headers and licence, and nothing else of the package they come in: only src/clap/include and
# src/clap/LICENSE are taken out of its source tarball, and the version the headers say is checked.
fetchClap()
{
    [ -f "$clapDir/include/clap/clap.h" ] && [ -f "$clapDir/LICENSE" ] && return 0

    mkdir -p "$deps"
    makePrivateApt
    local work="$deps/clap-src"
    rm -rf "$work"
    mkdir -p "$work"
    log "fetching the CLAP $clapVersion headers (from the $clapSourcePackage sources)"
    # apt checks the signed source index and the files' checksums.
    (cd "$work" && apt-get "${aptOptions[@]}" source --download-only -qq "$clapSourcePackage" >/dev/null)
    local tarball
    tarball=$(find "$work" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)
    [ -n "$tarball" ] || { log "the $clapSourcePackage sources did not download"; exit 1; }
    tar -x -f "$tarball" -C "$work" --wildcards '*/src/clap/include' '*/src/clap/LICENSE' \
        || { log "no CLAP headers in $(basename "$tarball")"; exit 1; }
    local sdk
    sdk=$(find "$work" -mindepth 3 -maxdepth 3 -type d -path '*/src/clap' | head -n 1)
    local header="$sdk/include/clap/version.h"
    local found
    found=$(awk '/#define CLAP_VERSION_(MAJOR|MINOR|REVISION) / { printf "%s%s", sep, $3; sep = "." }' "$header" 2>/dev/null)
    [ "$found" = "$clapVersion" ] || { log "the CLAP headers are version '$found', not $clapVersion"; exit 1; }
    rm -rf "$clapDir"
    mkdir -p "$clapDir"
    mv "$sdk/include" "$sdk/LICENSE" "$clapDir/"
    rm -rf "$work"
}

# Our own changes to the framework, applied after Debian's patches and in the order of their names (each patch file
# says why). Applied once: a tree already holds the first few of them, as many as can be taken out again last one
# first (each later patch may change what an earlier one left, so an earlier one alone need not reverse), and the
# rest go in after them. The checks run on a copy of the files the patches change. A tree of the user's own
# (BRIVOX_JUCE_DIR) is not changed. So a new patch takes a name that sorts after the others: a tree patched before
# it came then gets it alone, where one sorting between them would have it told to start again.
patchJuce()
{
    [ -n "${BRIVOX_JUCE_DIR:-}" ] && return 0
    local patches=("$here"/patches/juce-*.patch)
    [ -f "${patches[0]}" ] || return 0
    local count=${#patches[@]}
    local files scratch
    mapfile -t files < <(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "${patches[@]}" | sort -u)
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/brivox-patches.XXXXXX")"

    copyTree()
    {
        rm -rf "$scratch/tree"
        local f
        for f in "${files[@]}"; do
            mkdir -p "$scratch/tree/$(dirname "$f")"
            cp "$juceDir/$f" "$scratch/tree/$f"
        done
    }

    local applied=0 k i reversed
    for ((k = count; k > 0; --k)); do
        copyTree
        reversed=1
        for ((i = k - 1; i >= 0; --i)); do
            patch -d "$scratch/tree" -p1 -R -f -s < "${patches[i]}" >/dev/null 2>&1 || { reversed=0; break; }
        done
        if [ "$reversed" -eq 1 ]; then
            applied=$k
            break
        fi
    done

    copyTree
    for ((i = applied; i < count; ++i)); do
        if ! patch -d "$scratch/tree" -p1 -N -s < "${patches[i]}" >/dev/null 2>&1; then
            rm -rf "$scratch"
            log "$(basename "${patches[i]}") does not apply to $juceDir; delete that folder and run this again"
            exit 1
        fi
    done

    rm -rf "$scratch"
    for ((i = applied; i < count; ++i)); do
        log "applying $(basename "${patches[i]}")"
        patch -d "$juceDir" -p1 -N -s --no-backup-if-mismatch < "${patches[i]}" >/dev/null
    done
}

# Sourced (by the tests of the patching), it only defines the above.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    installPackages
    fetchJuce
    patchJuce
    fetchClap
    "$here/scripts/setup-validator.sh"
    log "ready"
fi
