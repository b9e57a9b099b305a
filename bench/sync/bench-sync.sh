#!/usr/bin/env bash
# make bench-sync: plays the production on a sound server of its own (PulseAudio on a
# private socket whose only output is a pipe sink) in a window on a private X server.
# kaplo-bench-sync takes the frames out of the pipe at the sample rate, as a sound card
# plays them, and measures the pictures against the sound: at the server's default
# latency and with PULSE_LATENCY_MSEC=200, once more through SDL's audio on the same
# server, whose latency kaplo can only estimate (the back end kaplo leaves for machines
# without such a server), and at the default latency once more with every core kept
# busy by a spinning process (the sound must not break up). The pipe holds 64 KB, so
# the card plays about 370 ms after the server hands a frame over: a deep device, like
# a wireless one. The studio case plays the same way with --studio: its own loop, its
# overlay and its music transport, held to the same targets. Rows go to BUILD/bench.json.
# usage: bench-sync.sh BUILD_DIR [RUNS [CASES]]   (CASES: default 200ms sdl-estimate busy studio)
#   KAPLO_SYNC_OPTIONS: more kaplo options for every run (e.g. "--steps 1500" for a shorter one)
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${2:-1}
cases=${3:-default 200ms sdl-estimate busy studio}
work=$(mktemp -d /tmp/kaplo-bench-sync.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../../scripts/start-server.sh
. "$root/scripts/start-server.sh"
start_server "$root/scripts/private-x.sh" 640x480x24 || { echo "bench-sync: the private X server did not start" >&2; exit 1; }
# A private sound server: no other client, no autospawn, a pipe sink as its only output. Its
# stream of silence keeps the sink playing from here to the end, as an open sound card plays
# silence: the pipe is full when each case starts, and kaplo's stream joins a device that is
# already running (its zeros leave the music's samples as they are).
start_server "$root/scripts/private-sound.sh" --pipe "$work/card" --silence default ||
  { echo "bench-sync: the sound server did not start" >&2; exit 1; }

echo "bench-sync: machine load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for run in $(seq 1 "$runs"); do
  for case in $cases; do
    name="$case"
    [ "$runs" -gt 1 ] && name="$case run $run"
    unset PULSE_LATENCY_MSEC KAPLO_SYNC_LATENCY_MSEC SDL_AUDIODRIVER
    # PULSE_LATENCY_MSEC for kaplo alone.
    [ "$case" = 200ms ] && export KAPLO_SYNC_LATENCY_MSEC=200
    [ "$case" = sdl-estimate ] && export SDL_AUDIODRIVER=pulseaudio
    mode=()
    [ "$case" = studio ] && mode=(--studio)
    spinners=()
    if [ "$case" = busy ]; then
      for _ in $(seq 1 "$(nproc)"); do sh -c 'while :; do :; done' & spinners+=($!); pids+=($!); done
    fi
    "$build/bin/kaplo-bench-sync" "$name" "$build/bin/kaplo" "$build/production" "$work/card" \
      "$build/bench.json" --window --resolution 320x240 "${mode[@]}" ${KAPLO_SYNC_OPTIONS:-}
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  done
done
echo "bench-sync: machine load after $(cut -d' ' -f1-3 /proc/loadavg)"
