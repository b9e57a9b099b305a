#!/usr/bin/env bash
# A private Wayland compositor (sway on its headless back end, drawing with pixman) for the
# tests; never the user's own session: its socket and IPC socket lie in a folder of its own, it
# opens no input device and starts no X server unless asked to. sway says it is ready by running
# the start-up command of its configuration, so the wait is on the compositor itself.
#
#   scripts/private-wayland.sh [--xwayland] [WIDTHxHEIGHT ...]     (default one output, 1280x720)
#
# Each size given is one output (HEADLESS-1, HEADLESS-2, ...), side by side from left to right,
# as on a machine with several screens.
# --xwayland: the compositor also runs an X server (XWayland) from its start, and the clients
# are X clients of it: they get DISPLAY and SDL_VIDEODRIVER=x11, and no WAYLAND_DISPLAY.
#
# Runs in the foreground for the compositor's life. Once it runs its start-up command the script
# prints these shell lines on stdout, and nothing after them:
#   export XDG_RUNTIME_DIR=DIR  SWAYSOCK=PATH                          (one line each)
#   export WAYLAND_DISPLAY=NAME  unset DISPLAY  unset SDL_VIDEODRIVER  (one line each)
#     or, with --xwayland:
#   unset WAYLAND_DISPLAY  export DISPLAY=:N  export SDL_VIDEODRIVER=x11
#   export DBUS_SESSION_BUS_ADDRESS=disabled:
#   KAPLO_SERVER_PID=PID                                  (sway itself, for a test that kills it)
# sway will not run as root; run by root, it runs as the user nobody, in a folder of nobody's
# (under $TMPDIR when nobody may write there, else under /tmp). SIGTERM, SIGINT or SIGHUP
# stop the compositor. When it has ended, for whatever reason, the folder (under $TMPDIR, or
# /tmp) is removed, and so are the X display's socket and lock file in /tmp where a killed
# compositor left them. Status 0 once the compositor was up, 1 when it did not start within a
# minute.
set -u
xwayland=0
if [ "${1:-}" = --xwayland ]; then
  xwayland=1
  shift
fi
[ $# -gt 0 ] || set -- 1280x720
if [ "$xwayland" = 1 ]; then
  for tool in Xwayland xhost; do
    command -v "$tool" >/dev/null ||
      { echo "private-wayland: --xwayland needs $tool (scripts/install-deps.sh test)" >&2; exit 1; }
  done
fi
as_user=()
parent=${TMPDIR:-/tmp}
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  # nobody's folder, where nobody can make one (a test's own scratch folder is root's alone).
  "${as_user[@]}" test -w "$parent" -a -x "$parent" || parent=/tmp
fi
dir=$("${as_user[@]}" mktemp -d "$parent/kaplo-wayland.XXXXXX") || exit 1
server=""
x=""

stop_server() {
  [ -z "$server" ] || kill -TERM "$server" 2>/dev/null
}
trap stop_server TERM INT HUP
# A reader that stops reading before the last line must not end the script before its server.
trap '' PIPE

wait_for_server() {
  while kill -0 "$server" 2>/dev/null; do wait "$server" 2>/dev/null; done
}

# What is left of the compositor: its folder, and the X display's socket and lock file in /tmp
# (the compositor removes them itself unless it was killed).
remove_leftovers() {
  local number=${x#:}
  number=${number%%.*}
  case $number in
    '' | *[!0-9]*) ;;
    *) rm -f "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock" ;;
  esac
  rm -rf "$dir"
}

mkfifo "$dir/ready"
# XWayland lets in only the user it runs as: the one who runs this script is let in too (which
# also waits until the X server answers); a display that would not let them in is not given.
cat >"$dir/ready.sh" <<EOF
#!/bin/sh
x=\${DISPLAY:-}
[ -z "\$x" ] || xhost "+si:localuser:$(id -un)" >/dev/null || x=""
printf '%s\n%s\n%s\n' "\$WAYLAND_DISPLAY" "\$SWAYSOCK" "\$x" >"$dir/ready"
EOF
chmod +x "$dir/ready.sh"
# "force": XWayland starts with the compositor, not at its first client's connection.
xwayland_mode=disable
[ "$xwayland" = 0 ] || xwayland_mode=force
{
  echo "xwayland $xwayland_mode"
  count=0 left=0
  for size in "$@"; do
    count=$((count + 1))
    echo "output HEADLESS-$count resolution $size position $left 0"
    left=$((left + ${size%%x*}))
  done
  echo "exec $dir/ready.sh"
} >"$dir/config"
[ ${#as_user[@]} = 0 ] || chown -R nobody "$dir"
env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK HOME="$dir" XDG_RUNTIME_DIR="$dir" \
  DBUS_SESSION_BUS_ADDRESS=disabled: WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=$count WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" sway -c "$dir/config" >"$dir/log" 2>&1 &
server=$!
# The fifo is opened for reading beside the server's writer: a server that ends first would
# leave a plain open waiting, so the read end is opened read-write and the wait has a limit.
exec 3<>"$dir/ready"
name="" ipc=""
read -r -t 60 name <&3 && read -r -t 5 ipc <&3 && read -r -t 5 x <&3
exec 3<&-
if [ -z "$name" ] || [ -z "$ipc" ] || { [ "$xwayland" = 1 ] && [ -z "$x" ]; }; then
  stop_server
  wait_for_server
  echo "private-wayland: sway did not start:" >&2
  cat "$dir/log" >&2
  remove_leftovers
  exit 1
fi
printf 'export XDG_RUNTIME_DIR=%s\nexport SWAYSOCK=%s\n' "$dir" "$ipc"
if [ "$xwayland" = 1 ]; then
  printf 'unset WAYLAND_DISPLAY\nexport DISPLAY=%s\nexport SDL_VIDEODRIVER=x11\n' "$x"
else
  printf 'export WAYLAND_DISPLAY=%s\nunset DISPLAY\nunset SDL_VIDEODRIVER\n' "$name"
fi
printf 'export DBUS_SESSION_BUS_ADDRESS=disabled:\nKAPLO_SERVER_PID=%s\n' "$server"
exec >/dev/null
wait_for_server
remove_leftovers
exit 0
