// SPDX-License-Identifier: MIT
// Calendar tables and the daylight rule, shared inside caltime; not part of
// its public interface.
#ifndef CALTIME_TABLES_H
#define CALTIME_TABLES_H

#include <stdint.h>

namespace caltime {

constexpr int months_per_year = 12;

// Day of the year, from 0, on which each month begins in a common year, then
// the common year's length: running sums of 31, 28, 31, 30, 31, 30, 31, 31,
// 30, 31, 30, 31.
constexpr int16_t _monthDay[months_per_year + 1] = {0,   31,  59,  90,  120, 151, 181,
                                                    212, 243, 273, 304, 334, 365};

// The body of _ISDST (see zone.h), inline so that the breakdown can fold it
// into its own code: 1 when the hour lies in daylight saving time, else 0.
inline int16_t is_daylight_hour(int16_t hour, int16_t yday, int16_t month, int16_t years) {
  const bool leap = (static_cast<uint16_t>(years + 70) & 3u) == 0;
  int16_t m = month;
  if (m == 0) {
    // Lay February 29 into February and later days onto the common calendar;
    // the month is then the first whose _monthDay entry lies after day d
    // (1 = January).  Only April and October need their number; the rest
    // answer by season, days past the year's end (month 13) as winter.
    int16_t d = yday;
    if (leap && d >= 59) --d;
    if (d < _monthDay[3] || d >= _monthDay[10]) return 0;  // January to March, November on
    if (d >= _monthDay[4] && d < _monthDay[9]) return 1;   // May to September
    m = static_cast<int16_t>(d < _monthDay[4] ? 4 : 10);
  }
  if (m >= 5 && m <= 9) return 1;
  if (m != 4 && m != 10) return 0;

  // Limit day: October 31, April 30 (1986 and earlier) or April 7 (1987 on),
  // as a common-year day number, then moved onto this year's calendar.
  int16_t limit;
  if (m == 10) limit = _monthDay[10];
  else if (years <= 16) limit = _monthDay[4];
  else limit = static_cast<int16_t>(_monthDay[3] + 7);
  if (!leap) --limit;

  // Weekday of the limit day, 0 = Sunday, in 16-bit unsigned arithmetic;
  // January 1 1970 was a Thursday (4).  Right for years 0 to 179.
  const uint16_t y = static_cast<uint16_t>(years);
  const uint16_t days = static_cast<uint16_t>(365u * y + static_cast<uint16_t>(y + 1u) / 4u +
                                              static_cast<uint16_t>(limit) + 4u);
  const int16_t sunday = static_cast<int16_t>(limit - days % 7);  // the last Sunday on or before the limit day

  if (m == 4) {
    if (yday != sunday) return yday > sunday ? 1 : 0;
    return hour >= 2 ? 1 : 0;
  }
  if (yday != sunday) return yday < sunday ? 1 : 0;
  return hour < 2 ? 1 : 0;
}

}  // namespace caltime

#endif
