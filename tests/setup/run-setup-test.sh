#!/usr/bin/env bash
# The set-up on a machine that has nothing yet: scripts/install-deps.sh run as root inside a clean
# Debian 12 tree that debootstrap makes in a folder (chroot), tier by tier.
#
#   tests/setup/run-setup-test.sh [DIR]     (as root; needs the Debian mirror; takes minutes)
#
# The trees stay in DIR (default: a new folder under /var/tmp) when a check fails, and are removed
# when every check passed. KAPLO_DEBIAN_MIRROR names another mirror (default deb.debian.org).
#
#   clean tree, build tier: every package of the tier installed and nothing of the test tier; CMake
#                configures the source with it; run again, it installs nothing and says nothing;
#                make run builds the source (a copy of its tracked files) and plays, headless
#   clean tree, test tier: the tier's packages (PulseAudio's server, as there is no PipeWire);
#                make test passes
#   clean tree, cluster tier: Slurm and munge, with a policy-rc.d of the machine's that is put back
#   every tier: no service enabled that was not (no new link under etc/systemd/*/*.wants or
#                etc/rc?.d), none running, no policy-rc.d of its own left behind
#   PipeWire tree (pipewire-alsa installed, as a PipeWire desktop has it): the test tier keeps it and
#                installs PipeWire's PulseAudio server; asked for PulseAudio's server instead, the
#                tier is refused with a line and nothing is installed
#   both trees:  the tests' private sound server (PulseAudio's, PipeWire's) starts, answers, stops;
#                in the PipeWire tree the sound server's tests pass through it
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mirror=${KAPLO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "setup test: run it as root (debootstrap and chroot)" >&2; exit 2; }
for tool in chroot mount umount findmnt; do
  command -v "$tool" >/dev/null || { echo "setup test: $tool is missing" >&2; exit 2; }
done
if ! command -v debootstrap >/dev/null; then
  echo "setup test: installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

work=$(realpath -m "${1:-$(mktemp -d /var/tmp/kaplo-setup-test.XXXXXX)}")
mkdir -p "$work"
clean=$work/clean
pipewire=$work/pipewire
passed=0
failures=0
started=$SECONDS

unmount_trees() {
  local mounted
  mounted=$(findmnt -rn -o TARGET | awk -v w="$work/" 'index($0, w) == 1' | sort -r)
  [ -z "$mounted" ] || printf '%s\n' "$mounted" | xargs -r -n 1 umount -l
}

finish() {
  unmount_trees
  if [ "$passed" = 1 ] && [ -z "$(findmnt -rn -o TARGET | awk -v w="$work/" 'index($0, w) == 1')" ]; then
    rm -rf "$work"
  else
    echo "setup test: the trees stay in $work" >&2
  fi
}
trap finish EXIT

check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

in_tree() {
  local tree=$1
  shift
  chroot "$tree" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb "$@"
}

installed_packages() {
  in_tree "$1" dpkg-query -W -f='${Status} ${Package}\n' | awk '$3 == "installed" { print $4 }' | sort
}

enabled_links() {
  (cd "$1" && find etc/systemd \( -path '*.wants/*' -o -path '*.requires/*' \) 2>/dev/null
   cd "$1" && find etc/rc0.d etc/rc1.d etc/rc2.d etc/rc3.d etc/rc4.d etc/rc5.d etc/rc6.d etc/rcS.d -name 'S*' 2>/dev/null) | sort
}

# The processes whose root is the tree (a service that was started).
processes_in() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
  return 0
}

make_tree() {
  local tree=$1 t=$SECONDS
  echo "setup test: debootstrap bookworm into $tree ($mirror)"
  debootstrap bookworm "$tree" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; echo "setup test: debootstrap failed (is $mirror reachable?)" >&2; exit 1; }
  echo "setup test: the tree made in $((SECONDS - t)) s"
}

mount_tree() {
  mount -t proc proc "$1/proc"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
  # A shared-memory folder of the tree's own, open to every user as on any machine: the bind of
  # /dev does not bring the machine's /dev/shm mount, and the compositor, which runs as nobody,
  # and its screenshots share their pictures through it.
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$1/dev/shm"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  mkdir -p "$1/kaplo"
  cp -r "$source_dir/scripts" "$1/kaplo/"
}

# Runs one tier's set-up in a tree and checks what it did. Prints its output.
run_tier() {
  local tree=$1 tier=$2 t=$SECONDS status=0
  enabled_links "$tree" >"$work/links.before"
  installed_packages "$tree" >"$work/packages.before"
  cat "$tree/usr/sbin/policy-rc.d" >"$work/policy.before" 2>/dev/null || echo "(none)" >"$work/policy.before"
  in_tree "$tree" /kaplo/scripts/install-deps.sh "$tier" >"$work/out" 2>&1 || status=$?
  sed 's/^/    | /' "$work/out"
  installed_packages "$tree" >"$work/packages.after"
  echo "  the $tier tier: status $status in $((SECONDS - t)) s, $(comm -13 "$work/packages.before" "$work/packages.after" | wc -l) packages installed"
  check "the $tier tier's set-up ends with status 0" test "$status" = 0
  check "it says the tier and the packages before installing" grep -q "^install-deps: the $tier tier installs: " "$work/out"
  check "it removes nothing" test -z "$(comm -23 "$work/packages.before" "$work/packages.after")"
  check "no service enabled that was not: $(comm -13 "$work/links.before" <(enabled_links "$tree") | tr '\n' ' ')" \
    test -z "$(comm -13 "$work/links.before" <(enabled_links "$tree"))"
  check "no service running: $(processes_in "$tree" | tr '\n' ';')" test -z "$(processes_in "$tree")"
  check "the policy-rc.d is as it was" cmp -s "$work/policy.before" \
    <(cat "$tree/usr/sbin/policy-rc.d" 2>/dev/null || echo "(none)")
}

every_package_installed() {
  local tree=$1 tier=$2 missing
  missing=$(comm -23 <(in_tree "$tree" /kaplo/scripts/install-deps.sh --list "$tier" | sort -u) <(installed_packages "$tree"))
  [ -z "$missing" ] || echo "    not installed: $missing" >&2
  [ -z "$missing" ]
}

none_installed() {
  local tree=$1 p found=""
  shift
  for p in "$@"; do
    grep -qx "$p" <(installed_packages "$tree") && found="$found $p"
  done
  [ -z "$found" ] || echo "    installed:$found" >&2
  [ -z "$found" ]
}

# The tests' private sound server starts in the tree (the kind asked), answers a client through its
# socket, and leaves no process behind once stopped.
private_sound_answers() {
  local tree=$1 kind=$2
  in_tree "$tree" timeout 120 bash -c '
    out=$(mktemp)
    /kaplo/scripts/private-sound.sh >"$out" 2>&1 &
    script=$!
    for _ in $(seq 1 600); do grep -q "^KAPLO_SERVER_PID=" "$out" && break; kill -0 $script 2>/dev/null || break; sleep 0.1; done
    grep -qx "KAPLO_SOUND_SERVER='"$kind"'" "$out" || { cat "$out"; kill $script; exit 1; }
    eval "$(grep "^export " "$out")"
    pactl info | grep -q "^Server Name" || { echo "no answer through $PULSE_SERVER"; kill $script; exit 1; }
    kill $script
    wait $script
    rm -f "$out"' >"$work/sound.log" 2>&1 || { sed 's/^/    | /' "$work/sound.log" >&2; return 1; }
  [ -z "$(processes_in "$tree")" ] || { echo "    left running: $(processes_in "$tree")" >&2; return 1; }
}

# A make target of the source in the tree, as a user runs it (JOBS=4 on a shared machine); its
# output goes to make-TARGET.log, its last lines are shown when it fails.
make_in_tree() {
  local tree=$1 target=$2 t=$SECONDS status=0
  shift 2
  in_tree "$tree" make -C /kaplo/source "$target" JOBS="${SETUP_JOBS:-4}" "$@" >"$work/make-$target.log" 2>&1 || status=$?
  echo "    make $target: status $status in $((SECONDS - t)) s"
  [ "$status" = 0 ] || { tail -n 30 "$work/make-$target.log" | sed 's/^/    | /' >&2; return 1; }
}

# The sound server's tests of the built source in the tree, through the tree's private server.
sound_tests_pass() {
  local tree=$1 status=0
  in_tree "$tree" bash -c 'cd /kaplo/source/build && ctest -j 4 --timeout 900 --output-on-failure \
    -R "SoundServerLoss|Faults.TheShowGoesOn|ServerScriptStop"' >"$work/sound-tests.log" 2>&1 || status=$?
  grep -E 'tests passed|Passed|Failed' "$work/sound-tests.log" | sed 's/^/    | /'
  [ "$status" = 0 ]
}

configures() {
  local tree=$1
  mkdir -p "$tree/kaplo/source"
  (cd "$source_dir" && git ls-files -z | xargs -0 tar -cf - 2>/dev/null) | tar -xf - -C "$tree/kaplo/source"
  in_tree "$tree" cmake -S /kaplo/source -B /kaplo/build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/cmake.log" 2>&1 ||
    { tail -n 20 "$work/cmake.log" >&2; return 1; }
}

make_tree "$clean"
mount_tree "$clean"

echo "setup test: clean tree, build tier"
run_tier "$clean" build
check "every package of the build tier is installed" every_package_installed "$clean" build
check "nothing of the test or cluster tier" none_installed "$clean" xvfb xdotool ffmpeg clang lintian pulseaudio pipewire slurmd munge
check "CMake configures the source with the build tier alone" configures "$clean"
again=$(in_tree "$clean" /kaplo/scripts/install-deps.sh build 2>&1) || again="status $?: $again"
check "run again, it installs nothing and says nothing" test -z "$again"
installed_packages "$clean" >"$work/packages.before"
check "make run builds and plays (headless here) with the build tier alone" \
  make_in_tree "$clean" run ARGS="--headless --resolution 64x48 --steps 25"
check "make run installs nothing more" cmp -s "$work/packages.before" <(installed_packages "$clean")

echo "setup test: a copy of it, with PipeWire's ALSA package as a PipeWire desktop has it"
unmount_trees
cp -a "$clean" "$pipewire"
mount_tree "$clean"
mount_tree "$pipewire"
in_tree "$pipewire" apt-get install -y -qq --no-install-recommends pipewire-alsa >"$work/pipewire-alsa.log" 2>&1 || true
check "pipewire-alsa is installed in the PipeWire tree" grep -qx pipewire-alsa <(installed_packages "$pipewire")

echo "setup test: clean tree, test tier"
run_tier "$clean" test
check "every package of the test tier is installed" every_package_installed "$clean" test
check "the private sound server is PulseAudio's (no PipeWire here)" grep -qx pulseaudio <(installed_packages "$clean")
check "nothing of the cluster tier" none_installed "$clean" slurmd slurmctld munge
check "the private sound server (PulseAudio's) starts, answers and stops" private_sound_answers "$clean" pulseaudio
check "make test passes" make_in_tree "$clean" test

echo "setup test: clean tree, cluster tier, under a policy-rc.d of the machine's own"
printf '#!/bin/sh\n# the machine'"'"'s own\nexit 0\n' >"$clean/usr/sbin/policy-rc.d"
chmod 755 "$clean/usr/sbin/policy-rc.d"
cp "$clean/usr/sbin/policy-rc.d" "$work/policy.own"
run_tier "$clean" cluster
check "every package of the cluster tier is installed" every_package_installed "$clean" cluster
check "the machine's policy-rc.d is put back as it was" cmp -s "$work/policy.own" "$clean/usr/sbin/policy-rc.d"
rm -f "$clean/usr/sbin/policy-rc.d"

echo "setup test: PipeWire tree, asked for PulseAudio's server: refused"
installed_packages "$pipewire" >"$work/pw.before"
status=0
in_tree "$pipewire" KAPLO_SOUND_SERVER=pulseaudio /kaplo/scripts/install-deps.sh test >"$work/out" 2>&1 || status=$?
sed 's/^/    | /' "$work/out"
check "refused with status 1" test "$status" = 1
check "with a line naming what it would remove" grep -q "would remove .*pipewire-alsa.*; nothing installed" "$work/out"
check "nothing installed" cmp -s "$work/pw.before" <(installed_packages "$pipewire")

echo "setup test: PipeWire tree, test tier"
check "it takes the machine for a PipeWire one" test "$(in_tree "$pipewire" /kaplo/scripts/sound-server-kind.sh)" = pipewire
run_tier "$pipewire" test
check "every package of the test tier is installed" every_package_installed "$pipewire" test
check "pipewire-alsa stays installed" grep -qx pipewire-alsa <(installed_packages "$pipewire")
check "PipeWire's PulseAudio server, not PulseAudio's" none_installed "$pipewire" pulseaudio
check "the private sound server (PipeWire's) starts, answers and stops" private_sound_answers "$pipewire" pipewire
check "the sound server's tests pass through PipeWire's PulseAudio server" sound_tests_pass "$pipewire"

echo "setup test: $failures failed checks, $((SECONDS - started)) s in all"
[ "$failures" = 0 ] || exit 1
passed=1
