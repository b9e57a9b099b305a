#!/usr/bin/env bash
# PipeWire for the tests on a machine that has not installed it, without installing it: Debian's
# own packages of the PipeWire daemon, its session manager (WirePlumber), its PulseAudio server
# and its client modules, fetched by apt (checked against the signed archive's index; no root
# needed) and unpacked into a folder of their own, with the run-time libraries among their
# dependencies that the machine lacks. Installing them would not do: Debian's PipeWire sound
# packages replace or conflict with the user's PulseAudio set-up.
#
#   scripts/unpacked-pipewire.sh DIR
#
# Fetches and unpacks into DIR once (DIR/root, as it would lie under /); a later run finds it
# there and only prints, unless the archive now has other versions. Several runs at once wait
# for one another. Prints, on stdout, the shell lines that run PipeWire's programs and clients
# from DIR/root (and nothing else):
#   export PATH=DIR/root/usr/bin:$PATH  LD_LIBRARY_PATH=(its library folders)
#   export SPA_PLUGIN_DIR=...  PIPEWIRE_MODULE_DIR=...  WIREPLUMBER_MODULE_DIR=...
#   export WIREPLUMBER_DATA_DIR=...
#   KAPLO_PIPEWIRE_SHARE=DIR/root/usr/share      (the configuration PipeWire ships)
# Status 0; 3, with a line why on stderr, when the packages cannot be had here (no apt, no
# archive index, no network): the callers skip what needs PipeWire; 1 on any other fault.
set -u
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1" && dir=$(cd "$1" && pwd) || exit 1
root=$dir/root

# PipeWire's own packages, all of one version: the daemon and its tools, the modules its clients
# load too (SDL's driver among them), the SPA plugins, the session manager, the PulseAudio server.
packages=(pipewire pipewire-bin libpipewire-0.3-0 libpipewire-0.3-modules libspa-0.2-modules
  wireplumber libwireplumber-0.4-0 pipewire-pulse)

cannot() {
  echo "unpacked-pipewire: $1" >&2
  exit 3
}

# The archive's version of each package, one "name=version" a line: what DIR/root must hold.
wanted_versions() {
  local wanted
  wanted=$(apt-cache policy "${packages[@]}" 2>/dev/null | awk '
    /^[^ ]/ { sub(":$", ""); name = $0 }
    /^  Candidate: / && $2 != "(none)" { print name "=" $2 }')
  [ "$(printf '%s\n' "$wanted" | grep -c =)" = "${#packages[@]}" ] && printf '%s\n' "$wanted"
}

# The packages apt would install beside PipeWire's on this machine (the run-time libraries it
# lacks, at the versions that fit it), asked of apt without installing anything.
missing_dependencies() {
  apt-get -s -q --no-install-recommends install "${packages[@]}" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) .*/\1/p' | while read -r package; do
      case " ${packages[*]} " in *" $package "*) ;; *) echo "$package" ;; esac
    done
}

# Fetches the packages and unpacks them into a fresh DIR/root, which replaces the old one whole.
fetch_and_unpack() {
  local fetch=$dir/fetch deb
  rm -rf "$fetch" "$dir/root.new"
  mkdir -p "$fetch" "$dir/root.new"
  local extra
  extra=$(missing_dependencies)
  # shellcheck disable=SC2086  # one package name a word
  (cd "$fetch" && apt-get download -q "$@" $extra) >"$dir/fetch.log" 2>&1 ||
    { rm -rf "$fetch" "$dir/root.new"; cannot "apt-get download failed (no network or no archive here?): $(grep '^E:' "$dir/fetch.log" | head -n 1)"; }
  for deb in "$fetch"/*.deb; do
    dpkg-deb -x "$deb" "$dir/root.new" || { rm -rf "$fetch" "$dir/root.new"; echo "unpacked-pipewire: cannot unpack $deb" >&2; exit 1; }
  done
  rm -rf "$fetch" "$root"
  mv "$dir/root.new" "$root"
}

# The folder under DIR/root that holds a file of that name, or nothing.
folder_of() {
  local found
  found=$(find "$root" -name "$1" -print -quit 2>/dev/null)
  [ -n "$found" ] && dirname "$found"
}

print_environment() {
  local libraries="" folder spa modules wireplumber
  for folder in "$root"/usr/lib/*-linux-gnu "$root"/lib/*-linux-gnu; do
    [ -d "$folder" ] && libraries=$libraries${libraries:+:}$folder
  done
  if ! spa=$(folder_of libspa-support.so) || ! modules=$(folder_of libpipewire-module-protocol-native.so) ||
    ! wireplumber=$(folder_of libwireplumber-module-lua-scripting.so); then
    echo "unpacked-pipewire: $root lacks PipeWire's plugins or modules" >&2
    exit 1
  fi
  printf 'export PATH=%q\n' "$root/usr/bin:$PATH"
  printf 'export LD_LIBRARY_PATH=%q\n' "$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  printf 'export SPA_PLUGIN_DIR=%q\n' "$(dirname "$spa")"
  printf 'export PIPEWIRE_MODULE_DIR=%q\n' "$modules"
  printf 'export WIREPLUMBER_MODULE_DIR=%q\n' "$wireplumber"
  printf 'export WIREPLUMBER_DATA_DIR=%q\n' "$root/usr/share/wireplumber"
  printf 'KAPLO_PIPEWIRE_SHARE=%q\n' "$root/usr/share"
}

for tool in apt-get apt-cache dpkg-deb; do
  command -v "$tool" >/dev/null || cannot "$tool is missing: PipeWire cannot be fetched here"
done
command -v flock >/dev/null || cannot "flock is missing"
exec 9>"$dir/lock"
flock 9 || exit 1
wanted=$(wanted_versions) ||
  cannot "the archive's index names no version of ${packages[*]} (apt-get update has not run?)"
if [ ! -d "$root" ] || [ "$(cat "$dir/versions" 2>/dev/null)" != "$wanted" ]; then
  # shellcheck disable=SC2046  # one name=version a word
  fetch_and_unpack $(printf '%s\n' "$wanted")
  printf '%s\n' "$wanted" >"$dir/versions"
fi
print_environment
