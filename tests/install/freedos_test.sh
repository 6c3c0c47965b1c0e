#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks DATELINE.ZIP and checks it as a FreeDOS package: its layout, 8.3
# names, the LSM fields, CR LF text that fits one screen, the source
# archive; then runs BIN\DATELINE.COM from it in DOSBox.  HOMEPAGE is the
# configured home page: the LSM's Primary-site, or, when empty, no such line.
# Usage: freedos_test.sh BUILD_DIR DOSBOX_CONF HOMEPAGE
set -euo pipefail
build=$1 conf=$2 homepage=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -l "$build/DATELINE.ZIP"
unzip -q "$build/DATELINE.ZIP" -d "$work/pkg"
cd "$work/pkg"
fail() { echo "FAILED: $*"; exit 1; }

files=$(find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$files" = "APPINFO/DATELINE.LSM BIN/DATELINE.COM DOC/DATELINE/LICENSE.TXT DOC/DATELINE/README.TXT SOURCE/DATELINE/SOURCES.ZIP " ] ||
  fail "files: $files"
# Every folder and file name is an upper-case 8.3 name.
bad=$(find . -mindepth 1 | sed 's|.*/||' | grep -v -E '^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$' || true)
[ -z "$bad" ] || fail "names not 8.3: $bad"
cmp BIN/DATELINE.COM "$build/DATELINE.COM"

lsm=APPINFO/DATELINE.LSM
[ "$(head -1 $lsm)" = $'Begin3\r' ] && [ "$(tail -1 $lsm)" = $'End\r' ] || fail "LSM not framed by Begin3 and End"
for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
  grep -q -E "^$field: +[^ ].*"$'\r$' $lsm || fail "LSM field $field missing or empty"
done
site=$(sed -n 's/^Primary-site: *\(.*\)\r$/\1/p' $lsm)
[ "$site" = "$homepage" ] || fail "LSM Primary-site '$site', not the configured home page '$homepage'"
grep -q -E $'^Platforms: +DOS\r$' $lsm && grep -q -E $'^Copying-policy: +MIT\r$' $lsm || fail "LSM platform or licence"
grep -q -E $'^Entered-date: +[0-9]{4}-[0-9]{2}-[0-9]{2}\r$' $lsm || fail "LSM date"

for text in $lsm DOC/DATELINE/README.TXT DOC/DATELINE/LICENSE.TXT; do
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "$text: not every line ends in CR LF"
done
readme=DOC/DATELINE/README.TXT
[ "$(wc -l <$readme)" -le 24 ] || fail "README.TXT is longer than one screen"
[ "$(tr -d '\r' <$readme | awk '{ if (length($0) > n) n = length($0) } END { print n }')" -le 79 ] ||
  fail "README.TXT is wider than one screen"
grep -q 'TZ' $readme && grep -q '8086 or later' $readme || fail "README.TXT says nothing of TZ or the processors"
grep -q 'MIT License' DOC/DATELINE/LICENSE.TXT || fail "LICENSE.TXT"
# The listing is read whole first: grep -q stopping early would fail the pipe.
sources=$(unzip -l SOURCE/DATELINE/SOURCES.ZIP)
grep -q ' dateline/platform/dos/start.cpp$' <<<"$sources" || fail "SOURCES.ZIP lacks the source"

# The program from the package, as DOS runs it.
printf '@echo off\r\nset TZ=GMT0\r\nC:\\BIN\\DATELINE.COM > C:\\OUT.TXT\r\nif errorlevel 1 goto bad\r\necho 0>C:\\RC.TXT\r\n:bad\r\nexit\r\n' >RUN.BAT
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$conf" -c "mount c \"$work/pkg\"" -c 'c:' -c 'RUN.BAT' >/dev/null 2>&1
[ "$(cat RC.TXT 2>/dev/null)" = $'0\r' ] || fail "DATELINE.COM from the package: errorlevel not 0"
od -c OUT.TXT | head -2
grep -q -E $'^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r$' OUT.TXT &&
  [ "$(wc -c <OUT.TXT)" = 26 ] || fail "DATELINE.COM from the package printed: $(cat -A OUT.TXT)"
echo "FreeDOS package: ok"
