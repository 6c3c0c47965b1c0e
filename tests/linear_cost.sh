#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What tzset costs grows with the length of TZ and no faster: the
# instructions of tzset alone, counted by callgrind (the same count for the
# same program and input whatever else the machine does), for values of N,
# 2N and 4N bytes a part.  Each doubling must add twice what the one before
# added, within 1%; a cost that grew with the square would add four times.
# Prints the counts.  Exits 77 (skipped) without valgrind.
# Usage: linear_cost.sh TZSET_COST [N]
set -euo pipefail
program=$1 n=${2:-1048576}
command -v valgrind >/dev/null || { echo "valgrind not found: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Counted without its debug data, which valgrind need not read (it names
# functions from the symbol table) and cannot always (clang 14's DWARF 5).
objcopy --strip-debug "$program" "$work/tzset_cost"
count() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='caltime::tzset()' \
    --callgrind-out-file="$work/cg.out" "$work/tzset_cost" "$1" >/dev/null 2>"$work/log" ||
    { cat "$work/log"; echo "tzset_cost $1 failed under valgrind (status 1 from the program: TZ not read whole)"; exit 1; }
  sed -n 's/^summary: //p' "$work/cg.out"
}
a=$(count "$n")
b=$(count $((2 * n)))
c=$(count $((4 * n)))
echo "tzset of about 2N bytes, N = $n, 2N, 4N: $a, $b, $c instructions"
first=$((b - a)) second=$((c - b))
[ "$first" -gt 0 ] || { echo "no growth at all: the count is not of tzset"; exit 1; }
echo "added by each doubling: $first, then $second (ratio $(awk "BEGIN { printf \"%.4f\", $second / $first }"))"
awk "BEGIN { exit !($second >= 1.99 * $first && $second <= 2.01 * $first) }" ||
  { echo "FAILED: the second doubling should add twice the first"; exit 1; }
echo "linear: $(awk "BEGIN { printf \"%.2f\", $a / (2 * $n) }") instructions a byte"
