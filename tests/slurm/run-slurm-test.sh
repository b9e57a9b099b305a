#!/usr/bin/env bash
# The export plan end to end on a real Slurm of one machine (scripts/slurm-local.sh): the plan of
# a short, small export is submitted as it is written (a job array of segments and a join that
# waits for it with afterok), and the video the cluster joins must decode to the same frames and
# sound as the same segmented export made on this machine, with the frame count of an export in
# one piece.
#
#   tests/slurm/run-slurm-test.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:-build}")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
kaplo=$build/bin/kaplo
data=$build/production
limit=${SLURM_TEST_LIMIT:-900}  # seconds the cluster gets for the whole job

work=$(mktemp -d /tmp/kaplo-slurm-test.XXXXXX)
chmod 755 "$work"  # munged wants the folders above its socket open to all
cluster=$work/cluster
passed=0

finish() {
  "$source_dir/scripts/slurm-local.sh" stop "$cluster" || true
  if [ "$passed" -eq 1 ]; then
    rm -rf "$work"
  else
    echo "slurm test: the cluster's and the job's logs stay in $work" >&2
  fi
}
trap finish EXIT

fail() {
  echo "slurm test FAILED: $*" >&2
  for log in "$work"/plan/logs/*.out "$cluster"/log/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; } >&2
  done
  exit 1
}

[ -x "$kaplo" ] || fail "no $kaplo; build first"
[ -d "$data/escena" ] || fail "no production in $data; build first"

eval "$("$source_dir/scripts/slurm-local.sh" start "$cluster")"
export SLURM_CONF

mkdir -p "$work/out"
options=(--data "$data" --resolution 160x120 --start 20 --steps 600 --fps 50)
"$kaplo" "${options[@]}" --export "$work/out/cluster.mp4" --segments 3 --export-plan "$work/plan"

submitted=$(sh "$work/plan/submit-slurm.sh")
echo "slurm test: $submitted"
join=$(echo "$submitted" | sed -n 's/.*join: job \([0-9]*\).*/\1/p')
[ -n "$join" ] || fail "no join job in: $submitted"

# Wait for the join to end: its state as the controller reports it, at most once a second.
state=""
for _ in $(seq 1 "$limit"); do
  state=$(scontrol show job "$join" -o 2>/dev/null | grep -o 'JobState=[A-Z_]*' | cut -d= -f2 || true)
  case $state in
    COMPLETED) break ;;
    FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|PREEMPTED|BOOT_FAIL|DEADLINE) fail "the join ended $state" ;;
  esac
  sleep 1
done
[ "$state" = COMPLETED ] || fail "the join did not end within $limit s (state '$state')"
[ -f "$work/out/cluster.mp4" ] || fail "the join completed but there is no video"
[ ! -e "$work/out/cluster.mp4.parts" ] || fail "the job folder was left behind"

"$kaplo" "${options[@]}" --export "$work/out/local.mp4" --segments 3 --jobs 2 2>/dev/null
"$kaplo" "${options[@]}" --export "$work/out/whole.mp4" 2>/dev/null

frames() { ffmpeg -v error -nostdin -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
sound() { ffmpeg -v error -nostdin -i "$1" -map 0:a -f md5 -; }
cmp -s <(frames "$work/out/cluster.mp4") <(frames "$work/out/local.mp4") || fail "the frames differ from a local export"
[ "$(sound "$work/out/cluster.mp4")" = "$(sound "$work/out/whole.mp4")" ] || fail "the sound differs"
count=$(frames "$work/out/cluster.mp4" | wc -l)
[ "$count" -eq "$(frames "$work/out/whole.mp4" | wc -l)" ] || fail "$count frames, not those of an export in one piece"
[ "$count" -eq 200 ] || fail "$count frames, not 200"
passed=1
echo "slurm test passed: $count frames joined by the cluster, equal to a local export"
