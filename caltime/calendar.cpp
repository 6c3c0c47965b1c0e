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
constexpr uint32_t hours_per_block = days_per_block * hours_per_day;      // 35064
constexpr uint32_t hours_per_common_year = 365 * hours_per_day;           // 8760
constexpr uint32_t hours_per_leap_year = 366 * hours_per_day;             // 8784
// 1970-01-01 to 1980-01-01: 3652 days (1972 and 1976 were leap years).
constexpr uint32_t seconds_1970_to_1980 = 3652 * seconds_per_day;  // 315532800
constexpr int16_t clock_epoch_year = 1980;
constexpr int16_t count_epoch_year = 1970;
constexpr int16_t tm_epoch_year = 1900;
constexpr int32_t tm_year_of_count_epoch = count_epoch_year - tm_epoch_year;  // 70
constexpr uint32_t epoch_weekday = 4;  // 1970-01-01 was a Thursday; Sunday is 0

tm shared_tm;

// A year is a leap year exactly when it is divisible by 4 (no century rule).
// Works for negative years too: two's complement keeps the low bits.
bool is_leap(int32_t year) { return (static_cast<uint32_t>(year) & 3u) == 0; }

// Hours in the year `year` (full, or counted from 1900: both agree mod 4).
uint32_t hours_in_year(int32_t year) { return is_leap(year) ? hours_per_leap_year : hours_per_common_year; }

// Day of the year, from 0, of day `day` of month `month` (1 to 12): the days
// of the months before it, from _monthDay, plus the leap day after February.
// A month outside 1 to 12 is held to the table's ends, never read past them.
int32_t day_of_year(int16_t year, int8_t month, int8_t day) {
  const int m = month < 1 ? 0 : month > months_per_year ? months_per_year : month - 1;
  int32_t yday = _monthDay[m] + day - 1;
  if (month > 2 && is_leap(year)) ++yday;
  return yday;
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
  const int16_t y = static_cast<int16_t>(d->year - clock_epoch_year);
  // Whole four-year blocks (rounding toward minus infinity) and the years into
  // the block; after the block's first year (a leap year) add its leap day.
  const int32_t blocks = y >> 2;
  const uint32_t years_in = static_cast<uint32_t>(y) & 3u;
  uint32_t count = static_cast<uint32_t>(timezone) + seconds_1970_to_1980;
  count += static_cast<uint32_t>(blocks) * seconds_per_block;
  count += years_in * seconds_per_common_year;
  if (years_in != 0) count += seconds_per_day;

  const int32_t yday = day_of_year(d->year, d->month, d->day);
  int16_t hours = static_cast<int16_t>(yday * static_cast<int32_t>(hours_per_day) + t->hour);
  if (daylight != 0 &&
      _ISDST(static_cast<int16_t>(t->hour), static_cast<int16_t>(yday), 0, static_cast<int16_t>(d->year - count_epoch_year)) != 0)
    hours = static_cast<int16_t>(hours - 1);
  count += static_cast<uint32_t>(hours) * seconds_per_hour;
  count += t->minute * seconds_per_minute + t->second;
  return static_cast<time_t>(count);
}

tm* localtime(const time_t* t) {
  tzset();
  const uint32_t standard = static_cast<uint32_t>(*t) - static_cast<uint32_t>(timezone);
  return _SPLITTIME(static_cast<time_t>(standard), 1);
}

tm* gmtime(const time_t* t) { return _SPLITTIME(*t, 0); }

tm* _SPLITTIME(time_t s, int16_t applyDaylight) {
  tm& r = shared_tm;
  uint32_t u = static_cast<uint32_t>(s);  // 0 to 2^32 - 1 seconds
  r.tm_sec = static_cast<int16_t>(u % seconds_per_minute);
  u /= seconds_per_minute;
  r.tm_min = static_cast<int16_t>(u % minutes_per_hour);
  u /= minutes_per_hour;  // hours: 0 to 1193046

  const uint32_t blocks = u / hours_per_block;  // 0 to 34
  int32_t year = static_cast<int32_t>(4 * blocks) + tm_year_of_count_epoch;  // 70 to 206
  uint32_t days = days_per_block * blocks;  // days before the year: 0 to 49674 once the loop is done
  uint32_t hours = u % hours_per_block;     // hours into the block: 0 to 35063

  // Each block begins with a common year (1970, 1974, ...): at most three passes.
  for (uint32_t h = hours_in_year(year); hours >= h; h = hours_in_year(year)) {
    days += h / hours_per_day;
    ++year;
    hours -= h;
  }
  r.tm_year = static_cast<int16_t>(year);

  // The daylight test sees the hour and day in local standard time; the added
  // hour may carry into the next day, which the fields below then describe.
  r.tm_isdst = 0;
  if (applyDaylight != 0 && daylight != 0 &&
      _ISDST(static_cast<int16_t>(hours % hours_per_day), static_cast<int16_t>(hours / hours_per_day), 0,
             static_cast<int16_t>(year - tm_year_of_count_epoch)) != 0) {
    ++hours;
    r.tm_isdst = 1;
  }
  r.tm_hour = static_cast<int16_t>(hours % hours_per_day);
  uint32_t d = hours / hours_per_day;  // day of the year from 0: 0 to 365
  r.tm_yday = static_cast<int16_t>(d);
  r.tm_wday = static_cast<int16_t>((days + d + epoch_weekday) % 7);  // sum below 49674 + 366 + 4

  ++d;  // day of the year from 1
  if (is_leap(year)) {
    if (d == 60) {  // February 29
      r.tm_mon = 1;
      r.tm_mday = 29;
      return &r;
    }
    if (d > 60) --d;
  }
  int mon = 0;
  while (mon < months_per_year - 1 && d > static_cast<uint32_t>(days_per_month[mon])) {
    d -= static_cast<uint32_t>(days_per_month[mon]);
    ++mon;
  }
  r.tm_mon = static_cast<int16_t>(mon);
  r.tm_mday = static_cast<int16_t>(d);
  return &r;
}

}  // namespace caltime
