// SPDX-License-Identifier: MIT
// Conversions between clock readings, seconds counts and calendar records.
#include "caltime/calendar.h"

#include "caltime/tables.h"
#include "caltime/zone.h"
#include "platform/platform.h"

namespace caltime {
namespace {

constexpr uint32_t seconds_per_minute = 60;
constexpr uint32_t minutes_per_hour = 60;
constexpr uint32_t hours_per_day = 24;
constexpr uint32_t seconds_per_hour = seconds_per_minute * minutes_per_hour;  // 3600
constexpr uint32_t seconds_per_day = seconds_per_hour * hours_per_day;        // 86400
constexpr uint32_t days_per_block = 4 * 365 + 1;  // 1461: a four-year block with one leap day
constexpr uint32_t seconds_per_block = days_per_block * seconds_per_day;  // 126230400
constexpr uint32_t seconds_per_common_year = 365 * seconds_per_day;       // 31536000
// 1970-01-01 to 1980-01-01: 3652 days (1972 and 1976 were leap years).
constexpr uint32_t seconds_1970_to_1980 = 3652 * seconds_per_day;  // 315532800
constexpr int16_t clock_epoch_year = 1980;
constexpr int16_t count_epoch_year = 1970;
constexpr int16_t tm_epoch_year = 1900;
constexpr int32_t tm_year_of_count_epoch = count_epoch_year - tm_epoch_year;  // 70
constexpr uint32_t epoch_weekday = 4;  // 1970-01-01 was a Thursday; Sunday is 0

tm shared_tm;

// Days from the start of a four-year block (1970, 1974, ...) to the start of
// each of its years: common, common, leap, common (16 bits hold them).
constexpr uint16_t block_year_days[4] = {0, 365, 730, 1096};
constexpr uint32_t leap_year_in_block = 2;  // 1972, 1976, ...: the third year of each block
constexpr uint32_t feb29_yday = 59;         // day of the year, from 0, of February 29
// March-based month arithmetic (split_count).
constexpr uint32_t days_jan_feb = 59;       // January and February of a common year
constexpr uint32_t days_mar_to_dec = 306;   // March 1 to December 31
constexpr uint32_t month_day_slope = 2141;  // 2^16 / 2141 is 30.6 days, the mean month from March
constexpr uint32_t month_day_offset = 197913;  // 3 * 2^16 + 1305: March 1 is month 3, day 0

// A year is a leap year exactly when it is divisible by 4 (no century rule).
// Works for negative years too: two's complement keeps the low bits.
bool is_leap(int32_t year) { return (static_cast<uint32_t>(year) & 3u) == 0; }

// Day of the year, from 0, of day `day` of month `month` (1 to 12): the days
// of the months before it, from _monthDay, plus the leap day after February.
// A month outside 1 to 12 is held to the table's ends, never read past them.
int32_t day_of_year(int16_t year, int8_t month, int8_t day) {
  const int m = month < 1 ? 0 : month > months_per_year ? months_per_year : month - 1;
  int32_t yday = _monthDay[m] + day - 1;
  if (month > 2 && is_leap(year)) ++yday;
  return yday;
}

// The count for a clock reading under a zone given by its offset and its
// daylight flag.  Every sum wraps modulo 2^32.  The body of dostounix and
// dostounix_z.
time_t count_from_clock(int32_t zone_offset, int16_t zone_daylight, const clockdate* d, const clocktime* t) {
  const int16_t y = static_cast<int16_t>(d->year - clock_epoch_year);
  // Whole four-year blocks (rounding toward minus infinity) and the years into
  // the block; after the block's first year (a leap year) add its leap day.
  const int32_t blocks = y >> 2;
  const uint32_t years_in = static_cast<uint32_t>(y) & 3u;
  uint32_t count = static_cast<uint32_t>(zone_offset) + seconds_1970_to_1980;
  count += static_cast<uint32_t>(blocks) * seconds_per_block;
  count += years_in * seconds_per_common_year;
  if (years_in != 0) count += seconds_per_day;

  const int32_t yday = day_of_year(d->year, d->month, d->day);
  int16_t hours = static_cast<int16_t>(yday * static_cast<int32_t>(hours_per_day) + t->hour);
  if (zone_daylight != 0 &&
      is_daylight_hour(static_cast<int16_t>(t->hour), static_cast<int16_t>(yday), 0, static_cast<int16_t>(d->year - count_epoch_year)) != 0)
    hours = static_cast<int16_t>(hours - 1);
  count += static_cast<uint32_t>(hours) * seconds_per_hour;
  count += t->minute * seconds_per_minute + t->second;
  return static_cast<time_t>(count);
}

// Breaks count u down into *r and returns r.  u is an unsigned number of
// seconds since 1970-01-01 00:00:00, so every value gives fields in range;
// with apply_daylight the hour _ISDST picks is added.  No loop: the year
// comes from three comparisons inside its four-year block, the month from
// March-based day arithmetic.  The body of every breakdown.
tm* split_count(uint32_t u, bool apply_daylight, tm* r) {
#if defined(DATELINE_COMPACT)
  // Each field from the quotient before it, one divide (quotient and
  // remainder) a step, each smaller than the last: where bytes cost more
  // than instructions, the fewest and smallest divides.
  const uint32_t minutes = u / seconds_per_minute;                           // 0 to 71582788
  r->tm_sec = static_cast<int16_t>(u % seconds_per_minute);
  const uint32_t hours = minutes / minutes_per_hour;                         // 0 to 1193046
  r->tm_min = static_cast<int16_t>(minutes % minutes_per_hour);
  uint32_t all_days = hours / hours_per_day;                                 // 0 to 49710
  uint32_t hour = hours % hours_per_day;                                     // 0 to 23
  const uint32_t blocks = all_days / days_per_block;                         // 0 to 34
  const uint32_t block_days = all_days % days_per_block;                     // 0 to 1460
#else
  // Every field straight from u where it can be, not one from another, so
  // the divisions (multiplications, compiled) do not wait on each other.
  r->tm_sec = static_cast<int16_t>(u % seconds_per_minute);
  r->tm_min = static_cast<int16_t>(u / seconds_per_minute % minutes_per_hour);
  uint32_t all_days = u / seconds_per_day;                                   // 0 to 49710
  uint32_t hour = u / seconds_per_hour - all_days * hours_per_day;           // 0 to 23
  const uint32_t blocks = u / seconds_per_block;                             // 0 to 34
  const uint32_t block_days = all_days - blocks * days_per_block;            // 0 to 1460
#endif
  const uint32_t year_in_block = static_cast<uint32_t>(block_days >= block_year_days[1]) +
                                 static_cast<uint32_t>(block_days >= block_year_days[2]) +
                                 static_cast<uint32_t>(block_days >= block_year_days[3]);  // 0 to 3
  const int32_t year = static_cast<int32_t>(4 * blocks + year_in_block) + tm_year_of_count_epoch;  // 70 to 206
  uint32_t d = block_days - block_year_days[year_in_block];  // day of the year from 0: 0 to 365
  r->tm_year = static_cast<int16_t>(year);

  // The daylight test sees the hour and day in local standard time; the added
  // hour may carry into the next day, which the fields below then describe.
  r->tm_isdst = 0;
  if (apply_daylight && is_daylight_hour(static_cast<int16_t>(hour), static_cast<int16_t>(d), 0,
                                         static_cast<int16_t>(year - tm_year_of_count_epoch)) != 0) {
    r->tm_isdst = 1;
    if (++hour == hours_per_day) {  // never past the year's end: December has no daylight time
      hour = 0;
      ++d;
      ++all_days;
    }
  }
  r->tm_hour = static_cast<int16_t>(hour);
  r->tm_yday = static_cast<int16_t>(d);
  r->tm_wday = static_cast<int16_t>((all_days + epoch_weekday) % 7);  // sum below 49710 + 1 + 4

  if (year_in_block == leap_year_in_block) {
    if (d == feb29_yday) {
      r->tm_mon = 1;
      r->tm_mday = 29;
      return r;
    }
    if (d > feb29_yday) --d;
  }
  // d: day of a common year, 0 to 364.  Counted from March 1 instead, months
  // run 31, 30, 31, 30, 31, 31, 30, ... and one affine map gives both the
  // month and the day: N = 2141 x + 197913 has the month (3 = March to 14 =
  // February) in its high 16 bits and the day, times 2141, in its low ones
  // (Neri and Schneider, "Euclidean affine functions and their application
  // to calendar algorithms", 2022; checked for every day by the tests).
  const uint32_t from_march = d >= days_jan_feb ? d - days_jan_feb : d + days_mar_to_dec;  // 0 to 364
  const uint32_t n = month_day_slope * from_march + month_day_offset;                      // 197913 to 979418
  const uint32_t month = n >> 16;                                                           // 3 to 14
  r->tm_mday = static_cast<int16_t>((n & 0xFFFFu) / month_day_slope + 1);                   // 1 to 31
  r->tm_mon = static_cast<int16_t>(month <= months_per_year ? month - 1 : month - 1 - months_per_year);  // 0 to 11
  return r;
}

}  // namespace

void getdate(clockdate* d) {
  int16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  platform::read_date(&year, &month, &day);
  d->year = year;
  d->day = static_cast<int8_t>(day);
  d->month = static_cast<int8_t>(month);
}

void gettime(clocktime* t) {
  platform::read_time(&t->hour, &t->minute, &t->second, &t->hundredths);
}

time_t time(time_t* t) {
  clockdate date{};
  clocktime clock{};
  getdate(&date);
  gettime(&clock);
  // A date that changed between the two reads means midnight passed: the
  // time of day may belong to either day, so read it again for the new one.
  clockdate again{};
  getdate(&again);
  if (again.year != date.year || again.month != date.month || again.day != date.day) {
    date = again;
    gettime(&clock);
  }
  const time_t count = dostounix(&date, &clock);
  if (t != nullptr) *t = count;
  return count;
}

time_t dostounix(const clockdate* d, const clocktime* t) {
  tzset();
  return count_from_clock(timezone, daylight, d, t);
}

time_t dostounix_z(const zone* z, const clockdate* d, const clocktime* t) {
  return count_from_clock(z->timezone, z->daylight, d, t);
}

tm* localtime(const time_t* t) {
  tzset();
  return split_count(static_cast<uint32_t>(*t) - static_cast<uint32_t>(timezone), daylight != 0, &shared_tm);
}

tm* localtime_rz(const zone* z, const time_t* t, tm* out) {
  return split_count(static_cast<uint32_t>(*t) - static_cast<uint32_t>(z->timezone), z->daylight != 0, out);
}

tm* localtime_r(const time_t* t, tm* out) {
  zone z;
  zone_from_tz(platform::find_env("TZ"), &z);
  return localtime_rz(&z, t, out);
}

tm* gmtime(const time_t* t) { return gmtime_r(t, &shared_tm); }

tm* gmtime_r(const time_t* t, tm* out) { return split_count(static_cast<uint32_t>(*t), false, out); }

tm* _SPLITTIME(time_t s, int16_t applyDaylight) {
  return split_count(static_cast<uint32_t>(s), applyDaylight != 0 && daylight != 0, &shared_tm);
}

}  // namespace caltime
