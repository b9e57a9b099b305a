#!/usr/bin/env bash
# A private sound server (PulseAudio) for the tests, the benchmarks, the soak and the sync rig;
# never the user's own: it listens only on a socket in a folder of its own and loads no module
# but its sink and that socket (-n), so neither it nor its clients reach the machine's server.
#
#   scripts/private-sound.sh [--dir DIR] [--pipe FILE] [--silence MS|default|off]
#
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
# Runs in the foreground for the server's life. Once the server says its start-up is complete it
# prints these shell lines on stdout (the clients' environment), and nothing after them:
#   export PULSE_SERVER=unix:DIR/native  HOME=DIR  XDG_RUNTIME_DIR=DIR  PULSE_RUNTIME_PATH=DIR/pulse
#   unset PULSE_SINK SDL_AUDIODRIVER PULSE_LATENCY_MSEC      (one line each)
#   KAPLO_SERVER_PID=PID                                     (pulseaudio itself, for a test that kills it)
# SIGTERM, SIGINT or SIGHUP stop the server. When it has ended, for whatever reason, the stream of
# silence is stopped and the folder is removed (its socket only, with --dir). Status 0 once the
# server was up, 1 when it did not start within a minute.
set -u
dir="" pipe="" silence=20
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --pipe) pipe=$2; shift 2 ;;
    --silence) silence=$2; shift 2 ;;
    *) echo "usage: $0 [--dir DIR] [--pipe FILE] [--silence MS|default|off]" >&2; exit 2 ;;
  esac
done
own_dir=0
if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/kaplo-sound.XXXXXX") || exit 1
  own_dir=1
fi
mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 1
work=$(mktemp -d "$dir/.server.XXXXXX") || exit 1
server="" drain="" player=""

stop_server() {
  [ -z "$server" ] || kill -TERM "$server" 2>/dev/null
}
trap stop_server TERM INT HUP
# A reader that stops reading before the last line must not end the script before its server.
trap '' PIPE

finish() {
  while kill -0 "$server" 2>/dev/null; do wait "$server" 2>/dev/null; done
  [ -z "$player" ] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; }
  [ -z "$drain" ] || wait "$drain" 2>/dev/null
  if [ "$own_dir" = 1 ]; then rm -rf "$dir"; else rm -rf "$work" "$dir/native"; fi
}

# The clients' environment; the server gets it too, so it reads and writes nothing of the user's.
client_environment() {
  printf 'export PULSE_SERVER=%q\n' "unix:$dir/native"
  printf 'export HOME=%q\nexport XDG_RUNTIME_DIR=%q\nexport PULSE_RUNTIME_PATH=%q\n' "$dir" "$dir" "$dir/pulse"
  printf 'unset PULSE_SINK\nunset SDL_AUDIODRIVER\nunset PULSE_LATENCY_MSEC\n'
}
eval "$(client_environment)"
export DBUS_SESSION_BUS_ADDRESS=disabled:

sink="module-null-sink sink_name=private rate=44100 channels=2"
[ -z "$pipe" ] || sink="module-pipe-sink file=$pipe sink_name=private format=s16le rate=44100 channels=2"
rm -f "$dir/native"
mkfifo "$work/log"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr --log-level=info \
  -L "$sink" -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" 2>"$work/log" >/dev/null &
server=$!
# Ready: the server's own line once every module is loaded and the socket listens.
exec 3<"$work/log"
ready=0
while IFS= read -r -t 60 line <&3; do
  printf '%s\n' "$line" >>"$work/server.log"
  case $line in *"Daemon startup complete."*) ready=1; break ;; esac
done
# The rest of the server's log, until it ends.
cat <&3 >>"$work/server.log" &
drain=$!
exec 3<&-
if [ "$ready" != 1 ]; then
  stop_server
  echo "private-sound: pulseaudio did not start:" >&2
  cat "$work/server.log" >&2
  finish
  exit 1
fi
case $silence in
  off) ;;
  default) pacat --raw /dev/zero >/dev/null 2>&1 & player=$! ;;
  *) pacat --raw "--latency-msec=$silence" /dev/zero >/dev/null 2>&1 & player=$! ;;
esac
client_environment
printf 'KAPLO_SERVER_PID=%s\n' "$server"
exec >/dev/null
finish
exit 0
