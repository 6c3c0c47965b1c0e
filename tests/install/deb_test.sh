#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds both Debian packages, shows what each holds, and fails on any
# lintian error or warning (info and pedantic tags are shown).  Checks the
# fields that name the home page (HOMEPAGE, the configured one; none when
# empty) and, in the -dev package unpacked, that pkg-config gives the flags
# of a library in /usr and no more; then that a home page set when
# configuring reaches every such field.  As root it then installs both with
# apt-get, runs /usr/bin/dateline, builds against the installed library
# through pkg-config, and removes them again; it leaves installed packages of
# the machine's own alone.  Where it cannot install (not root, or those
# packages installed already), it exits 77: skipped, not passed.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR HOMEPAGE
set -euo pipefail
. "$(dirname "$0")/../frozen.sh"
build=$1 src=$2 homepage=$3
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
  dpkg-deb -x "$deb" "$work/$p"
  [ "$(dpkg-deb -f "$deb" Homepage)" = "$homepage" ] || { echo "$p: Homepage is not '$homepage'"; exit 1; }
  source=$(sed -n 's/^Source: //p' "$work/$p/usr/share/doc/$p/copyright")
  [ "$source" = "$homepage" ] || { echo "$p: copyright Source '$source', not '$homepage'"; exit 1; }
done

# caltime.pc in the package names /usr itself, so pkg-config leaves out
# /usr/include and the system library folder.
pc=$(find "$work/libcaltime-dev" -name caltime.pc)
grep -x 'prefix=/usr' "$pc" || { echo "caltime.pc:"; cat "$pc"; exit 1; }
flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs caltime | sed 's/ *$//')
[ "$flags" = "-lcaltime -lcaltime_platform" ] || { echo "pkg-config flags of the package: '$flags'"; exit 1; }
echo "pkg-config flags of the package: $flags"
url=$(sed -n 's/^URL: //p' "$pc")
[ "$url" = "$homepage" ] || { echo "caltime.pc URL '$url', not '$homepage'"; exit 1; }

# A home page given when configuring reaches the Debian packages, their
# copyright file, caltime.pc and the LSM file (configured only, not built).
set_page=https://dateline.test/home
cmake -S "$src" -B "$work/with-page" -DDATELINE_TESTS=OFF -DDATELINE_HOMEPAGE=$set_page >/dev/null
grep -q -F "set(CPACK_PACKAGE_HOMEPAGE_URL \"$set_page\")" "$work/with-page/CPackConfig.cmake"
grep -q -x -F "Source: $set_page" "$work/with-page/doc/copyright"
grep -q -x -F "URL: $set_page" "$work/with-page/pkgconfig/caltime.pc.in"
if [ -e "$work/with-page/freedos-config/DATELINE.LSM" ]; then
  grep -q -x -F "Primary-site:   $set_page"$'\r' "$work/with-page/freedos-config/DATELINE.LSM"
fi
echo "home page: '${homepage}' as configured here; $set_page when set"

if [ "$(id -u)" != 0 ]; then echo "not root: install test of the packages skipped"; exit 77; fi
for p in "${packages[@]}"; do
  if dpkg -s "$p" >/dev/null 2>&1; then echo "$p is installed already: install test of the packages skipped"; exit 77; fi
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
