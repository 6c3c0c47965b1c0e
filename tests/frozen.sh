# SPDX-License-Identifier: MIT
# Sourced by the test scripts: `frozen 'YYYY-MM-DD hh:mm:ss' command...` runs
# the command with its clock frozen there by libfaketime, preloaded directly
# (the faketime wrapper's per-PID semaphore can be left behind by a killed run
# and fail a later one).  LIBFAKETIME names the library; the tests' CMake
# file sets it.
frozen() {
  local reading=$1
  shift
  LD_PRELOAD=${LIBFAKETIME:?} FAKETIME=$reading FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 "$@"
}
