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

// Sets all of the zone state from TZ.  A value is taken when it starts with three
// letters and then a digit, or "+" or "-" and a digit; anything else gives the
// built-in zone, EST5EDT.  Never fails; reads TZ afresh on every call.
void tzset();

// Answers 1 when the given hour of the day lies in daylight saving time, else 0.
// hour: 0 to 23, in the caller's clock; yday: day of the year from 0; month: 0
// (derive the month from yday) or a month number 1 to 12; years: year - 1970.
// Does not look at the zone state: callers test `daylight` first.
int16_t _ISDST(int16_t hour, int16_t yday, int16_t month, int16_t years);

}  // namespace caltime

#endif
