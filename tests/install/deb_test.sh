#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, runs /usr/bin/dateline
# and removes the package again.  Needs root; leaves an installed dateline of
# the machine's own alone.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
if [ "$(id -u)" != 0 ]; then echo "not root: Debian package test skipped"; exit 0; fi
if dpkg -s dateline >/dev/null 2>&1; then echo "dateline is installed already: Debian package test skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -s dateline >/dev/null 2>&1 && apt-get remove -y -qq dateline >/dev/null' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/dateline_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Depends Section
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
TZ=GMT0 faketime -f '2000-02-29 06:00:00' /usr/bin/dateline | cmp - <(printf 'Tue Feb 29 06:00:00 2000\r\n')
man -w dateline >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dateline >/dev/null
[ ! -e /usr/bin/dateline ] || { echo "/usr/bin/dateline left behind"; exit 1; }
echo "installed, ran and removed: ok"
