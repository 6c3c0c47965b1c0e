#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows zip and checks its files, their CR LF text, and that
# the dateline.exe inside runs under Wine.
# Usage: zip_test.sh ZIP WINEPREFIX
set -euo pipefail
. "$(dirname "$0")/../frozen.sh"
zip=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
top=$(basename "$zip" .zip)
unzip -l "$zip"
unzip -q "$zip" -d "$work"
files=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$files" = "$top/LICENSE.txt $top/README.txt $top/dateline.exe " ] || fail "files: $files"
for text in "$work/$top/README.txt" "$work/$top/LICENSE.txt"; do
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "$text: not every line ends in CR LF"
done
readme=$work/$top/README.txt
[ "$(wc -l <"$readme")" -le 24 ] || fail "README.txt is longer than one screen"
[ "$(tr -d '\r' <"$readme" | awk '{ if (length($0) > n) n = length($0) } END { print n }')" -le 79 ] ||
  fail "README.txt is wider than one screen"
grep -q 'TZ' "$readme" && grep -q -i 'exit status' "$readme" || fail "README.txt says nothing of TZ or the exit status"
grep -q 'MIT License' "$work/$top/LICENSE.txt" || fail "LICENSE.txt"
out=$(cd "$work/$top" && TZ=GMT0 frozen '1990-07-04 09:08:07' wine dateline.exe | od -An -c | tr -s ' ')
[ "$out" = "$(printf 'Wed Jul 04 09:08:07 1990\r\n' | od -An -c | tr -s ' ')" ] || fail "dateline.exe from the zip printed: $out"
echo "dateline.exe from the zip: Wed Jul 04 09:08:07 1990"
