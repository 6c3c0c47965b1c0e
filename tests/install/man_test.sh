#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the manual page as man does and fails on any warning.
# Usage: man_test.sh PAGE
set -euo pipefail
page=$1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  # Read whole first: grep -q stopping early would fail the pipe.
  rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q 'dateline - print the local date and time' <<<"$rendered"
fi
echo "manual page renders cleanly"
