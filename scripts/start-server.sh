# Sourced by the bench rigs (bash): start_server SCRIPT [ARGS...] starts one of the server scripts
# of scripts/ (private-x.sh, private-sound.sh) in the background, adds its process id to the
# caller's `pids` and takes into the caller's shell the lines it prints once its server answers
# (the clients' environment), in the caller's `work` folder; false when the server did not start.
start_server() {
  local out
  out="$work/$(basename "$1").out"
  mkfifo "$out"
  "$@" >"$out" &
  pids+=($!)
  unset KAPLO_SERVER_PID
  eval "$(sed '/^KAPLO_SERVER_PID=/q' <"$out")"
  [ -n "${KAPLO_SERVER_PID:-}" ]
}
