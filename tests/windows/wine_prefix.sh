#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows tests' private Wine prefix, in the build folder, and its
# server, kept running for the tests (about 4 s and 700 MB the first time).
# Every stream comes from or goes to /dev/null: a server that inherited
# CTest's pipes would keep CTest waiting for ever.
# Usage: wine_prefix.sh PREFIX start|stop
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY
case $2 in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
    [ -d "$WINEPREFIX/drive_c/windows" ] || { echo "no Wine prefix at $WINEPREFIX"; exit 1; }
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
