# What bench/standalone-cpu.sh and bench/lv2-host-cpu.sh share, sourced by both: a folder of their own, a private
# HOME, a virtual display and a JACK server of their own (dummy driver, 48 kHz, 256-frame periods), and the
# processes they start, stopped at exit.
#
#   startSession NAME     makes $work and the private HOME, names the JACK server, stops everything at exit
#   startDisplay          a private Xvfb; sets DISPLAY
#   startJack             a private jackd; sets jackPid
#   stopPid PID           SIGTERM, then SIGKILL after 5 s

pids=()

stopPid()
{
    kill -TERM "$1" 2>/dev/null || true

    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done

    kill -KILL "$1" 2>/dev/null || true
}

endSession()
{
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done

    for pid in "${pids[@]}"; do
        stopPid "$pid"
    done

    rm -rf "$work"
}

startSession()
{
    work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
    trap endSession EXIT

    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config"
    export JACK_DEFAULT_SERVER="$1-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    mkdir -p "$XDG_CONFIG_HOME"
}

startDisplay()
{
    # Xvfb picks a free number and writes it to the pipe.
    exec {displayFd}<> <(:)
    Xvfb -displayfd "$displayFd" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=("$!")
    read -r -t 10 -u "$displayFd" displayNumber || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$displayNumber"
}

startJack()
{
    jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
    jackPid=$!
    pids+=("$jackPid")

    for _ in $(seq 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done

    echo "jackd did not start; see its log:" >&2
    cat "$work/jackd.log" >&2
    exit 1
}
