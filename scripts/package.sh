#!/usr/bin/env bash
# Makes the Linux packages from a build: the Debian package brivox_<version>_amd64.deb and the tarball
# brivox-<version>-linux-x86_64.tar.gz, each with a .sha256 file beside it, made by CPack from the install
# rules' system layout (prefix /usr).
#
#   scripts/package.sh [--no-build]
#
# Run it after the build (scripts/test.sh, or cmake -S . -B build && cmake --build build). It first brings the
# installed targets up to date unless --no-build is given. BRIVOX_BUILD_DIR names the build folder (default
# build/), BRIVOX_PACKAGE_DIR the folder for the packages (default <build>/packages), BRIVOX_JOBS the
# parallel jobs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIVOX_BUILD_DIR:-$here/build}"
jobs="${BRIVOX_JOBS:-$(nproc)}"

log() { printf 'package: %s\n' "$*" >&2; }

buildFirst=1
for arg in "$@"; do
    case "$arg" in
        --no-build) buildFirst=0 ;;
        -h|--help) sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) log "unknown argument: $arg (see --help)"; exit 2 ;;
    esac
done

[ -d "$build" ] || { log "no build folder at $build: build first (scripts/test.sh, or cmake -S . -B build && cmake --build build)"; exit 1; }
build="$(cd "$build" && pwd)"
out="${BRIVOX_PACKAGE_DIR:-$build/packages}"

if [ ! -f "$build/CPackConfig.cmake" ]; then
    log "$build has no CPackConfig.cmake: configure it with CMake on Linux first"
    exit 1
fi

# The dependencies come from dpkg-shlibdeps (dpkg-dev).
for tool in cpack dpkg-shlibdeps sha256sum; do
    command -v "$tool" >/dev/null || { log "$tool is missing (scripts/setup.sh installs what is needed)"; exit 1; }
done

if [ "$buildFirst" -eq 1 ]; then
    cmake --build "$build" --parallel "$jobs" --target BrivoxInstallables
fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { log "no package version in $build/CPackConfig.cmake"; exit 1; }
deb="brivox_${version}_amd64.deb"
tarball="brivox-${version}-linux-x86_64.tar.gz"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/_CPack_Packages"
rm -f "$out/$deb" "$out/$deb.sha256" "$out/$tarball" "$out/$tarball.sha256"

# The package's dependencies: what dpkg-shlibdeps finds for every ELF file of the staged system layout.
stage="$(mktemp -d "${TMPDIR:-/tmp}/brivox-package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
env -u DESTDIR DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null \
    || { log "staging the install rules failed"; exit 1; }
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] && elves+=("-e$file")
done < <(find "$stage/root" -type f -print0)
[ "${#elves[@]}" -gt 0 ] || { log "the staged install holds no binaries"; exit 1; }
mkdir -p "$stage/shlibs/debian"
: > "$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { log "dpkg-shlibdeps found no dependencies"; exit 1; }

# CPack stages under DESTDIR itself; one from the caller's environment would be added twice.
(cd "$build" && env -u DESTDIR cpack --config "$build/CPackConfig.cmake" -B "$out" -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends") \
    >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    log "cpack failed"
    exit 1
}
rm -rf "$out/_CPack_Packages"

for file in "$deb" "$tarball"; do
    [ -f "$out/$file" ] && [ -f "$out/$file.sha256" ] || { cat "$out/cpack.log" >&2; log "cpack made no $file"; exit 1; }
    (cd "$out" && sha256sum --check --quiet "$file.sha256") || { log "$file does not match its checksum"; exit 1; }
done
rm -f "$out/cpack.log"

log "made $out/$deb"
log "made $out/$tarball"
log "install with: sudo apt install $out/$deb   (remove with: sudo apt remove brivox)"
