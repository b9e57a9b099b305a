#!/usr/bin/env bash
# A private X server (Xvfb) for the tests, the benchmarks, the soak and the sync rig; never the
# user's own display: Xvfb takes the first display number nobody holds and says it once it
# accepts clients (-displayfd), so the wait is on the server itself.
#
#   scripts/private-x.sh [--dpi DPI] [WIDTHxHEIGHTxDEPTH ...]     (default one screen, 1024x768x24)
#
# Each size given is one screen of the server (:N.0, :N.1, ...), as on a machine with several;
# --dpi gives the screens that density (as a high-density panel has), 96 without it.
#
# Runs in the foreground for the server's life. Once the server answers it prints these shell
# lines on stdout, and nothing after them:
#   export DISPLAY=:N
#   export DBUS_SESSION_BUS_ADDRESS=disabled:     (no session bus: libdbus would start one)
#   KAPLO_SERVER_PID=PID                          (Xvfb itself, for a test that kills it)
# SIGTERM, SIGINT or SIGHUP stop the server. When the server has ended, for whatever reason, the
# lock file and socket a killed server leaves are removed, and so is the script's folder (under
# $TMPDIR, or /tmp). Status 0 once the server was up, 1 when it did not start within a minute.
set -u
screens=()
if [ "${1:-}" = --dpi ]; then
  screens=(-dpi "$2")
  shift 2
fi
[ $# -gt 0 ] || set -- 1024x768x24
count=0
for size in "$@"; do screens+=(-screen "$count" "$size"); count=$((count + 1)); done
dir=$(mktemp -d "${TMPDIR:-/tmp}/kaplo-x.XXXXXX") || exit 1
server=""

stop_server() {
  [ -z "$server" ] || kill -TERM "$server" 2>/dev/null
}
trap stop_server TERM INT HUP
# A reader that stops reading before the last line must not end the script before its server.
trap '' PIPE

# Waits until the server has ended (a trapped signal interrupts the wait; the trap stops it).
wait_for_server() {
  while kill -0 "$server" 2>/dev/null; do wait "$server" 2>/dev/null; done
}

# What a killed Xvfb leaves of display N: its lock file (when it wrote one: it holds its pid) and
# its socket, once nothing listens on it any more.
remove_leftovers() {
  local lock="/tmp/.X$1-lock" socket="/tmp/.X11-unix/X$1"
  if [ -f "$lock" ] && [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$server" ]; then rm -f "$lock"; fi
  if [ -S "$socket" ] && ! grep -q " $socket\$" /proc/net/unix; then rm -f "$socket"; fi
}

mkfifo "$dir/ready"
Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset 3>"$dir/ready" >"$dir/log" 2>&1 &
server=$!
number=""
read -r -t 60 number <"$dir/ready"
if [ -z "$number" ]; then
  stop_server
  wait_for_server
  echo "private-x: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  rm -rf "$dir"
  exit 1
fi
printf 'export DISPLAY=:%s\nexport DBUS_SESSION_BUS_ADDRESS=disabled:\nKAPLO_SERVER_PID=%s\n' "$number" "$server"
exec >/dev/null
wait_for_server
remove_leftovers "$number"
rm -rf "$dir"
exit 0
