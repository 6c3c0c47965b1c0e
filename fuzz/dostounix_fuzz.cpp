// SPDX-License-Identifier: MIT
// dostounix on any clock record, under a zone picked by the input.  Nothing
// may go wrong for any record; for a reading the DOS clock can hold, the
// breakdown of its count must give the reading back, but for the hour the
// April changeover skips, which comes back an hour earlier in standard time.
#include <stdint.h>
#include <string.h>

#include <string>

#include "caltime/calendar.h"
#include "caltime/zone.h"
#include "fuzz_platform.h"

namespace {

const char* const zones[] = {nullptr, "GMT0", "EST5", "EST5EDT", "CET-1CEST", "PST8PDT", "UTC-99999999999ABC"};
constexpr size_t zone_count = sizeof zones / sizeof zones[0];

// Days in month (1 to 12) of year under the every-fourth-year rule.
int month_days(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // year (2 bytes), day, month, minute, hour, hundredths, second, zone; any rest is TZ.
  if (size < 9) return 0;
  caltime::clockdate d{};
  caltime::clocktime t{};
  memcpy(&d.year, data, 2);
  memcpy(&d.day, data + 2, 1);
  memcpy(&d.month, data + 3, 1);
  memcpy(&t, data + 4, 4);
  std::string tz;
  if (data[8] < zone_count) {
    fuzz_tz = zones[data[8]];
  } else {
    tz.assign(reinterpret_cast<const char*>(data + 9), strnlen(reinterpret_cast<const char*>(data + 9), size - 9));
    fuzz_tz = tz.c_str();
  }

  const caltime::time_t count = caltime::dostounix(&d, &t);
  const bool reading = d.year >= 1980 && d.year <= 2099 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                       d.day <= month_days(d.year, d.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
  if (!reading) return 0;
  const caltime::tm* back = caltime::localtime(&count);
  check_in_range(back);
  const bool same_day = back->tm_year + 1900 == d.year && back->tm_mon + 1 == d.month && back->tm_mday == d.day &&
                        back->tm_min == t.minute && back->tm_sec == t.second;
  if (!same_day) abort();
  if (back->tm_hour == t.hour) return 0;
  // The skipped hour: 02:00 to 02:59 on an April Sunday, shown as 01:xx standard.
  if (!(d.month == 4 && t.hour == 2 && back->tm_hour == 1 && back->tm_isdst == 0 && back->tm_wday == 0 &&
        caltime::daylight != 0))
    abort();
  return 0;
}
