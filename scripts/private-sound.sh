#!/usr/bin/env bash
# A private sound server for the tests, the benchmarks, the soak and the sync rig; never the
# user's own: it listens only on sockets in a folder of its own, reads no configuration of the
# user's and opens no sound card, so neither it nor its clients reach the machine's server.
# It is PipeWire's PulseAudio server (pipewire, wireplumber and pipewire-pulse) where PipeWire is
# the machine's sound, PulseAudio's otherwise (scripts/sound-server-kind.sh says which, and
# KAPLO_SOUND_SERVER=pipewire|pulseaudio or --kind chooses); its clients speak the PulseAudio
# protocol to it either way, and PipeWire's own clients (SDL's pipewire driver) reach PipeWire.
#
#   scripts/private-sound.sh [--kind pipewire|pulseaudio] [--unpacked DIR] [--dir DIR]
#                            [--pipe FILE] [--silence MS|default|off]
#
#   --kind K       that server, whatever the machine's sound is
#   --unpacked DIR where PipeWire is not installed, Debian's packages of it unpacked into DIR
#                  (scripts/unpacked-pipewire.sh: fetched once, kept there); without it PipeWire
#                  must be installed
#   --dir DIR      the server's folder (its socket DIR/native, and the clients' HOME and runtime
#                  folders), made when missing and left to the caller, so a server started again
#                  on DIR has the same socket; without it, a folder of its own under $TMPDIR (or
#                  /tmp), removed when the server ends
#   --pipe FILE    the only output is a pipe sink writing into FILE (a program plays it as a
#                  card would); without it a null sink, which plays in real time into nothing
#   --silence MS   a stream of silence at MS ms of latency (default 20) keeps the sink playing in
#                  small blocks, as a sound card plays silence: an idle null sink sleeps up to two
#                  seconds at a time and a new stream waits for it; "default" asks for no
#                  latency, "off" plays none
#
# Runs in the foreground for the server's life. Once the server answers with its sink in place it
# prints these shell lines on stdout (the clients' environment), and nothing after them:
#   export PULSE_SERVER=unix:DIR/native  HOME=DIR  XDG_RUNTIME_DIR=DIR  PULSE_RUNTIME_PATH=DIR/pulse
#   export PIPEWIRE_RUNTIME_DIR=DIR                          (PipeWire's own clients: DIR/pipewire-0)
#   unset PULSE_SINK SDL_AUDIODRIVER PULSE_LATENCY_MSEC PIPEWIRE_REMOTE     (one line each)
#   export PATH LD_LIBRARY_PATH SPA_PLUGIN_DIR PIPEWIRE_MODULE_DIR PIPEWIRE_CONFIG_DIR
#             (PipeWire's clients and its tools, pw-dump and the rest, where it runs from --unpacked)
#   KAPLO_SOUND_SERVER=pipewire|pulseaudio                   (which server it is)
#   KAPLO_PIPEWIRE_PID=PID                                   (PipeWire's own daemon; PipeWire only)
#   KAPLO_SERVER_PID=PID                                     (the PulseAudio server, for a test that kills it)
# SIGTERM, SIGINT or SIGHUP stop the server. When the PulseAudio server has ended, for whatever
# reason, the rest of it (PipeWire's daemon and session manager) and the stream of silence are
# stopped and the folder is removed (its sockets only, with --dir). Status 0 once the server was
# up, 1 when it did not start within a minute, 3 when PipeWire is asked for, is not installed
# and cannot be fetched here (a line says why).
set -u
dir="" pipe="" silence=20 kind="" unpacked=""
while [ $# -gt 0 ]; do
  case $1 in
    --kind) kind=$2; shift 2 ;;
    --unpacked) unpacked=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --pipe) pipe=$2; shift 2 ;;
    --silence) silence=$2; shift 2 ;;
    *) echo "usage: $0 [--kind pipewire|pulseaudio] [--unpacked DIR] [--dir DIR] [--pipe FILE] [--silence MS|default|off]" >&2; exit 2 ;;
  esac
done
[ -n "$kind" ] || kind=$("$(dirname "$0")/sound-server-kind.sh") || exit 1
case $kind in
  pipewire | pulseaudio) ;;
  *) echo "private-sound: --kind is \"$kind\"; pipewire or pulseaudio" >&2; exit 2 ;;
esac
# PipeWire from its unpacked packages, where it is not installed: its programs, and its clients'
# settings, come from there.
# (A client of an earlier server from there may have its PATH: that pipewire is no installed one.)
unpacked_environment=""
installed_pipewire=$(command -v pipewire)
[ -z "$unpacked" ] || case $installed_pipewire in "$(mkdir -p "$unpacked" && cd "$unpacked" && pwd)"/*) installed_pipewire="" ;; esac
if [ "$kind" = pipewire ] && [ -n "$unpacked" ] && [ -z "$installed_pipewire" ]; then
  unpacked_environment=$("$(dirname "$0")/unpacked-pipewire.sh" "$unpacked") || exit $?
  eval "$unpacked_environment"
fi
own_dir=0
if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/kaplo-sound.XXXXXX") || exit 1
  own_dir=1
fi
mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 1
work=$(mktemp -d "$dir/.server.XXXXXX") || exit 1
server="" daemon="" manager="" drain="" player=""
limit=60  # seconds the server gets to answer

stop_server() {
  [ -z "$server" ] || kill -TERM "$server" 2>/dev/null
}
trap stop_server TERM INT HUP
# A reader that stops reading before the last line must not end the script before its server.
trap '' PIPE

# Ends a helper process of the server's and waits for it.
end_process() {
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Waits until the PulseAudio server has ended (a trapped signal interrupts the wait; the trap
# stops it). PipeWire's daemon ending takes the PulseAudio server with it, as nothing plays then.
wait_for_server() {
  while kill -0 "$server" 2>/dev/null; do
    if [ -z "$daemon" ]; then
      wait "$server" 2>/dev/null
    elif kill -0 "$daemon" 2>/dev/null; then
      wait -n "$server" "$daemon" 2>/dev/null
    else
      wait "$daemon" 2>/dev/null
      daemon=""
      stop_server
    fi
  done
}

finish() {
  wait_for_server
  end_process "$player"
  end_process "$manager"
  end_process "$daemon"
  [ -z "$drain" ] || wait "$drain" 2>/dev/null
  if [ "$own_dir" = 1 ]; then
    rm -rf "$dir"
  else
    rm -rf "$work" "$dir/native" "$dir/pipewire-0" "$dir/pipewire-0.lock" "$dir/pulse"
  fi
}

fail() {
  stop_server
  echo "private-sound: $1" >&2
  cat "$work"/*.log >&2 2>/dev/null
  finish
  exit 1
}

# The clients' environment; the server gets it too, so it reads and writes nothing of the user's.
client_environment() {
  printf 'export PULSE_SERVER=%q\n' "unix:$dir/native"
  printf 'export HOME=%q\nexport XDG_RUNTIME_DIR=%q\nexport PULSE_RUNTIME_PATH=%q\n' "$dir" "$dir" "$dir/pulse"
  printf 'export PIPEWIRE_RUNTIME_DIR=%q\n' "$dir"
  printf 'unset PULSE_SINK\nunset SDL_AUDIODRIVER\nunset PULSE_LATENCY_MSEC\nunset PIPEWIRE_REMOTE\n'
  [ -z "$unpacked_environment" ] || {
    printf 'export PATH=%q\nexport LD_LIBRARY_PATH=%q\n' "$PATH" "$LD_LIBRARY_PATH"
    printf 'export SPA_PLUGIN_DIR=%q\n' "$SPA_PLUGIN_DIR"
    printf 'export PIPEWIRE_MODULE_DIR=%q\nexport PIPEWIRE_CONFIG_DIR=%q\n' "$PIPEWIRE_MODULE_DIR" "$KAPLO_PIPEWIRE_SHARE/pipewire"
  }
}
eval "$(client_environment)"
export DBUS_SESSION_BUS_ADDRESS=disabled:

sink="module-null-sink sink_name=private rate=44100 channels=2"
[ -z "$pipe" ] || sink="module-pipe-sink file=$pipe sink_name=private format=s16le rate=44100 channels=2"
rm -f "$dir/native"

start_pulseaudio() {
  local line ready=0
  mkfifo "$work/log"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr --log-level=info \
    -L "$sink" -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" 2>"$work/log" >/dev/null &
  server=$!
  # Ready: the server's own line once every module is loaded and the socket listens.
  exec 3<"$work/log"
  while IFS= read -r -t "$limit" line <&3; do
    printf '%s\n' "$line" >>"$work/server.log"
    case $line in *"Daemon startup complete."*) ready=1; break ;; esac
  done
  # The rest of the server's log, until it ends.
  cat <&3 >>"$work/server.log" &
  drain=$!
  exec 3<&-
  rm -f "$work/log"
  [ "$ready" = 1 ] || fail "pulseaudio did not start:"
}

# Waits until a command succeeds, for the server's time limit, while the server runs.
wait_until() {
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    for pid in $daemon $manager $server; do kill -0 "$pid" 2>/dev/null || return 1; done
    sleep 0.05
  done
}

# PipeWire's configuration as installed, with the PulseAudio socket in DIR; WirePlumber's with no
# device monitor (ALSA, Bluetooth, cameras) and no portal, so it links streams to our sink alone.
write_pipewire_configuration() {
  local share=${KAPLO_PIPEWIRE_SHARE:-$(dirname "$(command -v pipewire)")/../share}
  mkdir -p "$work/pipewire" "$work/wireplumber" "$work/state" "$work/config"
  cp "$share/pipewire/pipewire.conf" "$share/pipewire/client.conf" "$share/pipewire/client-rt.conf" "$work/pipewire/"
  sed "s|\"unix:native\"|\"unix:$dir/native\"|" "$share/pipewire/pipewire-pulse.conf" >"$work/pipewire/pipewire-pulse.conf"
  cp -r "$share/wireplumber/main.lua.d" "$share/wireplumber/policy.lua.d" "$work/wireplumber/"
  cp "$share/wireplumber/"*.conf "$work/wireplumber/"
  sed -i '/bluetooth\.lua/d' "$work/wireplumber/wireplumber.conf"
  cat >"$work/wireplumber/main.lua.d/51-kaplo-private.lua" <<'LUA'
-- A private server of the tests: no device of the machine's, no portal.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
LUA
}

start_pipewire() {
  for program in pipewire pipewire-pulse wireplumber pactl; do
    command -v "$program" >/dev/null ||
      fail "$program is missing; this machine's sound is PipeWire, so the tests use its PulseAudio server (scripts/install-deps.sh test)"
  done
  write_pipewire_configuration
  # The servers' own settings (the clients need none of them): their configuration and state in
  # the work folder, and a mark that tells them from a PipeWire of the machine's.
  local settings=(env PIPEWIRE_CONFIG_DIR="$work/pipewire" WIREPLUMBER_CONFIG_DIR="$work/wireplumber"
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/state"
    KAPLO_PRIVATE_SOUND_SERVER=1)
  "${settings[@]}" pipewire >"$work/pipewire.log" 2>&1 </dev/null &
  daemon=$!
  wait_until test -S "$dir/pipewire-0" || fail "pipewire did not start:"
  "${settings[@]}" wireplumber >"$work/wireplumber.log" 2>&1 </dev/null &
  manager=$!
  "${settings[@]}" pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 </dev/null &
  server=$!
  wait_until pactl info || fail "pipewire-pulse did not answer:"
  # shellcheck disable=SC2086  # the module's arguments are words
  pactl load-module $sink >/dev/null || fail "pipewire-pulse did not load $sink:"
  pactl set-default-sink private
  # Ready: the session manager has taken the sink as the default one, so a stream is linked to it.
  wait_until default_sink_is_private || fail "wireplumber did not take the sink:"
}

default_sink_is_private() {
  [ "$(pactl get-default-sink 2>/dev/null)" = private ]
}

case $kind in
  pipewire) start_pipewire ;;
  *) start_pulseaudio ;;
esac
case $silence in
  off) ;;
  default) pacat --raw /dev/zero >/dev/null 2>&1 & player=$! ;;
  *) pacat --raw "--latency-msec=$silence" /dev/zero >/dev/null 2>&1 & player=$! ;;
esac
client_environment
printf 'KAPLO_SOUND_SERVER=%s\n' "$kind"
[ -z "$daemon" ] || printf 'KAPLO_PIPEWIRE_PID=%s\n' "$daemon"
printf 'KAPLO_SERVER_PID=%s\n' "$server"
exec >/dev/null
finish
exit 0
