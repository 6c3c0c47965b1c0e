#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release twice and compares, byte for byte:
#   A  the main build's `dist` (or, when the tree has changes not committed,
#      a fresh clone's), at its own path, time, TZ, umask and locale;
#   B  a fresh clone of HEAD at another path, built under TZ=Pacific/Kiritimati
#      (UTC+14), umask 002, LC_ALL=C.UTF-8 and a clock two days on;
# and B's build/dist/ must equal A's; a commit made in B after configuring
# must date B's next release (E).  Then A's source archive, unpacked with no
# .git, is built with its tests, which must pass, and must give the same
# dateline, DATELINE.COM and packages as A; and with SOURCE_DATE_EPOCH set to
# 946684800 when making the release, when configuring, or both, it must give
# one release whose packages, zips and archive date every file 2000-01-01
# (D).  No file of the source archive may pass 256 KB.  Differences are shown with diffoscope where it is installed.
# Usage: reproducible_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
# Each build below takes its date from where the test says, not from a
# SOURCE_DATE_EPOCH of the caller's.
unset SOURCE_DATE_EPOCH
. "$(dirname "$0")/../frozen.sh"
if [ ! -d "$src/.git" ]; then
  echo "not a git checkout: nothing to clone, release comparison skipped"
  exit 77
fi
work=$(mktemp -d /tmp/dateline-release-XXXXXX)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
version=$(sed -n 's/^project(dateline VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

# Shows where two files differ.
show_difference() {
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - "$1" "$2" | head -60 || true
  else
    cmp -l "$1" "$2" | head -20 || true
  fi
}

# Fails, showing every difference, unless folders $1 and $2 hold the same files.
same_files() {
  local a=$1 b=$2 failed=0
  if [ "$(cd "$a" && ls)" != "$(cd "$b" && ls)" ]; then
    echo "different files: $(cd "$a" && ls | tr '\n' ' ')/ $(cd "$b" && ls | tr '\n' ' ')"
    failed=1
  fi
  for f in "$a"/*; do
    name=$(basename "$f")
    [ -e "$b/$name" ] || continue
    if ! cmp -s "$f" "$b/$name"; then
      echo "== $name differs"
      show_difference "$f" "$b/$name"
      failed=1
    fi
  done
  return $failed
}

# The dates (YYYY-MM-DD, each once) of every file in the packages, zips and
# source archive in the release folder $1, the listings' times shown as UTC.
dates_in() {
  local listing
  listing=$(export TZ=UTC0
            for deb in "$1"/*.deb; do dpkg-deb -c "$deb"; done
            for z in "$1"/*.zip "$1"/*.ZIP; do unzip -l "$z" | sed -n 's/^ *[0-9]\+ \+\([0-9-]\+\) .*/\1/p'; done
            tar -tvzf "$1/dateline-$version.tar.gz")
  grep -o -E '[0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$listing" | sort -u | tr '\n' ' '
}

# A.
if [ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  a_build=$build
else
  echo "the tree has changes not committed: A is a fresh clone of HEAD"
  git clone -q "$src" "$work/a"
  cmake -S "$work/a" -B "$work/a/build" -DDATELINE_TESTS=OFF >/dev/null
  a_build=$work/a/build
fi
cmake --build "$a_build" -j "$jobs" --target dist >/dev/null
(cd "$a_build/dist" && sha256sum -c --quiet SHA256SUMS)
echo "A: $a_build/dist"
cat "$a_build/dist/SHA256SUMS"
# No file of the source archive passes 256 KB: the tree holds text and small
# fixtures, and a file that grows past that is a fault (an edit repeated
# through a file, a build product committed).
large=$(tar -tvzf "$a_build/dist/dateline-$version.tar.gz" | awk '$3 > 262144 { print $6 " (" $3 " bytes)" }')
[ -z "$large" ] || { echo "files of the source archive past 256 KB: $large"; exit 1; }
echo "source archive: $(stat -c %s "$a_build/dist/dateline-$version.tar.gz") bytes, no file past 256 KB"

# B.
b=$work/another/folder/for/the/second/clone
git clone -q "$src" "$b"
(
  umask 002
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8
  export LD_PRELOAD=$LIBFAKETIME FAKETIME=+2d FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1
  date
  cmake -S "$b" -B "$b/build" -DDATELINE_TESTS=OFF >/dev/null
  cmake --build "$b/build" -j "$jobs" --target dist >/dev/null
)
same_files "$a_build/dist" "$b/build/dist"
echo "B, another path, TZ, umask, locale and day: the same $(ls "$b/build/dist" | wc -l) files"

# E: a commit made after configuring dates the next release by that commit.
GIT_COMMITTER_DATE='978307200 +0000' git -C "$b" -c user.name=test -c user.email=test@dateline.test \
    commit -q --allow-empty -m "a later commit"
cmake --build "$b/build" -j "$jobs" --target dist >/dev/null
dates=$(dates_in "$b/build/dist")
[ "$dates" = "2001-01-01 " ] || { echo "a commit dated 2001-01-01, made after configuring, gave the dates $dates"; exit 1; }
echo "E, a commit made after configuring: the next release dated $dates"

# C: the source archive, unpacked with no .git, built and tested.
c=$work/c
mkdir -p "$c"
tar -xzf "$a_build/dist/dateline-$version.tar.gz" -C "$c"
c=$c/dateline-$version
[ ! -e "$c/.git" ] && [ -f "$c/SOURCE_DATE_EPOCH" ] && [ -f "$c/MANIFEST" ]
cmake -S "$c" -B "$c/build" >/dev/null
cmake --build "$c/build" -j "$jobs" >/dev/null
# Its own tests, but for the package install (which takes apt's lock) and this one.
ctest --test-dir "$c/build" -j "$jobs" -E '^(debian_package|release_reproducible)$' >"$work/c-tests.log" 2>&1 ||
  { tail -40 "$work/c-tests.log"; exit 1; }
grep 'tests passed' "$work/c-tests.log"
cmake --build "$c/build" -j "$jobs" --target dist >/dev/null
mkdir -p "$work/c-same" "$work/a-same"
for f in dateline DATELINE.COM; do
  cp "$c/build/$f" "$work/c-same/" 2>/dev/null || true
  cp "$a_build/$f" "$work/a-same/" 2>/dev/null || true
done
cp "$c/build/dist/"*.deb "$work/c-same/"
cp "$a_build/dist/"*.deb "$work/a-same/"
same_files "$work/a-same" "$work/c-same"
echo "C, built from the source archive: tests pass; $(ls "$work/c-same" | tr '\n' ' ')the same"

# D: SOURCE_DATE_EPOCH from outside, set around the release step alone (the
# tree was configured without it), when configuring alone, and at both: one
# release, every file in it dated 2000-01-01.
d=$work/d
mkdir -p "$d"
SOURCE_DATE_EPOCH=946684800 cmake --build "$c/build" -j "$jobs" --target dist >/dev/null
cp -r "$c/build/dist" "$d/release"
SOURCE_DATE_EPOCH=946684800 cmake -S "$c" -B "$c/build" >/dev/null
cmake --build "$c/build" -j "$jobs" --target dist >/dev/null
cp -r "$c/build/dist" "$d/configure"
SOURCE_DATE_EPOCH=946684800 cmake --build "$c/build" -j "$jobs" --target dist >/dev/null
cp -r "$c/build/dist" "$d/both"
same_files "$d/release" "$d/configure"
same_files "$d/release" "$d/both"
dates=$(dates_in "$d/release")
[ "$dates" = "2000-01-01 " ] || { echo "SOURCE_DATE_EPOCH=946684800 gave the dates $dates"; exit 1; }
echo "D, SOURCE_DATE_EPOCH=946684800 at the release, when configuring, or both: one release, every file in the packages, zips and archive dated $dates"
