# Sourced by the setup scripts: an apt source list, lists and cache of our own under .deps/apt, never under /etc,
# for the Debian source packages the build needs from trixie. The mirror is the one this machine already uses.
# Needs "deps" (the .deps folder) and a "log" function.

aptDir="$deps/apt"
aptOptions=(
    -o "Dir::Etc::sourcelist=$aptDir/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$aptDir/lists"
    -o "Dir::Cache=$aptDir/cache"
    -o "APT::Get::List-Cleanup=0"
)

# The Debian mirror this machine already uses, read from its apt sources.
debianMirror()
{
    local uri=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i !~ /security/) { print $i; exit } }' "$f")
        [ -n "$uri" ] && break
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /:\/\//) { print $i; exit } }' \
              /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)
    fi
    [ -n "$uri" ] || { log "no Debian mirror found in the apt sources"; exit 1; }
    printf '%s\n' "$uri"
}

# The verified trixie source index, once makePrivateApt has fetched it.
sourcesIndex()
{
    find "$aptDir/lists" -maxdepth 1 -name '*trixie_main_source_Sources*' 2>/dev/null | head -n 1
}

# Writes the source list (a deb-src line for trixie, signed by the system's Debian archive keyring) and lets
# apt fetch and verify its index, unless that has been done already.
makePrivateApt()
{
    mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial"
    if [ ! -f "$aptDir/sources.list" ]; then
        local mirror
        mirror=$(debianMirror)
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$aptDir/sources.list"
    fi
    [ -n "$(sourcesIndex)" ] || apt-get "${aptOptions[@]}" update -qq
    [ -n "$(sourcesIndex)" ] || { log "apt found no trixie source index"; exit 1; }
}
