#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders each manual page as man does and fails on any warning, from groff,
# man and mandoc's lint.  Without man or mandoc it checks what it can and
# exits 77 (skipped), saying what it left out.
# Usage: man_test.sh PAGE NAME-LINE [PAGE NAME-LINE ...]
set -euo pipefail
left_out=""
while [ $# -ge 2 ]; do
  page=$1 name=$2
  shift 2
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || { echo "$warnings"; exit 1; }
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  else
    left_out+=" mandoc's lint of $(basename "$page");"
  fi
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    # Read whole first: grep -q stopping early would fail the pipe.
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -qF -- "$name" <<<"$rendered"
  else
    left_out+=" man's rendering of $(basename "$page");"
  fi
  echo "$(basename "$page") renders cleanly"
done
if [ -n "$left_out" ]; then echo "skipped (a tool is missing):$left_out"; exit 77; fi
