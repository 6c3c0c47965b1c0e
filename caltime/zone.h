// SPDX-License-Identifier: MIT
// Zone state and the daylight-saving rule.
//
// Local time is a zone offset, two three-letter zone names and a flag that says
// whether daylight saving time is observed, all read from TZ by tzset().  The
// dates on which daylight time begins and ends are this module's own fixed rule
// (_ISDST), never taken from TZ.
#ifndef CALTIME_ZONE_H
#define CALTIME_ZONE_H

#include <stdint.h>

namespace caltime {

// Seconds by which local standard time lies behind UTC: UTC = standard + timezone.
extern int32_t timezone;
// Nonzero when the zone observes daylight saving time.
extern int16_t daylight;
// Standard-time name, then daylight-time name: up to three letters and a zero byte.
extern char tzname[2][4];

// A zone rule as a value, the same three things as the shared state above,
// for callers that keep several zones or convert from several threads.
struct zone {
  int32_t timezone;    // seconds local standard time lies behind UTC
  int16_t daylight;    // nonzero when daylight saving time is observed
  char tzname[2][4];   // standard name, daylight name; each up to three letters
};

// Reads TZ text `tz` into *z exactly as tzset reads the environment's TZ: three
// letters and then a digit, or "+" or "-" and a digit; a null, empty or
// malformed text gives the built-in zone, EST5EDT.  Sets every field of *z,
// writes nothing else, never fails and allocates nothing.
void zone_from_tz(const char* tz, zone* z);

// Sets all of the shared zone state from the environment's TZ
// (zone_from_tz of its value).  Never fails.  Looks TZ up on every call
// where the environment can change (on DOS and Windows it cannot: the first
// call's finding serves the run), and parses it only when its text is not
// the one it parsed last.
void tzset();

// Answers 1 when the given hour of the day lies in daylight saving time, else 0.
// hour: 0 to 23, in the caller's clock; yday: day of the year from 0; month: 0
// (derive the month from yday) or a month number 1 to 12; years: year - 1970.
// Does not look at the zone state: callers test `daylight` first.
int16_t _ISDST(int16_t hour, int16_t yday, int16_t month, int16_t years);

}  // namespace caltime

#endif
