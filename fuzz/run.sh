#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target side by side from its seed corpus (copied, so the
# committed seeds stay as they are) and fails on any finding.
# Usage: fuzz/run.sh BUILD_DIR SECONDS        each target for SECONDS
#        fuzz/run.sh BUILD_DIR -runs=N        each target for N executions
set -euo pipefail
build=$(realpath "$1") limit=$2
cd "$(dirname "$0")/.."
case $limit in
  -runs=*) bound=$limit ;;
  *) bound=-max_total_time=$limit ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in tzset dostounix splittime asctime; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  extra=()
  # TZ values far longer than any name.
  [ $target = tzset ] && extra=(-max_len=65536)
  (cd "$work" && "$build/fuzz/${target}_fuzz" "$work/$target" "$bound" "${extra[@]}" \
     -print_final_stats=1 >"$work/$target.log" 2>&1) &
  pids+=($!)
done
failed=0
failed_count=0
i=0
for target in tzset dostounix splittime asctime; do
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz $target: $runs executions, no finding"
  else
    echo "fuzz $target: FINDING"
    tail -40 "$work/$target.log"
    failed=1
    failed_count=$((failed_count + 1))
  fi
  i=$((i + 1))
done
echo "fuzz: $((4 - failed_count)) passed, $failed_count failed"
exit $failed
