// SPDX-License-Identifier: MIT
// Clock readings, seconds counts and calendar records, and the conversions
// between them.
//
// A clock reading is local wall-clock time as the system clock holds it.  A
// time_t counts seconds since 1970-01-01 00:00:00 UTC in 32 bits; sums and
// differences wrap modulo 2^32.  A tm is the broken-down calendar form.
#ifndef CALTIME_CALENDAR_H
#define CALTIME_CALENDAR_H

#include <stdint.h>

#include "caltime/zone.h"

namespace caltime {

using time_t = int32_t;

// Broken-down calendar time; nine signed 16-bit fields in this order.
struct tm {
  int16_t tm_sec;    // 0 to 59
  int16_t tm_min;    // 0 to 59
  int16_t tm_hour;   // 0 to 23
  int16_t tm_mday;   // 1 to 31
  int16_t tm_mon;    // 0 to 11, January is 0
  int16_t tm_year;   // years since 1900
  int16_t tm_wday;   // 0 to 6, Sunday is 0
  int16_t tm_yday;   // 0 to 365, January 1 is 0
  int16_t tm_isdst;  // 1 when daylight time was applied, else 0
};

// The date as the clock delivers it: clockdate{1990, 4, 7} is 4 July 1990.
struct clockdate {
  int16_t year;  // the clock delivers 1980 on
  int8_t day;    // 1 to 31
  int8_t month;  // 1 to 12
};

// The time of day as the clock delivers it: clocktime{8, 9, 0, 7} is 09:08:07.
struct clocktime {
  uint8_t minute;      // 0 to 59
  uint8_t hour;        // 0 to 23
  uint8_t hundredths;  // 0 to 99
  uint8_t second;      // 0 to 59
};

// Fill *d with the system clock's local date.
void getdate(clockdate* d);
// Fill *t with the system clock's local time of day.
void gettime(clocktime* t);

// Reads the clock (date, time of day, date again, and the time of day once more
// when the date changed in between, so a reading across midnight is wholly the
// new day), converts it with dostounix, stores it through t unless t is null,
// and returns it.
time_t time(time_t* t);

// Converts a local clock reading to a count under the zone rule of TZ (calls
// tzset).  Every sum wraps in 32 bits, so the timezone added here cancels
// against the one localtime subtracts, whatever the offset.
time_t dostounix(const clockdate* d, const clocktime* t);

// dostounix under zone *z in place of TZ: reads and writes no shared state,
// so it is safe from any number of threads.
time_t dostounix_z(const zone* z, const clockdate* d, const clocktime* t);

// Breaks *t down into local calendar fields (calls tzset): _SPLITTIME of the
// count minus timezone, with daylight time applied.  Returns the shared record.
tm* localtime(const time_t* t);

// localtime under zone *z in place of TZ, into *out; returns out.  Writes
// nothing else (no shared record, no zone state): safe from threads.
tm* localtime_rz(const zone* z, const time_t* t, tm* out);

// localtime into *out; returns out.  Reads TZ afresh as localtime does, but
// keeps the zone it reads to itself and writes nothing shared.
tm* localtime_r(const time_t* t, tm* out);

// Breaks *t down with no zone or daylight adjustment.  Returns the shared record.
tm* gmtime(const time_t* t);

// gmtime into *out; returns out.  Writes nothing shared.
tm* gmtime_r(const time_t* t, tm* out);

// Breaks count s down into the shared record and returns it.  s is read as an
// unsigned 32-bit number of seconds, 1970-01-01 00:00:00 through 2106-02-06
// 06:28:15; every count gives fields within the ranges of tm.  With
// applyDaylight and `daylight` set, the hour that _ISDST picks is added.
tm* _SPLITTIME(time_t s, int16_t applyDaylight);

}  // namespace caltime

#endif
