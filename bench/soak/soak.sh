#!/usr/bin/env bash
# make soak: hours of use must not grow kaplo. The studio plays the production with
# --loop on a private X server and a private sound server (a null sink kept playing by a
# stream of silence, as a sound card plays), while its control pipe gets a seek to a random
# time every 100 ms and a reload every 10 s. Each minute its resident memory, its open file
# descriptors, its GL textures and its heap in use (`status`'s textures and heap_kb pairs)
# are sampled. The first SOAK_WARMUP_MINUTES (default 5) are the warm-up (the allocator's
# arenas and the driver's caches fill out as the seeks visit the whole production); from
# the sample that ends it on, every sample must stay within 5 % of that one. The samples,
# the growth and the resident memory's and heap's trend (KB a minute, least squares) go to
# BUILD/bench.json as rows; the status is 1 when something grew.
# usage: soak.sh BUILD_DIR   (SOAK_MINUTES, default 30: how long; SOAK_OPTIONS: more kaplo
# options, e.g. "--no-sound" to leave the sound path out)
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${SOAK_MINUTES:-30}
warmup=${SOAK_WARMUP_MINUTES:-5}
[ "$minutes" -ge 2 ] || { echo "soak: SOAK_MINUTES must be at least 2 (one to warm up, one to compare)" >&2; exit 2; }
[ "$warmup" -ge 1 ] || { echo "soak: SOAK_WARMUP_MINUTES must be at least 1" >&2; exit 2; }
[ "$warmup" -lt "$minutes" ] || warmup=$((minutes - 1))
data="$build/production"
json="$build/bench.json"
work=$(mktemp -d /tmp/kaplo-soak.XXXXXX)
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../../scripts/start-server.sh
. "$root/scripts/start-server.sh"
start_server "$root/scripts/private-x.sh" 640x480x24 || { echo "soak: the private X server did not start" >&2; exit 1; }
start_server "$root/scripts/private-sound.sh" || { echo "soak: the sound server did not start" >&2; exit 1; }

# The music's length in milliseconds: the seeks land anywhere in it.
length_ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$data/escena/TRK-KAPLO.mp3" 2>/dev/null |
  awk '{ printf "%d", $1 * 1000 }')
[ -n "$length_ms" ] && [ "$length_ms" -gt 0 ] || length_ms=60000

mkfifo "$work/control"
"$build/bin/kaplo" --studio --loop --resolution 320x240 --data "$data" --control "$work/control" ${SOAK_OPTIONS:-} \
  >"$work/answers" 2>"$work/kaplo.err" &
kaplo=$!
pids+=($kaplo)
exec 3>"$work/control"
echo status >&3
for _ in $(seq 1 600); do
  grep -q '^ok step' "$work/answers" && break
  kill -0 "$kaplo" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ok step' "$work/answers" || { echo "soak: the studio did not answer" >&2; cat "$work/kaplo.err" >&2; exit 1; }

# The studio's answer to a status sent now (a seek's answer begins as a status does, but
# without the textures pair), or "" when none came within a minute.
status_answer() {
  local before answer=""
  before=$(wc -l <"$work/answers")
  echo status >&3
  for _ in $(seq 1 600); do
    answer=$(tail -n +"$((before + 1))" "$work/answers" | grep '^ok step .* textures ' | tail -1 || true)
    [ -n "$answer" ] && break
    sleep 0.1
  done
  echo "$answer"
}

# The value of the pair NAME in a status answer, or "".
pair() { awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name) print $(i + 1) }' <<<"$1"; }

echo "soak: ${minutes} minutes of the studio (${warmup} to warm up), a seek every 100 ms and a reload every 10 s;" \
  "machine load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %12s %6s %9s %12s\n' minute "rss KB" fds textures "heap KB"
rss=() fds=() tex=() heap=()
seeks=0 reloads=0
# The pace is kept on the clock (bash's own, without a process per wait), so a busy machine
# sends the seeks late but not fewer of them.
mkfifo "$work/tick"
exec 4<>"$work/tick"
micros() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
start=$SECONDS
next_reload=$((start + 10))
next_sample=$((start + 60))
next_seek=$(micros)
minute=0
while [ "$minute" -lt "$minutes" ]; do
  kill -0 "$kaplo" 2>/dev/null || { echo "soak: kaplo ended after $minute minutes" >&2; cat "$work/kaplo.err" >&2; exit 1; }
  at=$(( (RANDOM * 32768 + RANDOM) % length_ms ))
  printf 'seek %d.%03d\n' $((at / 1000)) $((at % 1000)) >&3
  seeks=$((seeks + 1))
  if [ "$SECONDS" -ge "$next_reload" ]; then
    echo reload >&3
    reloads=$((reloads + 1))
    next_reload=$((next_reload + 10))
  fi
  if [ "$SECONDS" -ge "$next_sample" ]; then
    minute=$((minute + 1))
    next_sample=$((next_sample + 60))
    rss+=("$(awk '/^VmRSS:/ { print $2 }' "/proc/$kaplo/status")")
    fds+=("$(ls "/proc/$kaplo/fd" | wc -l)")
    answer=$(status_answer)
    tex+=("$(pair "$answer" textures)")
    heap+=("$(pair "$answer" heap_kb)")
    printf '%-8s %12s %6s %9s %12s\n' "$minute" "${rss[-1]}" "${fds[-1]}" "${tex[-1]:-n/a}" "${heap[-1]:-n/a}"
  fi
  next_seek=$((next_seek + 100000))
  wait_us=$((next_seek - $(micros)))
  if [ "$wait_us" -gt 0 ]; then
    read -r -t "$(printf '0.%06d' "$wait_us")" -u 4 _ || true
  fi
done
answered=$(grep -c '^ok' "$work/answers" || true)
failed=$(grep -c '^error' "$work/answers" || true)
echo "soak: $seeks seeks and $reloads reloads sent; $answered answers ok, $failed errors"

# Growth of the samples after the first (the warm-up) against it, in per cent; "" when not sampled.
growth() {
  local first=$1; shift
  [ -n "$first" ] || return 0
  local worst=0 value
  for value in "$@"; do
    [ -n "$value" ] || continue  # a sample the studio did not answer in time
    worst=$(awk -v a="$value" -v b="$first" -v w="$worst" 'BEGIN { g = b > 0 ? (a - b) * 100 / b : 0; if (g < 0) g = -g; print (g > w ? g : w) }')
  done
  echo "$worst"
}
# KB a minute: the least-squares slope of the samples given (one a minute).
trend() {
  printf '%s\n' "$@" | awk 'NF { n++; x = n; sx += x; sy += $1; sxx += x * x; sxy += x * $1 }
    END { d = n * sxx - sx * sx; printf "%.1f", (n > 1 && d != 0) ? (n * sxy - sx * sy) / d : 0 }'
}
# The samples from the one that ends the warm-up on.
judged() { local -n all=$1; printf '%s\n' "${all[@]:$((warmup - 1))}"; }
mapfile -t rss_judged < <(judged rss)
mapfile -t fds_judged < <(judged fds)
mapfile -t tex_judged < <(judged tex)
mapfile -t heap_judged < <(judged heap)
rss_growth=$(growth "${rss_judged[@]}")
fds_growth=$(growth "${fds_judged[@]}")
tex_growth=$(growth "${tex_judged[@]}")
heap_growth=$(growth "${heap_judged[@]}")
rss_trend=$(trend "${rss_judged[@]}")
heap_trend=$(trend "${heap_judged[@]}")

rows=()
row() { rows+=("$(printf '  {"figure":"%s","value":%s,"unit":"%s","limit":%s,"limitIs":"%s","ratio":%s}' "$@")"); }
for i in "${!rss[@]}"; do
  row "soak resident memory minute $((i + 1))" "${rss[$i]}" KB 0 shown "${rss[$i]}"
  row "soak open descriptors minute $((i + 1))" "${fds[$i]}" fds 0 shown "${fds[$i]}"
  [ -n "${tex[$i]}" ] && row "soak GL textures minute $((i + 1))" "${tex[$i]}" textures 0 shown "${tex[$i]}"
  [ -n "${heap[$i]}" ] && row "soak heap in use minute $((i + 1))" "${heap[$i]}" KB 0 shown "${heap[$i]}"
done
ratio() { awk -v g="$1" 'BEGIN { printf "%.4g", g / 5 }'; }
row "soak resident memory growth after warm-up" "$rss_growth" "%" 5 "at most" "$(ratio "$rss_growth")"
row "soak open descriptors growth after warm-up" "$fds_growth" "%" 5 "at most" "$(ratio "$fds_growth")"
[ -n "$tex_growth" ] && row "soak GL textures growth after warm-up" "$tex_growth" "%" 5 "at most" "$(ratio "$tex_growth")"
[ -n "$heap_growth" ] && row "soak heap in use growth after warm-up" "$heap_growth" "%" 5 "at most" "$(ratio "$heap_growth")"
row "soak resident memory trend after warm-up" "$rss_trend" "KB/min" 0 shown "$rss_trend"
[ -n "$heap_growth" ] && row "soak heap in use trend after warm-up" "$heap_trend" "KB/min" 0 shown "$heap_trend"
row "soak warm-up minutes" "$warmup" minutes 0 shown "$warmup"
row "soak minutes" "$minutes" minutes 0 shown "$minutes"
row "soak seeks sent" "$seeks" seeks 0 shown "$seeks"
row "soak control errors" "$failed" answers 0 none "$failed"

# Adds the rows to bench.json, replacing the rows of an earlier soak.
{
  echo '{"rows":['
  {
    if [ -f "$json" ]; then
      grep '{"figure"' "$json" | grep -v '"figure":"soak ' | sed 's/,$//' || true
    fi
    printf '%s\n' "${rows[@]}"
  } | sed '$!s/$/,/'
  echo ']}'
} >"$work/bench.json"
mv "$work/bench.json" "$json"

shown() { if [ -n "$1" ]; then echo "$1 %"; else echo "not reported by status"; fi; }
echo "soak: growth from minute ${warmup} on: resident memory ${rss_growth} % (trend ${rss_trend} KB/min)," \
  "open descriptors ${fds_growth} %, GL textures $(shown "$tex_growth"), heap in use $(shown "$heap_growth")" \
  "(trend ${heap_trend} KB/min); rows in $json"
echo "soak: machine load after $(cut -d' ' -f1-3 /proc/loadavg)"
over=$(awk -v a="$rss_growth" -v b="$fds_growth" -v c="${tex_growth:-0}" -v d="${heap_growth:-0}" \
  'BEGIN { print (a > 5 || b > 5 || c > 5 || d > 5) ? 1 : 0 }')
[ "$over" = 0 ] || { echo "soak: something grew by more than 5 %" >&2; exit 1; }
