#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the instructions of one whole run of the reference program (the
# least a host version must do), of dateline and of GNU date, with
# callgrind, which counts the same for the same binary and input whatever
# else the machine is doing.  Prints the three counts and the ratios.
# Usage: bench/process.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/dateline" ] || { cmake -S . -B "$build" >/dev/null && cmake --build "$build" --target dateline >/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/reference" bench/reference.c

# One run under callgrind, with the same small environment for each.
count() {
  env -i TZ=EST5EDT PATH=/usr/bin:/bin valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" \
    >/dev/null 2>"$work/log"
  sed -n 's/^summary: //p' "$work/cg.out"
}
ref=$(count "$work/reference")
ours=$(count "$build/dateline")
gnu=$(count date)
printf '%-34s %12s %8s\n' "one run" "instructions" "ratio"
printf '%-34s %12d %8s\n' "reference (localtime_r + write)" "$ref" "1.000"
printf '%-34s %12d %8.3f\n' "dateline" "$ours" "$(echo "$ours / $ref" | bc -l)"
printf '%-34s %12d %8.3f\n' "GNU date" "$gnu" "$(echo "$gnu / $ref" | bc -l)"
printf 'dateline / GNU date: %.3f\n' "$(echo "$ours / $gnu" | bc -l)"
