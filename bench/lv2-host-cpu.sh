#!/usr/bin/env bash
# What the LV2 plug-in costs in Debian's jalv hosts, with its editor shown and with it not shown, per thread.
#
#   bench/lv2-host-cpu.sh [BUILD_DIR] [SECONDS] [ROUNDS]     (defaults: build, 20, 3)
#
# Starts a private Xvfb, a private jackd (dummy driver, 48 kHz, 256-frame periods) and, with a private HOME,
# Debian's jalv hosts on the LV2 bundle in BUILD_DIR, the plug-in at its defaults, with jack_simple_client's
# sine flowing into its inputs, in two ways:
#   - editor shown (jalv.gtk3, jalv.qt5): the plug-in's own UI in the host's window. The editor then runs on the
#     host's main thread, driven by the host's idle calls. Frames drawn are counted as the X server's damage
#     reports on the screen (reports less than 5 ms apart make one frame); the goal is the editor's own 30 frames a second, as far as
#     the host's idle rate allows (the host's idle calls a second are printed beside it, counted with strace
#     where it is installed).
#   - editor not shown (jalv.gtk3 -g, the host's generic controls instead; jalv, the console host, with no UI at
#     all; jalv.qt5 has no such option). No thread of the plug-in should wake more than its running timers need:
#     the framework's parameter timer calls twice a second at rest, so the goal is at most 20 wake-ups a second
#     for every thread but the host's main thread and JACK's process thread.
# ROUNDS rounds run one after the other, each host and way once in every round, so the figures are printed
# as ranges over interleaved runs. CPU is CPU time over wall time (user and system), 100 % being one core;
# wake-ups are voluntary context switches a second.
set -euo pipefail
trap 'echo "lv2-host-cpu.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

buildDir="${1:-build}"
seconds="${2:-20}"
rounds="${3:-3}"
lv2Dir="$buildDir/Brivox_artefacts/Release/LV2"
pluginUri="urn:quenloft:brivox"

if [[ ! -f "$lv2Dir/Brivox.lv2/manifest.ttl" ]]; then
    echo "no LV2 bundle in $lv2Dir (build the Brivox_LV2 target first)" >&2
    exit 2
fi

for tool in Xvfb jackd jack_simple_client jack_connect jack_lsp python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

# The runs of a round: a host and a way.
runs=()
command -v jalv.gtk3 >/dev/null && runs+=("jalv.gtk3 shown")
command -v jalv.qt5 >/dev/null && runs+=("jalv.qt5 shown")
command -v jalv.gtk3 >/dev/null && runs+=("jalv.gtk3 hidden")
command -v jalv >/dev/null && runs+=("jalv hidden")

if [[ ${#runs[@]} -eq 0 ]]; then
    echo "no jalv host is installed (apt-get install jalv)" >&2
    exit 2
fi

python3 -c 'import ctypes; ctypes.CDLL("libXdamage.so.1"); ctypes.CDLL("libX11.so.6")' 2>/dev/null \
    || { echo "libX11 and libXdamage are needed to count frames" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
startSession brivox-lv2-cpu
export LV2_PATH="$(cd "$lv2Dir" && pwd)"   # lilv fails on a relative folder
startDisplay
startJack

# The console host reads commands from its input and ends at its end: it gets a pipe that this script holds open.
mkfifo "$work/input"
exec {inputFd}<>"$work/input"

jack_simple_client >"$work/generator.log" 2>&1 &
pids+=("$!")

# Per-thread CPU and wake-ups of the host from /proc over SECONDS, and the frames the X server was asked to
# draw over the same time. Prints one line: "whole main jack othersCpu othersMaxWakes frames minGap medianGap
# maxGap", then the busiest threads on stderr.
measure()   # PID
{
    python3 - "$1" "$seconds" <<'EOF'
import ctypes, os, select, sys, time

pid, seconds = int(sys.argv[1]), float(sys.argv[2])

def sample():
    threads = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
                cpu = int(f.read().split()[0])                     # nanoseconds on a CPU
            with open(f'/proc/{pid}/task/{tid}/status') as f:
                wakes = sum(int(l.split()[1]) for l in f if l.startswith('voluntary_ctxt_switches'))
            threads[int(tid)] = (cpu, wakes)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return threads

# The X damage extension on the root window: one report for each area drawn anywhere on the screen.
x11 = ctypes.CDLL('libX11.so.6')
xdamage = ctypes.CDLL('libXdamage.so.1')

class XRectangle(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort), ('height', ctypes.c_ushort)]

class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('drawable', ctypes.c_ulong), ('damage', ctypes.c_ulong),
                ('level', ctypes.c_int), ('more', ctypes.c_int), ('timestamp', ctypes.c_ulong),
                ('area', XRectangle), ('geometry', XRectangle)]

class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('damage', XDamageNotifyEvent), ('pad', ctypes.c_long * 24)]

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x11.XFlush.argtypes = [ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]

display = x11.XOpenDisplay(None)
eventBase, errorBase = ctypes.c_int(), ctypes.c_int()
if not display or not xdamage.XDamageQueryExtension(display, ctypes.byref(eventBase), ctypes.byref(errorBase)):
    sys.exit('the display has no damage extension')
xdamage.XDamageCreate(display, x11.XDefaultRootWindow(display), 0)   # XDamageReportRawRectangles
x11.XFlush(display)
fd = x11.XConnectionNumber(display)

before, started = sample(), time.monotonic()
end = started + seconds
stamps, event = [], XEvent()

while True:
    left = end - time.monotonic()
    if left <= 0:
        break
    select.select([fd], [], [], left)
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == eventBase.value:
            stamps.append(event.damage.timestamp)                   # the server's milliseconds

after, elapsed = sample(), time.monotonic() - started

frames = []
for stamp in stamps:
    if frames and stamp - frames[-1][-1] < 5:
        frames[-1].append(stamp)
    else:
        frames.append([stamp])
starts = [f[0] for f in frames]
gaps = sorted(b - a for a, b in zip(starts, starts[1:])) or [0]

used = {tid: after[tid][0] - before.get(tid, (0, 0))[0] for tid in after}
woken = {tid: (after[tid][1] - before.get(tid, (0, 0))[1]) / elapsed for tid in after}
percent = lambda ns: 100.0 * ns / 1e9 / elapsed
others = {tid: ns for tid, ns in used.items() if tid != pid}
# JACK's process thread: the busiest of the threads that wake about once a period (187.5 times a second).
periodic = {tid: ns for tid, ns in others.items() if 150 <= woken[tid] <= 250}
jack = max(periodic, key=periodic.get) if periodic else 0
rest = [tid for tid in others if tid != jack]
print(f'{percent(sum(used.values())):.2f} {percent(used.get(pid, 0)):.2f} {percent(used.get(jack, 0)):.2f} '
      f'{percent(sum(used[t] for t in rest)):.2f} {max((woken[t] for t in rest), default=0):.1f} '
      f'{len(frames) / elapsed:.1f} {gaps[0]} {gaps[len(gaps) // 2]} {gaps[-1]}')
busiest = sorted(used, key=lambda t: -used[t])[:5]
print('      threads: ' + ', '.join(f'{"main" if t == pid else "jack" if t == jack else t} {percent(used[t]):.2f} % '
                                     f'{woken[t]:.0f}/s' for t in busiest), file=sys.stderr)
EOF
}

# The host's idle calls a second, while the editor is shown: the framework's poll of its own descriptors with no
# timeout, once at the end of every idle call, on the host's main thread.
idleRate()   # PID
{
    command -v strace >/dev/null || { echo "-"; return; }
    timeout 3 strace -qq -e trace=poll -p "$1" -o "$work/strace.log" >/dev/null 2>&1 || true
    python3 - "$work/strace.log" <<'EOF'
import collections, re, sys
# The framework's descriptors are the set this thread polls only ever without a timeout; each idle call ends
# with one such poll that finds nothing.
timeouts, empty = collections.defaultdict(set), collections.Counter()
for line in open(sys.argv[1]):
    m = re.search(r'poll\((\[.*?\]), \d+, (-?\d+)\) = (\d+)', line)
    if m:
        fds = re.sub(r', revents=\w+', '', m.group(1))
        timeouts[fds].add(m.group(2))
        if m.group(2) == '0' and m.group(3) == '0':
            empty[fds] += 1
candidates = [fds for fds in empty if timeouts[fds] == {'0'}]
print(f'{max(empty[fds] for fds in candidates) / 3.0:.1f}' if candidates else '-')
EOF
}

runHost()   # HOST WAY (shown | hidden) -> one result line in $work/results
{
    local host="$1" way="$2" flags=()
    [[ "$host" == jalv.gtk3 && "$way" == hidden ]] && flags=(-g)

    "$host" "${flags[@]}" "$pluginUri" <"$work/input" >"$work/host.log" 2>&1 &
    local hostPid=$!
    pids+=("$hostPid")

    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q '^Brivox:audio_in_2' && break
        sleep 0.1
    done

    jack_connect jack_simple_client:output1 Brivox:audio_in_1
    jack_connect jack_simple_client:output2 Brivox:audio_in_2
    sleep 4   # the window up, the first frames drawn, the parameter timer at its resting rate

    local figures idle="-"
    figures="$(measure "$hostPid" 2>>"$work/threads.log")"
    [[ "$way" == shown ]] && idle="$(idleRate "$hostPid")"
    echo "$host $way $figures $idle" >>"$work/results"
    stopPid "$hostPid"
}

echo "Brivox LV2 in jalv, roll 7 at its defaults, JACK dummy 48 kHz / 256, sine flowing, $rounds rounds of $seconds s each (100 % = one core):"

for ((round = 1; round <= rounds; ++round)); do
    for run in "${runs[@]}"; do
        runHost $run
    done
done

python3 - "$work/results" <<'EOF'
import collections, sys

runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    host, way, *values = line.split()
    runs[(host, way)].append(values)

def span(values, column, unit=''):
    numbers = [float(v[column]) for v in values]
    low, high = min(numbers), max(numbers)
    return f'{low:g}{unit}' if low == high else f'{low:g} to {high:g}{unit}'

def verdict(values, column, test):
    return 'met' if all(test(float(v[column])) for v in values) else 'NOT met'

def framesVerdict(values):
    # 30 a second, or one frame for each idle call where the host calls fewer than 30 times a second.
    def goal(v):
        return 29.0 if v[9] == '-' else min(29.0, 0.97 * float(v[9]))
    return 'met' if all(float(v[5]) >= goal(v) for v in values) else 'NOT met'

for (host, way), values in runs.items():
    if way == 'shown':
        print(f'  {host}, editor shown:     {span(values, 5)} frames/s (goal 30, as far as the host\'s '
              f'{span(values, 9)} idle calls/s allow: {framesVerdict(values)}), '
              f'gaps between frames {span(values, 6)} / {span(values, 7)} / {span(values, 8)} ms (least / median / most)')
        print(f'      CPU: whole process {span(values, 0, " %")}, main thread (the editor) {span(values, 1, " %")}, '
              f'JACK\'s process thread {span(values, 2, " %")}, the others {span(values, 3, " %")}')
    else:
        print(f'  {host}, editor not shown: whole process {span(values, 0, " %")}, main thread {span(values, 1, " %")}, '
              f'JACK\'s process thread {span(values, 2, " %")}, the others {span(values, 3, " %")}; '
              f'the most wake-ups of any other thread {span(values, 4, "/s")} (goal at most 20/s: '
              f'{verdict(values, 4, lambda w: w <= 20.0)})')
EOF
echo "  (busiest threads of each run, in order:)"
cat "$work/threads.log"
