#!/usr/bin/env bash
# The Linux packages, made and checked the way a packager and a user meet them: package-test.sh <check>.
# tests/package/CMakeLists.txt registers one test per check and passes the paths through the environment:
#   BRIVOX_SOURCE_DIR, BRIVOX_BUILD_DIR, BRIVOX_VERSION, BRIVOX_PACKAGE_SCRATCH (this build's scratch folder for
#   the packages; nothing outside it is written, except by the "system" check), BRIVOX_RENDER (the built
#   renderer), BRIVOX_HOST_TESTS (the host test program), BRIVOX_VST3_VALIDATOR, BRIVOX_PACKAGE_MAINTAINER.
# Exit status 77 means skipped.
set -uo pipefail

check="${1:?usage: package-test.sh <check>}"
source="$BRIVOX_SOURCE_DIR"
build="$BRIVOX_BUILD_DIR"
version="$BRIVOX_VERSION"
scratch="$BRIVOX_PACKAGE_SCRATCH"
out="$scratch/out"
root="$scratch/root"
deb="$out/brivox_${version}_amd64.deb"
tarballName="brivox-${version}-linux-x86_64"
tarball="$out/$tarballName.tar.gz"

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
finish() { [ "$failures" -eq 0 ] || { printf '%d check(s) failed\n' "$failures" >&2; exit 1; }; exit 0; }
die() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# Every file the system layout installs, relative to /. The package, the tarball and the install manifest must
# each hold exactly these.
expectedFiles()
{
    local size
    cat <<EOF
/usr/bin/Brivox
/usr/bin/brivox-render
/usr/lib/clap/Brivox.clap
/usr/lib/lv2/Brivox.lv2/dsp.ttl
/usr/lib/lv2/Brivox.lv2/libBrivox.so
/usr/lib/lv2/Brivox.lv2/manifest.ttl
/usr/lib/lv2/Brivox.lv2/ui.ttl
/usr/lib/vst3/Brivox.vst3/Contents/Resources/moduleinfo.json
/usr/lib/vst3/Brivox.vst3/Contents/x86_64-linux/Brivox.so
/usr/share/applications/brivox.desktop
/usr/share/doc/brivox/changelog.gz
/usr/share/doc/brivox/copyright
/usr/share/man/man1/Brivox.1.gz
/usr/share/man/man1/brivox-render.1.gz
/usr/share/metainfo/com.quenloft.brivox.metainfo.xml
EOF
    for size in 16 22 24 32 48 64 128 256; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/brivox.png"
    done
}

requirePackage()
{
    [ -f "$deb" ] && [ -f "$tarball" ] || die "no packages in $out (the package.Make test makes them)"
}

requireRoot()
{
    [ -x "$root/usr/bin/brivox-render" ] || die "no unpacked package in $root (the package.Unpack test makes it)"
}

# A home of its own for every check that runs our programs, so that no settings or sign-up marker are shared.
privateHome()
{
    local home="$scratch/home-$check"
    rm -rf "$home"
    mkdir -p "$home/.config"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config"
}

# Writes a short deterministic stereo WAV file (16-bit, 44.1 kHz, half a second of noise and a tone).
writeTestWav()
{
    python3 - "$1" <<'EOF'
import math, random, struct, sys, wave
rng = random.Random(1179)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    frames = bytearray()
    for i in range(22050):
        tone = 0.3 * math.sin(2 * math.pi * 220 * i / 44100)
        for _ in range(2):
            frames += struct.pack("<h", int(32767 * (tone + 0.2 * (rng.random() - 0.5))))
    w.writeframes(bytes(frames))
EOF
}

# The renderer at $1 gives its version and renders a short file exactly as the built renderer does.
checkRenderer()
{
    local renderer="$1" work="$2"
    local got
    got=$("$renderer" --version 2>&1) || fail "$renderer --version failed: $got"
    [ "$got" = "brivox-render $version" ] || fail "$renderer --version printed \"$got\", not \"brivox-render $version\""

    rm -rf "$work"
    mkdir -p "$work"
    writeTestWav "$work/in.wav" || { fail "could not write the test input"; return; }
    "$renderer" --roll 1179 --bpm 96 --tail 0.25 "$work/in.wav" "$work/packaged.wav" || fail "$renderer could not render a file"
    "$BRIVOX_RENDER" --roll 1179 --bpm 96 --tail 0.25 "$work/in.wav" "$work/built.wav" || fail "the built renderer could not render a file"

    python3 - "$work/packaged.wav" <<'EOF' || fail "$renderer wrote no valid stereo WAV file of the input's length and tail"
import sys, wave
with wave.open(sys.argv[1], "rb") as w:
    assert w.getnchannels() == 2 and w.getframerate() == 44100, (w.getnchannels(), w.getframerate())
    assert w.getnframes() == 22050 + 11025, w.getnframes()
    assert any(b != 0 for b in w.readframes(w.getnframes()))
EOF
    cmp -s "$work/packaged.wav" "$work/built.wav" || fail "$renderer renders differently from the built renderer"
}

# Every shared library the installed binaries under $1 need is found.
checkLibrariesResolve()
{
    local prefix="$1" binary missing
    for binary in "$prefix/usr/bin/Brivox" "$prefix/usr/bin/brivox-render" \
                  "$prefix/usr/lib/vst3/Brivox.vst3/Contents/x86_64-linux/Brivox.so" \
                  "$prefix/usr/lib/lv2/Brivox.lv2/libBrivox.so"; do
        missing=$(ldd "$binary" 2>&1 | grep "not found")
        [ -z "$missing" ] || fail "$binary needs libraries that are not there: $missing"
    done
}

# The VST3 plug-in through the validator and the host test program, the LV2 plug-in through the LV2 host test,
# with the bundles under the folder $1 (a scratch root or /).
checkPlugins()
{
    local prefix="$1"
    local vst3="$prefix/usr/lib/vst3/Brivox.vst3" lv2="$prefix/usr/lib/lv2/Brivox.lv2"

    "$source/tests/host/run-validator.sh" "$BRIVOX_VST3_VALIDATOR" plain "$vst3" >"$scratch/validator-$check.log" 2>&1 \
        || { cat "$scratch/validator-$check.log" >&2; fail "the VST3 validator failed on $vst3"; }

    # The host tests load the bundles these variables name; prove that they do by pointing them at nothing first.
    if BRIVOX_VST3_BUNDLE="$scratch/no-such.vst3" BRIVOX_LV2_BUNDLE="$scratch/no-such.lv2" \
        "$BRIVOX_HOST_TESTS" --gtest_filter='Vst3Bundle.*:Lv2Brivox.BundleDescribes*' >/dev/null 2>&1; then
        fail "the host tests passed without a bundle: they do not load the one they are given"
    fi

    BRIVOX_VST3_BUNDLE="$vst3" BRIVOX_LV2_BUNDLE="$lv2" "$BRIVOX_HOST_TESTS" --gtest_brief=1 \
        >"$scratch/hosttests-$check.log" 2>&1 \
        || { cat "$scratch/hosttests-$check.log" >&2; fail "the host tests failed on $vst3 and $lv2"; }

    # The CLAP tests the same way (the editor's test needs a display, which these runs do not have).
    local clap="$prefix/usr/lib/clap/Brivox.clap"
    if BRIVOX_CLAP_MODULE="$scratch/no-such.clap" "$BRIVOX_CLAP_TESTS" --gtest_filter='ClapBrivox.TheFactory*' >/dev/null 2>&1; then
        fail "the CLAP tests passed without a module: they do not load the one they are given"
    fi

    env -u DISPLAY BRIVOX_CLAP_MODULE="$clap" BRIVOX_VST3_BUNDLE="$vst3" "$BRIVOX_CLAP_TESTS" --gtest_brief=1 \
        >"$scratch/claptests-$check.log" 2>&1 \
        || { cat "$scratch/claptests-$check.log" >&2; fail "the CLAP tests failed on $clap"; }
}

# The file list of a .deb, one absolute path per line, files and links only.
debFiles()
{
    dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort
}

case "$check" in
make)
    rm -rf "$out"
    BRIVOX_BUILD_DIR="$build" BRIVOX_PACKAGE_DIR="$out" "$source/scripts/package.sh" --no-build \
        || die "scripts/package.sh failed"
    for file in "$deb" "$tarball"; do
        [ -f "$file" ] || { fail "no $file"; continue; }
        sums="$file.sha256"
        [ -f "$sums" ] || { fail "no $sums"; continue; }
        grep -Eq "^[0-9a-f]{64}  $(basename "$file")\$" "$sums" || fail "$sums is not one \"<sha256>  <name>\" line"
        (cd "$out" && sha256sum --check --quiet "$(basename "$sums")") || fail "$file does not match $sums"
    done
    finish
    ;;

unpack)
    requirePackage
    rm -rf "$root" "$scratch/tarball"
    mkdir -p "$root" "$scratch/tarball"
    dpkg -x "$deb" "$root" || die "dpkg -x failed"
    tar -xzf "$tarball" -C "$scratch/tarball" || die "the tarball does not unpack"
    top=$(ls -A "$scratch/tarball")
    [ "$top" = "$tarballName" ] || fail "the tarball unpacks into \"$top\", not one folder $tarballName"
    inside=$(ls -A "$scratch/tarball/$tarballName" | tr '\n' ' ')
    [ "$inside" = "INSTALL usr " ] || fail "the tarball's folder holds \"$inside\", not INSTALL and usr"
    grep -q "~/.vst3" "$scratch/tarball/$tarballName/INSTALL" && grep -q "~/.lv2" "$scratch/tarball/$tarballName/INSTALL" \
        || fail "INSTALL does not say how to copy the plug-ins into ~/.vst3 and ~/.lv2"
    finish
    ;;

lint)
    requirePackage
    # Errors and warnings fail; the informational tags are listed for the reader.
    lintian --info --display-level ">=info" --fail-on error,warning "$deb" 2>&1 | grep -v "^running with root privileges"
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || die "lintian found errors or warnings in $deb"
    finish
    ;;

desktop)
    requireRoot
    entry="$root/usr/share/applications/brivox.desktop"
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed on $entry"
    [ -z "$report" ] || fail "desktop-file-validate reports: $report"
    grep -qx 'Exec="/usr/bin/Brivox"' "$entry" || fail "$entry does not start /usr/bin/Brivox"
    grep -qx 'Icon=brivox' "$entry" || fail "$entry does not name the icon brivox"
    # Each icon is drawn at the size of its folder.
    for icon in "$root"/usr/share/icons/hicolor/*/apps/brivox.png; do
        folder=$(basename "$(dirname "$(dirname "$icon")")")
        actual=$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$icon") || { fail "$icon is not a PNG image"; continue; }
        [ "$actual" = "$folder" ] || fail "$icon is $actual, not $folder"
    done
    finish
    ;;

metainfo)
    requireRoot
    metainfo="$root/usr/share/metainfo/com.quenloft.brivox.metainfo.xml"
    appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate failed on $metainfo"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [ -f "$root/usr/share/applications/$launchable" ] || fail "$metainfo launches \"$launchable\", which the package does not hold"
    finish
    ;;

manpages)
    requireRoot
    for page in "$root"/usr/share/man/man1/Brivox.1.gz "$root"/usr/share/man/man1/brivox-render.1.gz; do
        [ -f "$page" ] || { fail "no $page"; continue; }
        # The way lintian renders a page: any message from groff or man is a fault in the page.
        messages=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$messages" ] || fail "$page renders with warnings: $messages"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SEE ALSO"; do
            grep -qx "$section" <<<"$text" || fail "$page has no $section section"
        done
    done
    finish
    ;;

manoptions)
    # Each program's page and its --help list the same options, spelled the same, with the same value names:
    # each option line of --help ("  --roll N    ...") has a .TP entry under OPTIONS in the page whose tag reads
    # the same ("--roll N"), and the page has no entry for an option --help does not list.
    for pair in "brivox-render.1:$BRIVOX_RENDER" "Brivox.1:$BRIVOX_STANDALONE"; do
        page="$source/packaging/man/${pair%%:*}"
        program="${pair#*:}"
        help=$("$program" --help) || die "$program --help failed"
        BRIVOX_HELP_TEXT="$help" python3 - "$page" <<'EOF' || fail "the manual page ${pair%%:*} and its program's --help differ"
import os, re, shlex, sys

def help_options(text):
    options = set()
    for line in text.splitlines():
        m = re.match(r"^ {1,8}(-\S.*?)(?: {2,}|$)", line)
        if m:
            options.add(m.group(1).strip())
    return options

def roff_text(line):
    line = line.strip()
    m = re.match(r"^\.(B|I|BI|IB|BR|RB|IR|RI)\s+(.*)$", line)
    if m:
        args = shlex.split(m.group(2).replace("\\", "\\\\"))
        line = ("" if len(m.group(1)) == 2 else " ").join(args)
    line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)
    return line.replace("\\-", "-").replace("\\ ", " ").replace("\\&", "").strip()

def page_options(path):
    options, in_options, tag_next = set(), False, False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            in_options = line.split(None, 1)[1].strip('"') == "OPTIONS" if " " in line else False
            continue
        if not in_options:
            continue
        if line.startswith(".TP"):
            tag_next = True
        elif tag_next and not line.startswith(".\\\""):
            options.add(roff_text(line))
            tag_next = False
    return options

help_set = help_options(os.environ["BRIVOX_HELP_TEXT"])
page_set = page_options(sys.argv[1])
if not help_set:
    sys.exit("no options found in --help")
ok = True
for option in sorted(help_set - page_set):
    print("in --help but not in the page's OPTIONS: " + option, file=sys.stderr)
    ok = False
for option in sorted(page_set - help_set):
    print("in the page's OPTIONS but not in --help: " + option, file=sys.stderr)
    ok = False
sys.exit(0 if ok else 1)
EOF
    done
    finish
    ;;

contents)
    requirePackage
    expected=$(expectedFiles | sort)

    # The system layout installed by the install rules alone, with its manifest. A component install writes
    # install_manifest_Unspecified.txt, which no other test writes.
    stage="$scratch/stage"
    rm -rf "$stage"
    manifest="$build/install_manifest_Unspecified.txt"
    rm -f "$manifest"
    env -u DESTDIR DESTDIR="$stage" HOME="$scratch/stage-home" \
        cmake --install "$build" --prefix /usr --component Unspecified >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log" >&2; die "cmake --install --prefix /usr failed"; }
    [ -f "$manifest" ] || die "cmake --install wrote no $manifest"
    installed=$(sed "s|^$stage||" "$manifest" | sort)
    packaged=$(debFiles "$deb")
    inTarball=$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$tarballName||" | grep -vx "/INSTALL" | sort)

    [ "$installed" = "$expected" ] || fail "the install manifest differs from the expected files:
$(diff <(echo "$expected") <(echo "$installed"))"
    [ "$packaged" = "$installed" ] || fail "the package's files differ from the install manifest:
$(diff <(echo "$installed") <(echo "$packaged"))"
    [ "$inTarball" = "$installed" ] || fail "the tarball's files differ from the install manifest:
$(diff <(echo "$installed") <(echo "$inTarball"))"

    # Owners and modes: root's files, programs and libraries executable, everything else only readable.
    while read -r mode owner _ _ _ path; do
        path="${path#.}"
        case "$path" in
            */) want="drwxr-xr-x" ;;
            /usr/bin/*|*.so|*.clap) want="-rwxr-xr-x" ;;
            *) want="-rw-r--r--" ;;
        esac
        [ "$owner" = "root/root" ] || fail "$path belongs to $owner, not root/root"
        [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
    done < <(dpkg-deb -c "$deb" | awk '{ print $1, $2, $3, $4, $5, $6 }')

    # The package carries what the install rules installed (the binaries are stripped, so only the data files).
    rm -rf "$scratch/contents-root"
    mkdir -p "$scratch/contents-root"
    dpkg -x "$deb" "$scratch/contents-root"
    while read -r path; do
        case "$path" in /usr/bin/*|*.so|*.clap) continue ;; esac
        cmp -s "$stage$path" "$scratch/contents-root$path" || fail "$path in the package differs from the installed one"
    done <<<"$expected"

    # The tarball carries the same bytes as the package, binaries included.
    rm -rf "$scratch/contents-tarball"
    mkdir -p "$scratch/contents-tarball"
    tar -xzf "$tarball" -C "$scratch/contents-tarball" || fail "the tarball does not unpack"
    while read -r path; do
        cmp -s "$scratch/contents-root$path" "$scratch/contents-tarball/$tarballName$path" \
            || fail "$path in the tarball differs from the one in the package"
    done <<<"$expected"

    # The control fields: name, version, section, priority, the maintainer setting, a description.
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = "brivox" ] || fail "Package is \"$(field Package)\""
    [ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
    [ "$(field Architecture)" = "amd64" ] || fail "Architecture is \"$(field Architecture)\""
    [ "$(field Section)" = "sound" ] || fail "Section is \"$(field Section)\", not sound"
    [ "$(field Priority)" = "optional" ] || fail "Priority is \"$(field Priority)\", not optional"
    [ "$(field Maintainer)" = "$BRIVOX_PACKAGE_MAINTAINER" ] || fail "Maintainer is \"$(field Maintainer)\", not the setting's \"$BRIVOX_PACKAGE_MAINTAINER\""
    description=$(field Description)
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no extended text: $description"

    # Every shared library a binary links comes from a package that Depends names.
    depends=$(field Depends)
    dependedOn=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//')
    for binary in usr/bin/Brivox usr/bin/brivox-render usr/lib/vst3/Brivox.vst3/Contents/x86_64-linux/Brivox.so \
                  usr/lib/lv2/Brivox.lv2/libBrivox.so usr/lib/clap/Brivox.clap; do
        for library in $(readelf -d "$scratch/contents-root/$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            # "libx.so.1 => /path (address)", or "/path/ld-linux-x86-64.so.2 (address)" for the loader.
            resolved=$(ldd "$scratch/contents-root/$binary" | awk -v lib="$library" '{
                n = split($1, parts, "/")
                if (parts[n] == lib) print ($2 == "=>") ? $3 : $1 }' | head -n 1)
            [ -n "$resolved" ] || { fail "$binary needs $library, which is not on this machine"; continue; }
            owner=""
            for candidate in "$resolved" "$(readlink -f "$resolved")" "*/$library"; do
                [ -n "$owner" ] || owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
            done
            [ -n "$owner" ] || { fail "no package holds $resolved"; continue; }
            grep -Fqx "$owner" <<<"$dependedOn" || fail "$binary links $library from $owner, which Depends does not name: $depends"
        done
    done
    [ "$failures" -ne 0 ] || rm -rf "$stage" "$scratch/contents-root" "$scratch/contents-tarball"
    finish
    ;;

unpacked-render)
    requireRoot
    privateHome
    checkLibrariesResolve "$root"
    checkRenderer "$root/usr/bin/brivox-render" "$scratch/render-unpacked"
    finish
    ;;

unpacked-plugins)
    requireRoot
    privateHome
    checkPlugins "$root"
    finish
    ;;

system)
    # Installs the package for real with apt, checks it on the system paths and removes it again. Only as root,
    # only where apt is, and never over a Brivox that this test did not install.
    [ "$(id -u)" -eq 0 ] || { echo "not root: the real install is skipped"; exit 77; }
    command -v apt-get >/dev/null || { echo "no apt-get: the real install is skipped"; exit 77; }
    requirePackage

    marker="$scratch/system-installed"
    isInstalled() { [ "$(dpkg-query -W -f='${db:Status-Status}' brivox 2>/dev/null)" = "installed" ]; }
    aptGet() { DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -y -q -o DPkg::Lock::Timeout=120 "$@"; }

    if isInstalled; then
        if [ -f "$marker" ]; then
            echo "removing the brivox package an interrupted run of this test left"
            aptGet remove brivox >/dev/null || die "could not remove the brivox package left by an earlier run"
            rm -f "$marker"
        else
            echo "a brivox package is installed on this machine: the real install is skipped so as not to replace it"
            exit 77
        fi
    fi
    while read -r path; do
        if [ -e "$path" ]; then
            echo "$path exists without the package: the real install is skipped so as not to overwrite it"
            exit 77
        fi
    done < <(expectedFiles)

    existedBefore=()
    for folder in /usr/lib/vst3 /usr/lib/lv2 /usr/lib/clap /usr/share/metainfo; do
        [ -d "$folder" ] && existedBefore+=("$folder")
    done

    cleanUp()
    {
        if [ -f "$marker" ]; then
            aptGet remove brivox >/dev/null 2>&1 || echo "could not remove the brivox package: apt-get remove brivox" >&2
            rm -f "$marker"
        fi
    }
    trap cleanUp EXIT
    trap 'exit 1' INT TERM HUP

    privateHome
    touch "$marker"
    aptGet install --no-install-recommends "$deb" >"$scratch/apt-install.log" 2>&1 \
        || { cat "$scratch/apt-install.log" >&2; die "apt-get install $deb failed"; }
    isInstalled || die "apt-get install left brivox not installed"
    [ "$(dpkg-query -W -f='${Version}' brivox)" = "$version" ] || fail "the installed version is not $version"

    # dpkg may be told to leave out documentation (path-exclude); what it leaves out is not missing.
    excludes=()
    while read -r pattern; do excludes+=("$pattern"); done < <(cat /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | sed -n 's/^path-exclude[= ]\{1,\}//p')
    excluded() { local p; for p in "${excludes[@]}"; do [[ "$1" == $p ]] && return 0; done; return 1; }

    listed=$(dpkg -L brivox | while read -r p; do [ -d "$p" ] || echo "$p"; done | sort)
    [ "$listed" = "$(expectedFiles | sort)" ] || fail "dpkg -L brivox differs from the expected files:
$(diff <(expectedFiles | sort) <(echo "$listed"))"
    while read -r path; do
        [ -e "$path" ] || excluded "$path" || fail "$path is not installed"
    done < <(expectedFiles)

    [ "$(command -v Brivox)" = "/usr/bin/Brivox" ] || fail "Brivox is not on the PATH as /usr/bin/Brivox"
    [ "$(command -v brivox-render)" = "/usr/bin/brivox-render" ] || fail "brivox-render is not on the PATH"
    report=$(desktop-file-validate /usr/share/applications/brivox.desktop 2>&1) && [ -z "$report" ] \
        || fail "desktop-file-validate on the installed entry: $report"
    if ! excluded /usr/share/man/man1/brivox-render.1.gz; then
        [ "$(man -w brivox-render 2>/dev/null)" = "/usr/share/man/man1/brivox-render.1.gz" ] || fail "man does not find the page of brivox-render"
    fi

    checkLibrariesResolve ""
    checkRenderer /usr/bin/brivox-render "$scratch/render-system"
    checkPlugins ""

    aptGet remove brivox >"$scratch/apt-remove.log" 2>&1 || { cat "$scratch/apt-remove.log" >&2; die "apt-get remove brivox failed"; }
    rm -f "$marker"
    status=$(dpkg-query -W -f='${db:Status-Status}' brivox 2>/dev/null)
    [ -z "$status" ] || [ "$status" = "not-installed" ] || fail "after apt-get remove, brivox is \"$status\""
    while read -r path; do
        [ ! -e "$path" ] || fail "$path is left after apt-get remove"
    done < <(expectedFiles)
    for folder in /usr/lib/vst3/Brivox.vst3 /usr/lib/lv2/Brivox.lv2 /usr/share/doc/brivox; do
        [ ! -e "$folder" ] || fail "$folder is left after apt-get remove"
    done
    for folder in /usr/lib/vst3 /usr/lib/lv2 /usr/lib/clap /usr/share/metainfo; do
        if [[ ! " ${existedBefore[*]} " == *" $folder "* ]] && [ -e "$folder" ]; then
            fail "$folder, made by the install, is left after apt-get remove"
        fi
    done
    finish
    ;;

*)
    die "unknown check: $check"
    ;;
esac
