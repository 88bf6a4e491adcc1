#!/usr/bin/env bash
# How much CPU the standalone program spends with its editor open, measured per thread from /proc.
#
#   bench/standalone-cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build, 20)
#
# Starts a private Xvfb, a private jackd (dummy driver, 48 kHz, 256-frame periods) and the program from
# BUILD_DIR with a settings file of its own (a private HOME): JACK in and out, input not muted, roll 2894 with
# TWIN DICE on. Then it measures three runs of SECONDS each and prints them against the goals:
#   - audio flowing: jack_simple_client's sine into the program's inputs. The message thread (the editor's
#     share) at most 3 % of one core; the audio thread (JACK's process thread) is counted apart.
#   - nothing playing, audio device running: the same with the generator gone, so silence keeps arriving
#     (measured once the roll's tails have died away).
#   - nothing playing, no audio device: the program started without a JACK server, so no audio callback
#     runs at all. The whole process at most 0.5 % of one core.
# The figures are CPU time over wall time (user and system), 100 % being one core; under each line the busiest
# threads, with how often a second each went to sleep and was woken again (its voluntary context switches).
set -euo pipefail
trap 'echo "standalone-cpu.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

buildDir="${1:-build}"
seconds="${2:-20}"
program="$buildDir/Brivox_artefacts/Release/Standalone/Brivox"

if [[ ! -x "$program" ]]; then
    echo "no standalone program at $program (build the Brivox_Standalone target first)" >&2
    exit 2
fi

for tool in Xvfb jackd jack_simple_client jack_connect jack_lsp python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
startSession brivox-cpu

# The settings the framework's standalone wrapper reads: the JACK device, unmuted input and the plug-in
# state (the framework's binary XML block, in its own base-64 form).
python3 - "$XDG_CONFIG_HOME/Brivox.settings" <<'EOF'
import struct, sys

state = ('<?xml version="1.0" encoding="UTF-8"?>'
         '<Brivox><PARAM id="roll" value="2894.0"/><PARAM id="wild" value="0.5"/>'
         '<PARAM id="mix" value="1.0"/><PARAM id="out" value="0.0"/><PARAM id="twin" value="1.0"/></Brivox>').encode()
block = struct.pack('<II', 0x21324356, len(state) + 1) + state + b'\0'

# The framework's MemoryBlock::toBase64Encoding: the size, a dot, then 6-bit groups read little-endian.
table = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
bits = int.from_bytes(block, 'little')
encoded = str(len(block)) + '.' + ''.join(table[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))

setup = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" '
         'audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/>')

with open(sys.argv[1], 'w') as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
              f'  <VALUE name="audioSetup">{setup}</VALUE>\n'
              '  <VALUE name="shouldMuteInput" val="0"/>\n'
              f'  <VALUE name="filterState" val="{encoded}"/>\n'
              '</PROPERTIES>\n')
EOF
cp "$XDG_CONFIG_HOME/Brivox.settings" "$work/settings.prepared"

startDisplay

startProgram()
{
    cp "$work/settings.prepared" "$XDG_CONFIG_HOME/Brivox.settings"
    "$program" >"$work/program.log" 2>&1 &
    programPid=$!
    pids+=("$programPid")
}

# Per-thread CPU of the program over a stretch of wall time: the scheduler's own count of the nanoseconds each
# thread ran (/proc/<pid>/task/*/schedstat), or where the kernel keeps none the user and system ticks of
# .../stat (10 ms steps, too coarse for the idle figures). The message thread is the main thread; the audio
# thread is the busiest of the others while audio flows, JACK's process thread. Prints "whole message audio
# others audioTid" in per cent of one core, and the busiest threads with their wake-ups a second on stderr.
measure()
{
    python3 - "$programPid" "$seconds" "${1:-}" <<'EOF'
import os, sys, time

pid, seconds, audioTid = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
useSchedstat = os.path.exists(f'/proc/{pid}/task/{pid}/schedstat')
unitsPerSecond = 1e9 if useSchedstat else os.sysconf('SC_CLK_TCK')

def cpuTime(tid):
    if useSchedstat:
        with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
            return int(f.read().split()[0])                        # nanoseconds on a CPU
    with open(f'/proc/{pid}/task/{tid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])                       # utime, stime in ticks

def wakeUps(tid):
    with open(f'/proc/{pid}/task/{tid}/status') as f:
        return sum(int(line.split()[1]) for line in f if line.startswith('voluntary_ctxt_switches'))

def sample():
    threads, wakes = {}, {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            threads[int(tid)] = cpuTime(tid)
            wakes[int(tid)] = wakeUps(tid)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return threads, wakes

def name(tid):
    try:
        with open(f'/proc/{pid}/task/{tid}/comm') as f:
            return f.read().strip()
    except FileNotFoundError:
        return '?'

(before, wakesBefore), started = sample(), time.monotonic()
time.sleep(seconds)
(after, wakesAfter), elapsed = sample(), time.monotonic() - started

used = {tid: after[tid] - before.get(tid, 0) for tid in after}
woken = {tid: (wakesAfter[tid] - wakesBefore.get(tid, 0)) / elapsed for tid in wakesAfter}
percent = lambda ticks: 100.0 * ticks / unitsPerSecond / elapsed
others = {tid: ticks for tid, ticks in used.items() if tid != pid}
audio = int(audioTid) if audioTid else (max(others, key=others.get) if others else 0)
whole = sum(used.values())
message = used.get(pid, 0)
audioTicks = used.get(audio, 0)
print(f'{percent(whole):.2f} {percent(message):.2f} {percent(audioTicks):.2f} {percent(whole - message - audioTicks):.2f} {audio}')
busiest = sorted(used.items(), key=lambda item: -item[1])[:6]
print('   threads: ' + ', '.join(f'{"message" if tid == pid else name(tid)} ({tid}) {percent(ticks):.2f} % {woken.get(tid, 0):.0f}/s'
                                 for tid, ticks in busiest), file=sys.stderr)
EOF
}

verdict()   # figure goal
{
    python3 -c "import sys; print('met' if float(sys.argv[1]) <= float(sys.argv[2]) else 'NOT met')" "$1" "$2"
}

# 1. Audio flowing.
startJack
startProgram

for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q '^Brivox:' && break
    sleep 0.1
done

brivoxInputs=($(jack_lsp 2>/dev/null | grep '^Brivox:' | grep -i 'in' || true))

if [[ ${#brivoxInputs[@]} -eq 0 ]]; then
    echo "the program did not join the JACK server; its log:" >&2
    cat "$work/program.log" >&2
    exit 1
fi

jack_simple_client >"$work/generator.log" 2>&1 &
generatorPid=$!
pids+=("$generatorPid")

for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q '^jack_simple_client:output1' && break
    sleep 0.1
done

jack_connect jack_simple_client:output1 "${brivoxInputs[0]}"
jack_connect jack_simple_client:output2 "${brivoxInputs[1]:-${brivoxInputs[0]}}"
sleep 3   # the window up, the first frames drawn

echo "Standalone program, editor open, roll 2894, JACK dummy 48 kHz / 256, over $seconds s (100 % = one core):"
read -r whole message audio others audioTid < <(measure)
echo "  audio flowing:                whole process $whole %, message thread $message % (goal at most 3 %: $(verdict "$message" 3)), audio thread $audio %, other threads $others %"

# 2. Nothing playing, the device still running: silence keeps arriving. The echoes, repeats and reverb of
# roll 2894 take some seconds to die away (and are drawn while they do); measured after that.
stopPid "$generatorPid"
sleep 15
read -r whole message audio others _ < <(measure "$audioTid")
echo "  silence arriving:             whole process $whole %, message thread $message %, audio thread $audio %, other threads $others %"

# 3. Nothing playing and no audio device: the program without a JACK server.
stopPid "$programPid"
stopPid "$jackPid"
startProgram
sleep 5
read -r whole message audio others _ < <(measure)
echo "  nothing playing, no device:   whole process $whole % (goal at most 0.5 %: $(verdict "$whole" 0.5)), message thread $message %, other threads $(python3 -c "print(f'{float(\"$audio\") + float(\"$others\"):.2f}')") %"
