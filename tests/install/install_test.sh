#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what landed where, and
# builds and runs a consumer against it with find_package(caltime).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/dateline share/man/man1/dateline.1 lib/libcaltime.a lib/libcaltime_platform.a \
         include/caltime/zone.h include/caltime/calendar.h include/app/dateline.h \
         lib/cmake/caltime/caltimeConfig.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
if [ -e "$build/DATELINE.COM" ]; then
  cmp "$build/DATELINE.COM" "$work/prefix/share/dateline/DATELINE.COM"
fi
cmake -S "$src/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$work/consumer/consumer")
[ "$out" = "Tue Feb 29 00:00:00 2000" ] || { echo "consumer printed: $out"; exit 1; }
TZ=GMT0 faketime -f '1990-07-04 09:08:07' "$work/prefix/bin/dateline" | cmp - <(printf 'Wed Jul 04 09:08:07 1990\r\n')
echo "installed and consumed: ok"
