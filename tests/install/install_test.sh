#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, checks what landed where and that
# the libraries export only the project's own names, then builds three
# consumers against the installed tree: a CMake shared library and program
# (find_package, written for 1.0), a program for 1.1's explicit zones, a plain c++ build through pkg-config, and a program with
# its own app/ and platform/ headers and its own platform::exit.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../frozen.sh"
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
lib=$(cd "$prefix" && dirname "$(find . -name libcaltime.a)")
lib=${lib#./}
echo "libraries in $lib"
for f in bin/dateline share/man/man1/dateline.1.gz share/man/man3/caltime.3.gz share/doc/dateline/copyright share/doc/dateline/changelog.gz \
         "$lib"/libcaltime.a "$lib"/libcaltime_platform.a "$lib"/cmake/caltime/caltimeConfig.cmake \
         "$lib"/pkgconfig/caltime.pc \
         include/caltime/zone.h include/caltime/calendar.h include/caltime/dateline.h include/caltime/platform.h; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
# One include folder, the project's own.
[ "$(ls "$prefix/include")" = caltime ] || { echo "include/ holds: $(ls "$prefix/include")"; exit 1; }
if [ -e "$build/DATELINE.COM" ]; then
  cmp "$build/DATELINE.COM" "$prefix/share/dateline/DATELINE.COM"
fi
# Every defined global symbol lies in namespace caltime or dateline.
foreign=$(nm -C -g --defined-only "$prefix/$lib"/libcaltime*.a | awk 'NF >= 3 { $1 = ""; $2 = ""; print }' |
          grep -v -E '^ +(caltime|dateline)::' || true)
[ -z "$foreign" ] || { echo "symbols outside the project's namespaces:"; echo "$foreign"; exit 1; }

# Moved after installing: every consumer below finds it at its new place.
mv "$prefix" "$work/moved"
prefix=$work/moved

cmake -S "$src/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$work/consumer/consumer")
[ "$out" = "Tue Feb 29 00:00:00 2000" ] || { echo "CMake consumer printed: $out"; exit 1; }
echo "CMake consumer (shared library and program): $out"

# A program for 1.1 (find_package(caltime 1.1)): the manual's example.
cmake -S "$src/tests/install/zones" -B "$work/zones" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/zones" >/dev/null
out=$("$work/zones/zones")
[ "$out" = $'Wed Jul 04 09:08:07 1990\nWed Jul 04 06:08:07 1990' ] || { echo "1.1 consumer printed: $out"; exit 1; }
echo "1.1 consumer, two zones: ${out//$'\n'/ | }"

export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
[ "$(pkg-config --modversion caltime)" = 1.1.0 ]
# Installed anywhere but /usr, the file names its prefix relative to itself,
# so that it still names the tree after the move.
pc_prefix=$(pkg-config --variable=prefix caltime)
[ "$(realpath "$pc_prefix")" = "$(realpath "$prefix")" ] || { echo "caltime.pc names the prefix $pc_prefix"; exit 1; }
c++ -o "$work/plain" "$src/tests/install/pkgconfig/main.cpp" $(pkg-config --cflags --libs caltime)
out=$(TZ=EST5EDT "$work/plain")
[ "$out" = "Mon Jun 04 05:08:07 1990" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
echo "pkg-config consumer: $out"

c++ -o "$work/clash" -I "$src/tests/install/clash" "$src/tests/install/clash/main.cpp" \
    $(pkg-config --cflags --libs caltime)
out=$(TZ=GMT0 frozen '1990-07-04 09:08:07' "$work/clash")
[ "$out" = $'Wed Jul 04 09:08:07 1990\nconsumer\'s own app/dateline.h: exit 0' ] || { echo "clash consumer printed: $out"; exit 1; }
echo "consumer with its own platform::exit and app/: ok"

TZ=GMT0 frozen '1990-07-04 09:08:07' "$prefix/bin/dateline" | cmp - <(printf 'Wed Jul 04 09:08:07 1990\r\n')
echo "installed and consumed: ok"
