#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from Debian's vst3sdk sources into .deps/vst3-validator/validator.
# The test suite runs it against the built plug-in. Safe to run again: it does nothing once the validator is built.
#
# Debian 12 has no vst3sdk; trixie's source package is used. Its .dsc and debian tarball are gone from the archive,
# but the six upstream tarballs are still there: apt fetches what it can, and every tarball is then checked here
# against the SHA-256 sums of the signed source index that apt verified.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
sdkVersion="3.7.10.14+~4.13.3"
packageVersion="$sdkVersion-4"
components=(base cmake pluginterfaces public-sdk vstgui4)
sourceDir="$deps/vst3sdk-$sdkVersion"
buildDir="$deps/vst3sdk-build"
validator="$deps/vst3-validator/validator"
stamp="$deps/vst3-validator/version"

log() { printf 'setup-validator: %s\n' "$*" >&2; }

if [ -x "$validator" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$packageVersion" ]; then
    exit 0
fi

# shellcheck source=scripts/private-apt.sh
. "$here/scripts/private-apt.sh"

# Prints the vst3sdk stanza of the verified source index.
vst3sdkStanza()
{
    local index
    index=$(sourcesIndex)
    # apt's own helper reads the index in whatever compression apt stored it.
    /usr/lib/apt/apt-helper cat-file "$index" | awk -v version="$packageVersion" '
        /^Package: / { inPackage = ($2 == "vst3sdk") }
        inPackage && /^Version: / { inVersion = ($2 == version) }
        /^$/ { inPackage = 0; inVersion = 0 }
        inPackage && inVersion { print }'
}

expectedSha256()
{
    local file="$1"
    vst3sdkStanza | awk -v name="$file" '
        /^Checksums-Sha256:/ { inSums = 1; next }
        /^[^ ]/ { inSums = 0 }
        inSums && $3 == name { print $1 }'
}

tarballName()
{
    if [ -z "$1" ]; then
        printf 'vst3sdk_%s.orig.tar.gz\n' "$sdkVersion"
    else
        printf 'vst3sdk_%s.orig-%s.tar.gz\n' "$sdkVersion" "$1"
    fi
}

fetchSources()
{
    local download="$deps/vst3sdk-download"
    mkdir -p "$download"

    local needed=("$(tarballName "")")
    for c in "${components[@]}"; do needed+=("$(tarballName "$c")"); done

    local missing=0
    for t in "${needed[@]}"; do [ -f "$download/$t" ] || missing=1; done

    if [ "$missing" -eq 1 ]; then
        log "fetching vst3sdk $packageVersion sources"
        # The .dsc and the Debian diff are missing on the archive, so apt reports a failure after fetching the tarballs.
        (cd "$download" && apt-get "${aptOptions[@]}" source --download-only -qq "vst3sdk=$packageVersion" >/dev/null 2>&1) || true
    fi

    for t in "${needed[@]}"; do
        [ -f "$download/$t" ] || { log "could not fetch $t"; exit 1; }
        local expected actual
        expected=$(expectedSha256 "$t")
        [ -n "$expected" ] || { log "no checksum for $t in the source index"; exit 1; }
        actual=$(sha256sum "$download/$t" | awk '{ print $1 }')
        if [ "$expected" != "$actual" ]; then
            rm -f "$download/$t"
            log "checksum mismatch for $t (removed; run again)"
            exit 1
        fi
    done

    rm -rf "$sourceDir"
    mkdir -p "$sourceDir"
    tar -xzf "$download/$(tarballName "")" -C "$sourceDir" --strip-components=1
    for c in "${components[@]}"; do
        mkdir -p "$sourceDir/$c"
        tar -xzf "$download/$(tarballName "$c")" -C "$sourceDir/$c" --strip-components=1
    done
    # The top-level build refers to the public SDK as public.sdk.
    ln -sfn public-sdk "$sourceDir/public.sdk"
}

buildValidator()
{
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    [ "$jobs" -gt 8 ] && jobs=8

    log "building the VST3 validator"
    rm -rf "$buildDir"
    cmake -S "$sourceDir" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
        -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
        -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
        -DSMTG_ADD_VST3_UTILITIES=OFF \
        -DSMTG_RUN_VST_VALIDATOR=OFF \
        -DSMTG_CREATE_PLUGIN_LINK=OFF >"$buildDir.log" 2>&1 \
        || { log "configure failed, see $buildDir.log"; exit 1; }
    cmake --build "$buildDir" --target validator -j "$jobs" >>"$buildDir.log" 2>&1 \
        || { log "build failed, see $buildDir.log"; exit 1; }

    local built
    built=$(find "$buildDir" -type f -name validator -perm -u+x | head -n 1)
    [ -n "$built" ] || { log "the build made no validator"; exit 1; }

    mkdir -p "$(dirname "$validator")"
    cp "$built" "$validator"
    echo "$packageVersion" > "$stamp"
}

mkdir -p "$deps"
makePrivateApt
[ -n "$(vst3sdkStanza)" ] || { log "vst3sdk $packageVersion is not in the source index"; exit 1; }
fetchSources
buildValidator
log "validator ready at $validator"
