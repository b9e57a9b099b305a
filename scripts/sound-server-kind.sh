#!/usr/bin/env bash
# Which sound server the tests start privately on this machine, printed as one word:
#   pipewire     PipeWire is the machine's sound: pipewire-pulse or pipewire-alsa is installed, or
#                a pipewire process runs (one of the private servers of scripts/private-sound.sh
#                does not count); the tests then use PipeWire's own PulseAudio server, as
#                Debian's pipewire-alsa conflicts with the pulseaudio package
#   pulseaudio   otherwise
# KAPLO_SOUND_SERVER=pipewire|pulseaudio chooses instead (the tests run through either).
set -u

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# A pipewire process that is not a private server of ours (they carry KAPLO_PRIVATE_SOUND_SERVER
# in their environment; another user's environment cannot be read, so theirs always counts).
pipewire_runs() {
  local comm name pid
  for comm in /proc/[0-9]*/comm; do
    { read -r name <"$comm"; } 2>/dev/null || continue
    [ "$name" = pipewire ] || continue
    pid=${comm#/proc/}
    pid=${pid%/comm}
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx 'KAPLO_PRIVATE_SOUND_SERVER=1' || return 0
  done
  return 1
}

case ${KAPLO_SOUND_SERVER:-} in
  pipewire | pulseaudio) echo "$KAPLO_SOUND_SERVER"; exit 0 ;;
  "") ;;
  *) echo "sound-server-kind: KAPLO_SOUND_SERVER is \"$KAPLO_SOUND_SERVER\"; pipewire or pulseaudio" >&2; exit 2 ;;
esac
if installed pipewire-pulse || installed pipewire-alsa || pipewire_runs; then
  echo pipewire
else
  echo pulseaudio
fi
