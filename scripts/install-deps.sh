#!/usr/bin/env bash
# Installs every Debian package kaplo needs to build, test and play.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libjpeg62-turbo-dev libpng-dev libmpg123-dev libmp3lame-dev
  libimgui-dev libstb-dev libfreetype-dev fonts-dejavu-core
  libaubio-dev libassimp-dev  # the music's analysis; kaplo-import's 3D formats
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils ffmpeg
  fluidsynth fluid-soundfont-gm  # the analysis tests render MIDI songs to sound
  xfonts-base  # the X core fonts SDL draws its message boxes with
  libpulse-dev pulseaudio pulseaudio-utils
  slurmctld slurmd slurm-client munge  # the one-machine cluster of make test-slurm
  clang libclang-rt-14-dev
  lintian devscripts appstream man-db  # make test-package: the package's checks, and its man pages read back
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages (${missing[*]}) and no sudo; run this script as root" >&2
    exit 1
  fi
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
