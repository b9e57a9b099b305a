#!/usr/bin/env bash
# Installs the Debian packages of one tier of kaplo's set-up, each tier holding the one before:
#
#   scripts/install-deps.sh [build|test|cluster]     (default build)
#   scripts/install-deps.sh --list build|test|cluster
#
#   build     what building and playing need: compilers, cmake, the -dev libraries, the run-time
#             libraries, fonts, the libdecor plugin (make build, make run)
#   test      + what the tests need: Xvfb, xdotool, sway and XWayland, ffmpeg, FluidSynth, clang,
#             the private sound server, the package checks (make test, make test-package, make lint)
#   cluster   + Slurm and munge (make test-slurm)
#
# It says what it will install before doing it, and returns at once when everything is there.
# It never removes or replaces an installed package: apt's simulation of the install comes
# first, and a set that would remove anything is refused with a line, nothing installed. It never
# leaves a service enabled or running that it did not find: the packages' services are not
# started during the install (/usr/sbin/policy-rc.d answers 101, whatever was there is put back
# after) and every service the install enabled is disabled again. --list prints a tier's
# packages, one a line, and installs nothing.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)

BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libjpeg62-turbo-dev libpng-dev libmpg123-dev libmp3lame-dev libpulse-dev
  libimgui-dev libstb-dev libfreetype-dev fonts-dejavu-core
  libaubio-dev libassimp-dev  # the music's analysis; kaplo-import's 3D formats
  libwayland-dev  # kaplo asks the Wayland connection why SDL quit, and whether it has a seat
  libgtest-dev libgmock-dev libbenchmark-dev  # the build makes the test and benchmark programs too
  xfonts-base  # the X core fonts SDL draws its message boxes with
  libdecor-0-plugin-1-cairo  # title bar and close button on Wayland compositors that leave them to the window
)
TEST_PACKAGES=(
  xvfb xauth xdotool x11-utils x11-xkb-utils ffmpeg
  sway grim weston  # a private headless Wayland compositor, its screenshots, one without a seat
  xwayland x11-xserver-utils  # the compositor's X server, and xhost to let the tests in
  fluidsynth fluid-soundfont-gm  # the analysis tests render MIDI songs to sound
  clang libclang-rt-14-dev  # make lint; make fuzz
  lintian devscripts appstream man-db  # make test-package: the package's checks, and its man pages read back
  pulseaudio-utils  # pacat and pactl, the sound tests' clients of either server
)
# The private sound server (scripts/private-sound.sh): PipeWire's PulseAudio server where PipeWire
# is the machine's sound (the pulseaudio package would remove pipewire-alsa), PulseAudio's otherwise.
PIPEWIRE_SOUND_PACKAGES=(pipewire pipewire-pulse wireplumber)
PULSEAUDIO_SOUND_PACKAGES=(pulseaudio)
CLUSTER_PACKAGES=(slurmctld slurmd slurm-client munge)  # the one-machine cluster of scripts/slurm-local.sh
# Not in every distribution's lists; skipped with a line where apt does not know it.
OPTIONAL_PACKAGES=(libdecor-0-plugin-1-cairo)

usage() {
  echo "usage: $0 [build|test|cluster] | --list build|test|cluster" >&2
  exit 2
}

# The packages of a tier and of every tier below it.
tier_packages() {
  local sound
  printf '%s\n' "${BUILD_PACKAGES[@]}"
  [ "$1" = build ] && return
  printf '%s\n' "${TEST_PACKAGES[@]}"
  sound=$("$here/sound-server-kind.sh")
  if [ "$sound" = pipewire ]; then printf '%s\n' "${PIPEWIRE_SOUND_PACKAGES[@]}"; else printf '%s\n' "${PULSEAUDIO_SOUND_PACKAGES[@]}"; fi
  [ "$1" = test ] && return
  printf '%s\n' "${CLUSTER_PACKAGES[@]}"
}

is_optional() {
  local p
  for p in "${OPTIONAL_PACKAGES[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Every link that enables a unit or a System V script at boot or login.
enabled_links() {
  {
    find /etc/systemd/system /etc/systemd/user \( -path '*.wants/*' -o -path '*.requires/*' \) 2>/dev/null
    find /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d -name 'S*' 2>/dev/null
  } | sort
}

policy=/usr/sbin/policy-rc.d
policy_saved=""
policy_written=0
restore_policy() {
  [ "$policy_written" = 1 ] || return 0
  $SUDO rm -f "$policy"
  [ -z "$policy_saved" ] || $SUDO mv "$policy_saved" "$policy"
  policy_written=0
}

# Starting a service is refused while the packages install (invoke-rc.d and deb-systemd-invoke ask
# policy-rc.d first); a policy that was there is kept aside and put back.
forbid_service_starts() {
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    policy_saved=$(mktemp -u "$policy.kaplo-saved.XXXXXX")
    $SUDO mv "$policy" "$policy_saved"
  fi
  policy_written=1
  printf '#!/bin/sh\n# Written by kaplo'"'"'s scripts/install-deps.sh for the length of an install: start no service.\nexit 101\n' |
    $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
}

# Disables every unit or script the install enabled (systemctl where there is one, and the links
# themselves for what is left) and names them.
disable_new_services() {
  local before=$1 link unit name left=()
  local -a disabled=()
  while IFS= read -r link; do
    [ -n "$link" ] || continue
    unit=$(basename "$link")
    case $link in
      /etc/systemd/system/*)
        command -v systemctl >/dev/null && $SUDO systemctl --quiet disable "$unit" >/dev/null 2>&1 || true ;;
      /etc/systemd/user/*)
        command -v systemctl >/dev/null && $SUDO systemctl --quiet --global disable "$unit" >/dev/null 2>&1 || true ;;
      /etc/rc*)
        name=${unit#S[0-9][0-9]}
        command -v update-rc.d >/dev/null && $SUDO update-rc.d "$name" disable >/dev/null 2>&1 || true ;;
    esac
    disabled+=("$unit")
  done < <(comm -13 "$before" <(enabled_links))
  # What systemctl or update-rc.d did not take away (no systemd here, or a link of another kind).
  while IFS= read -r link; do
    [ -n "$link" ] && left+=("$link")
  done < <(comm -13 "$before" <(enabled_links))
  [ ${#left[@]} -eq 0 ] || $SUDO rm -f "${left[@]}"
  [ ${#disabled[@]} -eq 0 ] ||
    echo "install-deps: left disabled, as they were not enabled before: $(printf '%s\n' "${disabled[@]}" | sort -u | paste -sd ' ')"
}

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
  [ $# -eq 1 ] || usage
fi
tier=${1:-build}
[ $# -le 1 ] || usage
case $tier in build | test | cluster) ;; *) usage ;; esac
mapfile -t packages < <(tier_packages "$tier")
if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# The missing packages, less an optional one apt's lists do not hold (named once in a line);
# asked of the lists only once they are there, so a fresh machine updates them first.
missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
drop_unknown_optional() {
  local pkg kept=()
  for pkg in "${missing[@]}"; do
    if is_optional "$pkg" && ! apt-cache show "$pkg" >/dev/null 2>&1; then
      echo "install-deps: $pkg is not in this machine's package lists; left out"
    else
      kept+=("$pkg")
    fi
  done
  missing=("${kept[@]}")
}
lists_present() {
  apt-cache show build-essential >/dev/null 2>&1
}
if [ ${#missing[@]} -gt 0 ] && lists_present; then drop_unknown_optional; fi
[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: the $tier tier needs ${missing[*]}, and there is no sudo; run this script as root" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

echo "install-deps: the $tier tier installs: ${missing[*]}"
$SUDO apt-get update -qq
drop_unknown_optional
[ ${#missing[@]} -gt 0 ] || exit 0
wanted=("${missing[@]}")

# apt's own plan first: nothing the machine has may go.
if ! plan=$(apt-get -s install --no-install-recommends "${wanted[@]}" 2>&1); then
  echo "install-deps: apt cannot install the $tier tier here; nothing installed:" >&2
  printf '%s\n' "$plan" | grep -E '^(E:| )' >&2 || printf '%s\n' "$plan" >&2
  exit 1
fi
removed=$(printf '%s\n' "$plan" | awk '$1 == "Remv" { print $2 }' | tr '\n' ' ')
if [ -n "$removed" ]; then
  echo "install-deps: installing the $tier tier would remove ${removed% }; nothing installed" >&2
  exit 1
fi
extra=$(printf '%s\n' "$plan" | awk '$1 == "Inst"' | wc -l)
echo "install-deps: $extra packages with what they depend on; apt's plan removes none"

before=$(mktemp)
trap 'restore_policy; rm -f "$before"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
enabled_links >"$before"
forbid_service_starts
$SUDO apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
restore_policy
disable_new_services "$before"
