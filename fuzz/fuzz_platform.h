// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the TZ value the fuzz back end hands out, and
// the checks that every calendar record must pass.
#ifndef FUZZ_FUZZ_PLATFORM_H
#define FUZZ_FUZZ_PLATFORM_H

#include <stdlib.h>

#include "caltime/calendar.h"

// The value find_env("TZ") returns; null: TZ not set.
extern const char* fuzz_tz;

// Aborts (a finding) unless every field of *t lies within the ranges of tm
// and the record can come from the count range 1970 to 2106.
inline void check_in_range(const caltime::tm* t) {
  if (t->tm_sec < 0 || t->tm_sec > 59 || t->tm_min < 0 || t->tm_min > 59 || t->tm_hour < 0 || t->tm_hour > 23 ||
      t->tm_mday < 1 || t->tm_mday > 31 || t->tm_mon < 0 || t->tm_mon > 11 || t->tm_year < 70 || t->tm_year > 206 ||
      t->tm_wday < 0 || t->tm_wday > 6 || t->tm_yday < 0 || t->tm_yday > 365 || t->tm_isdst < 0 || t->tm_isdst > 1)
    abort();
}

#endif
