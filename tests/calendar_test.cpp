// SPDX-License-Identifier: MIT
// Conversions between clock readings, counts and calendar records.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include "caltime/calendar.h"
#include "caltime/zone.h"
#include "param_name.h"
#include "tz_env.h"

namespace {

using caltime::clockdate;
using caltime::clocktime;

// A reading from its natural field order: year, month, day, hour, minute, second.
struct Reading {
  int16_t year;
  int8_t month, day;
  uint8_t hour, minute, second;
};

caltime::time_t to_count(const Reading& r) {
  const clockdate d{r.year, r.day, r.month};
  const clocktime t{r.minute, r.hour, 0, r.second};
  return caltime::dostounix(&d, &t);
}

struct Fields {
  int year, month, day, hour, minute, second, isdst;
};

Fields fields_of(const caltime::tm* t) {
  return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, t->tm_isdst};
}

bool operator==(const Fields& a, const Fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.isdst == b.isdst;
}

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':' << f.second
            << " isdst " << f.isdst;
}

TEST(Dostounix, KnownCounts) {
  struct Case {
    const char* tz;
    Reading reading;
    caltime::time_t count;
  } cases[] = {
      {"GMT0", {1980, 1, 1, 0, 0, 0}, 315532800},
      {"GMT0", {2000, 2, 29, 6, 0, 0}, 951804000},
      {"GMT0", {2038, 1, 19, 3, 14, 7}, 2147483647},
      {"GMT0", {1981, 3, 1, 0, 0, 0}, 352252800},  // after the leap day of a block's first year
      {nullptr, {1980, 1, 1, 0, 0, 0}, 315550800},
      {nullptr, {2038, 1, 19, 3, 14, 7}, -2147465649},  // wrapped on the way
      {nullptr, {1987, 7, 1, 12, 0, 0}, 552153600},     // daylight time: one hour less
      {"GMT0", {1979, 12, 31, 23, 59, 59}, 315532799},  // before the clock's range, still exact
      {"GMT0", {1970, 1, 1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(to_count(c.reading), c.count) << (c.tz ? c.tz : "(unset)") << " " << c.reading.year;
  }
}

TEST(Dostounix, MonthOutsideTheYearIsHeldToTheTable) {
  // Month 0 counts as January; month 13 starts at the year's length (and, as
  // a month after February, takes the leap day): the first of the next year.
  ScopedTz tz("GMT0");
  struct Case {
    Reading reading;
    caltime::time_t count;
  } cases[] = {
      {{2000, 0, 1, 0, 0, 0}, 946684800},    // 2000-01-01
      {{2001, 0, 15, 6, 0, 0}, 979538400},   // 2001-01-15 06:00
      {{2000, 13, 1, 0, 0, 0}, 978307200},   // 2001-01-01
      {{2001, 13, 1, 0, 0, 0}, 1009843200},  // 2002-01-01
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_count(c.reading), c.count) << c.reading.year << " month " << int{c.reading.month};
}

TEST(Dostounix, OutOfRangeFieldsStayDefined) {
  // Months 0 and 13 and odd days read no table out of range; the count is
  // merely whatever the arithmetic gives.  The sanitizer build judges this.
  ScopedTz tz("GMT0");
  for (int8_t month : {int8_t{0}, int8_t{13}, int8_t{-128}, int8_t{127}})
    for (int8_t day : {int8_t{0}, int8_t{-128}, int8_t{127}}) {
      const clockdate d{2000, day, month};
      const clocktime t{255, 255, 255, 255};
      (void)caltime::dostounix(&d, &t);
    }
  const clockdate d{-32768, 1, 1};
  const clocktime t{0, 0, 0, 0};
  (void)caltime::dostounix(&d, &t);
}

TEST(Gmtime, KnownBreakdowns) {
  struct Case {
    caltime::time_t count;
    Fields fields;
    int wday, yday;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}, 4, 0},
      {951782400, {2000, 2, 29, 0, 0, 0, 0}, 2, 59},
      {951868800, {2000, 3, 1, 0, 0, 0, 0}, 3, 60},
      {978307199, {2000, 12, 31, 23, 59, 59, 0}, 0, 365},
      {2147483647, {2038, 1, 19, 3, 14, 7, 0}, 2, 18},
      // Read unsigned: past 2038 the count goes on to 2^32 - 1.
      {static_cast<caltime::time_t>(2147483648u), {2038, 1, 19, 3, 14, 8, 0}, 2, 18},
      {static_cast<caltime::time_t>(4102444799u), {2099, 12, 31, 23, 59, 59, 0}, 4, 364},
      // Every fourth year is a leap year here, 2100 too, so the end of the
      // count falls one day before the Gregorian 2106-02-07.
      {-1, {2106, 2, 6, 6, 28, 15, 0}, 0, 36},
  };
  for (const Case& c : cases) {
    const caltime::tm* t = caltime::gmtime(&c.count);
    EXPECT_EQ(fields_of(t), c.fields) << c.count;
    EXPECT_EQ(t->tm_wday, c.wday) << c.count;
    EXPECT_EQ(t->tm_yday, c.yday) << c.count;
  }
}

TEST(Gmtime, NeverAppliesDaylightTime) {
  // Right after tzset of a daylight zone, a summer count: the fields are
  // UTC's, with tm_isdst 0, through both the shared and the caller's record.
  ScopedTz tz("EST5EDT");
  caltime::tzset();
  ASSERT_EQ(caltime::daylight, 1);
  const caltime::time_t summer = 1215172800;  // 2008-07-04 12:00:00 UTC
  caltime::tm out;
  for (const caltime::tm* t : {caltime::gmtime(&summer), caltime::gmtime_r(&summer, &out)}) {
    EXPECT_EQ(fields_of(t), (Fields{2008, 7, 4, 12, 0, 0, 0}));
    EXPECT_EQ(t->tm_yday, 185);
  }
}

TEST(Localtime, StandardInstantsOnChangeoverSundays) {
  // Instants given in local standard time, 1987, built-in zone: the April
  // hour 02:00 standard shows as 03:00; in October 01:00 to 01:59 standard
  // still shows daylight time, so 02:00 to 02:59 is shown twice.
  ScopedTz tz(nullptr);
  struct Case {
    Reading standard;
    Fields shown;
  } cases[] = {
      {{1987, 4, 5, 1, 30, 0}, {1987, 4, 5, 1, 30, 0, 0}},
      {{1987, 4, 5, 2, 30, 0}, {1987, 4, 5, 3, 30, 0, 1}},
      {{1987, 10, 25, 0, 30, 0}, {1987, 10, 25, 1, 30, 0, 1}},
      {{1987, 10, 25, 1, 30, 0}, {1987, 10, 25, 2, 30, 0, 1}},
      {{1987, 10, 25, 2, 30, 0}, {1987, 10, 25, 2, 30, 0, 0}},
      {{1987, 10, 24, 23, 30, 0}, {1987, 10, 25, 0, 30, 0, 1}},  // the added hour carries into the next day
  };
  for (const Case& c : cases) {
    // The standard-time count: the GMT0 count of the same fields plus the offset.
    ScopedTz::set("GMT0");
    const caltime::time_t count = static_cast<caltime::time_t>(static_cast<uint32_t>(to_count(c.standard)) + 18000u);
    ScopedTz::set(nullptr);
    EXPECT_EQ(fields_of(caltime::localtime(&count)), c.shown) << c.standard.hour;
  }
}

// Days in month (1 to 12) of year, every fourth year a leap year.
int month_days(int year, int month) {
  static const int common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return common[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

// Weekday (Sunday 0) of a date, counted day by day from Thursday 1970-01-01
// with the every-fourth-year rule: an oracle apart from the code under test.
int weekday(int year, int month, int day) {
  long days = 0;
  for (int y = 1970; y < year; ++y) days += y % 4 == 0 ? 366 : 365;
  for (int m = 1; m < month; ++m) days += month_days(year, m);
  days += day - 1;
  return static_cast<int>((days + 4) % 7);
}

// The changeover Sundays of a year: first Sunday in April from 1987, the
// last before; last Sunday in October.
int april_sunday(int year) {
  if (year >= 1987) return 1 + (7 - weekday(year, 4, 1)) % 7;
  return 30 - weekday(year, 4, 30);
}
int october_sunday(int year) { return 31 - weekday(year, 10, 31); }

struct RoundTripZone {
  const char* tz;
  bool daylight;
};

void PrintTo(const RoundTripZone& z, std::ostream* os) { *os << "TZ " << (z.tz ? z.tz : "(unset)"); }

class RoundTrip : public testing::TestWithParam<RoundTripZone> {};

// localtime(dostounix(reading)) is the reading, every hour of 1980 to 2099,
// but for the hour 02:00 to 02:59 of the April Sunday, which does not exist
// in daylight time and comes back an hour earlier in standard time.
TEST_P(RoundTrip, EveryHourComesBack) {
  ScopedTz tz(GetParam().tz);
  const bool dst_zone = GetParam().daylight;
  for (int year = 1980; year <= 2099; ++year) {
    const int spring = april_sunday(year), autumn = october_sunday(year);
    int yday = 0;
    for (int month = 1; month <= 12; ++month) {
      const int days = month_days(year, month);
      for (int day = 1; day <= days; ++day, ++yday) {
        const int wday = weekday(year, 1, 1) + yday;
        for (int hour = 0; hour < 24; ++hour) {
          const Reading r{static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day),
                          static_cast<uint8_t>(hour), static_cast<uint8_t>((hour * 7 + day) % 60),
                          static_cast<uint8_t>((hour * 13 + month) % 60)};
          const bool after_start = month > 4 || (month == 4 && (day > spring || (day == spring && hour >= 2)));
          const bool before_end = month < 10 || (month == 10 && (day < autumn || (day == autumn && hour < 2)));
          const bool gap = dst_zone && month == 4 && day == spring && hour == 2;
          Fields want{year, month, day, gap ? 1 : hour, r.minute, r.second,
                      dst_zone && !gap && after_start && before_end ? 1 : 0};
          const caltime::time_t count = to_count(r);
          const caltime::tm* t = caltime::localtime(&count);
          ASSERT_EQ(fields_of(t), want);
          ASSERT_EQ(t->tm_yday, yday) << want;
          ASSERT_EQ(t->tm_wday, wday % 7) << want;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, RoundTrip,
                         testing::Values(RoundTripZone{nullptr, true}, RoundTripZone{"GMT0", false},
                                         RoundTripZone{"EST5", false}, RoundTripZone{"CET-1CEST", true},
                                         // An offset that wraps in 32 bits changes nothing.
                                         RoundTripZone{"UTC-99999999999ABC", true}),
                         [](const auto& info) { return param_name(info.index, info.param.tz); });

TEST(Splittime, EveryCountGivesFieldsInRange) {
  // Sampled across the whole unsigned range, both ways, in a daylight zone.
  ScopedTz tz("EST5EDT");
  caltime::tzset();
  for (uint64_t u = 0; u <= 0xFFFFFFFFu; u += 9973 * 3) {
    for (int16_t apply : {int16_t{0}, int16_t{1}}) {
      const caltime::tm* t = caltime::_SPLITTIME(static_cast<caltime::time_t>(static_cast<uint32_t>(u)), apply);
      ASSERT_TRUE(t->tm_sec >= 0 && t->tm_sec <= 59 && t->tm_min >= 0 && t->tm_min <= 59 && t->tm_hour >= 0 &&
                  t->tm_hour <= 23 && t->tm_mday >= 1 && t->tm_mday <= 31 && t->tm_mon >= 0 && t->tm_mon <= 11 &&
                  t->tm_year >= 70 && t->tm_year <= 206 && t->tm_wday >= 0 && t->tm_wday <= 6 &&
                  t->tm_yday >= 0 && t->tm_yday <= 365 && (t->tm_isdst == 0 || t->tm_isdst == apply))
          << u;
    }
  }
}

TEST(Gmtime, EveryDayOfTheCount) {
  // Each day from 1970-01-01 to the end of the count in 2106, at a time of
  // day that moves, against a calendar walked day by day.
  int year = 1970, month = 1, day = 1, yday = 0;
  for (uint32_t days = 0; days <= 49710; ++days) {
    const uint32_t second_of_day = days * 7919u % 86400u;
    const uint64_t u = uint64_t{days} * 86400u + second_of_day;
    if (u > 0xFFFFFFFFu) break;
    const caltime::time_t t = static_cast<caltime::time_t>(static_cast<uint32_t>(u));
    caltime::tm out;
    caltime::gmtime_r(&t, &out);
    const Fields want{year, month, day, static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                      static_cast<int>(second_of_day % 60), 0};
    ASSERT_EQ(fields_of(&out), want) << days;
    ASSERT_EQ(out.tm_yday, yday) << want;
    ASSERT_EQ(out.tm_wday, static_cast<int>((days + 4) % 7)) << want;
    ++yday;
    if (++day > month_days(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
        yday = 0;
      }
    }
  }
}

TEST(Gettime, HundredthsAgreeWithTheHostClock) {
  // The clock read just before and just after, within one second: the
  // hundredths lie between theirs, and the second is theirs.  Samples spread
  // over the second by waits of 7 ms.
  int checked = 0;
  for (int tries = 0; tries < 400 && checked < 40; ++tries, usleep(7000)) {
    struct timespec before {}, after {};
    clock_gettime(CLOCK_REALTIME, &before);
    caltime::clocktime t{};
    caltime::gettime(&t);
    clock_gettime(CLOCK_REALTIME, &after);
    if (before.tv_sec != after.tv_sec) continue;
    struct tm local {};
    localtime_r(&before.tv_sec, &local);
    EXPECT_GE(t.hundredths, before.tv_nsec / 10000000) << before.tv_nsec;
    EXPECT_LE(t.hundredths, after.tv_nsec / 10000000) << after.tv_nsec;
    EXPECT_EQ(t.second, local.tm_sec > 59 ? 59 : local.tm_sec);
    ++checked;
  }
  EXPECT_EQ(checked, 40);
}

}  // namespace
