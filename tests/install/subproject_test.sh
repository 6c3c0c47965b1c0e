#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures, builds and runs tests/install/subproject, a small program of
# another project, taking the library one way (WAY):
#   subdirectory  add_subdirectory of the source tree;
#   fetch         FetchContent from a local git clone of it (no network);
#   package       find_package, after an install of BUILD_DIR into a prefix.
# Its line must be right; taken as a subproject, its build must make the
# library and nothing else of this project, its ctest must list its own test
# alone, and its own compile commands must carry none of this project's
# options.
# Usage: subproject_test.sh WAY BUILD_DIR SOURCE_DIR
set -euo pipefail
way=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
consumer=$src/tests/install/subproject
args=(-DCALTIME_WAY="$way")
case $way in
  subdirectory) args+=(-DCALTIME_SOURCE="$src") ;;
  fetch)
    # A clone of the tree as committed, or, for a tree with no .git (the
    # source archive), a repository made of a copy.
    if [ -d "$src/.git" ]; then
      git clone -q "$src" "$work/repo"
    else
      cp -r "$src" "$work/repo"
      rm -rf "$work/repo/build"*
      git -C "$work/repo" init -q
      git -C "$work/repo" add -A
      git -C "$work/repo" -c user.name=test -c user.email=test@dateline.test commit -q -m tree
    fi
    args+=(-DCALTIME_GIT="$work/repo" -DCALTIME_TAG="$(git -C "$work/repo" rev-parse HEAD)")
    ;;
  package)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    args+=(-DCMAKE_PREFIX_PATH="$work/prefix")
    ;;
  *) echo "usage: subproject_test.sh subdirectory|fetch|package BUILD_DIR SOURCE_DIR"; exit 2 ;;
esac

cmake -S "$consumer" -B "$work/build" "${args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
out=$("$work/build/zones")
[ "$out" = $'Wed Jul 04 09:08:07 1990\nWed Jul 04 06:08:07 1990' ] || { echo "the consumer printed: $out"; exit 1; }
echo "$way: ${out//$'\n'/ | }"

# Its ctest: its own test, and no other.
tests=$(ctest --test-dir "$work/build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
[ "$tests" = "zones_line " ] || { echo "the consumer's ctest lists: $tests"; exit 1; }
ctest --test-dir "$work/build" --output-on-failure >/dev/null

# Its own compile command, as CMake wrote it: the consumer's flags alone.
command=$(tr -d '\n' <"$work/build/compile_commands.json" | grep -o '{[^}]*zones/main.cpp[^}]*}')
[ -n "$command" ] || { echo "no compile command for the consumer's zones/main.cpp"; exit 1; }
for foreign in -Wall -Wconversion -ffile-prefix-map -fno-exceptions -fno-rtti _TIME_BITS; do
  if grep -q -e "$foreign" <<<"$command"; then
    echo "the consumer's zones/main.cpp is compiled with $foreign: $command"
    exit 1
  fi
done

if [ "$way" != package ]; then
  # What its build made: the consumer's program and the two archives, nothing
  # else of this project's (no command, DOS or Windows program, translator,
  # tests, benchmark or documents).
  made=$(cd "$work/build" && find . -type f \( -perm -u+x -o -name '*.a' -o -name '*.COM' -o -name '*.exe' \
                                              -o -name '*.gz' -o -name '*.zip' -o -name '*.ZIP' \) \
         ! -path '*/CMakeFiles/*' ! -path './_deps/*-src/*' ! -path './_deps/*-subbuild/*' -printf '%f\n' | sort |
         tr '\n' ' ')
  [ "$made" = "libcaltime.a libcaltime_platform.a zones " ] || { echo "the consumer's build made: $made"; exit 1; }
  echo "$way: its build made $made; its ctest lists $tests"
fi
