#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds both Debian packages, shows what each holds, and fails on any
# lintian error or warning (info and pedantic tags are shown).  As root it
# then installs both with apt-get, runs /usr/bin/dateline, builds against
# the installed library through pkg-config, and removes them again; it
# leaves installed packages of the machine's own alone.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../frozen.sh"
build=$1 src=$2
packages=(dateline libcaltime-dev)
work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [ -n "${installed:-}" ]; then apt-get remove -y -qq "${packages[@]}" >/dev/null; fi
}
trap cleanup EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$work/${p}_"*.deb)
  debs+=("$deb")
  echo "== $(basename "$deb"), $(stat -c %s "$deb") bytes"
  dpkg-deb -f "$deb" Package Version Section Depends
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
  echo "-- lintian -EvIL +pedantic"
  status=0
  report=$(lintian -EvIL +pedantic --fail-on error,warning --color never "$deb" 2>&1) || status=$?
  grep -v 'running with root privileges' <<<"$report" || echo "(no tags)"
  [ "$status" = 0 ] || { echo "lintian failed on $(basename "$deb")"; exit 1; }
done

if [ "$(id -u)" != 0 ]; then echo "not root: install test of the packages skipped"; exit 0; fi
for p in "${packages[@]}"; do
  if dpkg -s "$p" >/dev/null 2>&1; then echo "$p is installed already: install test of the packages skipped"; exit 0; fi
done
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null
TZ=GMT0 frozen '2000-02-29 06:00:00' /usr/bin/dateline | cmp - <(printf 'Tue Feb 29 06:00:00 2000\r\n')
man -w dateline >/dev/null
man -w 3 caltime >/dev/null
c++ -o "$work/plain" "$src/tests/install/pkgconfig/main.cpp" $(pkg-config --cflags --libs caltime)
[ "$(TZ=EST5EDT "$work/plain")" = "Mon Jun 04 05:08:07 1990" ]
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >/dev/null
installed=
for f in /usr/bin/dateline /usr/include/caltime; do
  [ ! -e "$f" ] || { echo "$f left behind"; exit 1; }
done
echo "installed, ran, built against and removed: ok"
