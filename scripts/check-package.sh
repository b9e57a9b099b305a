#!/usr/bin/env bash
# usage: check-package.sh BUILD_DIR
# The Debian package as a distribution would take it: built with CPack, then
# lintian --pedantic (an error or a warning fails; info and pedantic notes are shown),
# hardening-check on every program in it and appstreamcli on its AppStream metadata.
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack lintian hardening-check appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

rm -f "$build"/kaplo_*.deb "$build"/kaplo-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kaplo_*.deb)
packages=("$deb")
for ddeb in "$build"/kaplo-dbgsym_*.ddeb; do
  [ -e "$ddeb" ] && packages+=("$ddeb")
done
echo "check-package: ${packages[*]}"

echo "== lintian --pedantic --info"
# lintian warns when run as root; that line is about the check, not the package.
lintian --pedantic --info --fail-on error,warning "${packages[@]}" 2> >(grep -v 'running with root privileges' >&2)
echo "lintian: no error, no warning"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

# Control-flow protection is asked of the compiler, but a program only carries the IBT/SHSTK
# note when every object linked into it does, and Debian 12's C start files (crt1.o) do not.
echo "== hardening-check --nocfprotection"
for program in "$unpacked"/usr/bin/*; do
  hardening-check --nocfprotection "$program"
done

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml
