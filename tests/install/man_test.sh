#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders each manual page as man does and fails on any warning, from groff,
# man and mandoc's lint.
# Usage: man_test.sh PAGE NAME-LINE [PAGE NAME-LINE ...]
set -euo pipefail
while [ $# -ge 2 ]; do
  page=$1 name=$2
  shift 2
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || { echo "$warnings"; exit 1; }
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  fi
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    # Read whole first: grep -q stopping early would fail the pipe.
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -qF -- "$name" <<<"$rendered"
  fi
  echo "$(basename "$page") renders cleanly"
done
