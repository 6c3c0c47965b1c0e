// SPDX-License-Identifier: MIT
// The calls with an explicit zone or a caller's record: they give the shared
// forms' answers, write nothing shared, and run side by side in threads.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "app/dateline.h"
#include "caltime/calendar.h"
#include "caltime/zone.h"
#include "param_name.h"
#include "tz_env.h"

namespace {

// Zones with and without daylight time, east and west, and one whose offset
// wraps in 32 bits; null is the built-in zone (TZ unset).
const char* const zones[] = {nullptr, "EST5EDT", "GMT0", "PST8PDT", "CET-1CEST", "EST5", "UTC-99999999999ABC"};
// What TZ holds while the explicit forms run: a zone unlike every one above.
constexpr const char* other_tz = "XYZ11ABC";

// Every field of a record in one number, so that two can be compared whole.
uint64_t pack(const caltime::tm& t) {
  const int16_t f[] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  uint64_t v = 0;
  for (int16_t x : f) v = v * 1000003u + static_cast<uint16_t>(x);
  return v;
}

caltime::zone zone_of(const char* tz) {
  caltime::zone z;
  memset(&z, 0x55, sizeof z);  // stale bytes: zone_from_tz must set every field
  caltime::zone_from_tz(tz, &z);
  return z;
}

// One reading per hour, 1980-01-01 to 2099-12-31, minutes and seconds moving.
template <typename Visit>
void every_hour(Visit visit) {
  for (int16_t year = 1980; year <= 2099; ++year)
    for (int8_t month = 1; month <= 12; ++month) {
      const int days = month == 2 ? (year % 4 == 0 ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
      for (int8_t day = 1; day <= days; ++day)
        for (uint8_t hour = 0; hour < 24; ++hour) {
          const caltime::clockdate d{year, day, month};
          const caltime::clocktime t{static_cast<uint8_t>((hour * 7 + day) % 60), hour, 0,
                                     static_cast<uint8_t>((hour * 13 + month) % 60)};
          visit(d, t);
        }
    }
}

class Agreement : public testing::TestWithParam<const char*> {};

// Under TZ = the zone, the shared forms; under another TZ, the explicit
// forms with the zone read from the same text: the same counts and records.
TEST_P(Agreement, ExplicitZoneGivesTheSharedAnswers) {
  std::vector<caltime::time_t> counts;
  std::vector<uint64_t> records;
  {
    ScopedTz tz(GetParam());
    every_hour([&](const caltime::clockdate& d, const caltime::clocktime& t) {
      const caltime::time_t count = caltime::dostounix(&d, &t);
      counts.push_back(count);
      records.push_back(pack(*caltime::localtime(&count)));
    });
  }
  ScopedTz tz(other_tz);
  const caltime::zone z = zone_of(GetParam());
  size_t i = 0;
  every_hour([&](const caltime::clockdate& d, const caltime::clocktime& t) {
    const caltime::time_t count = caltime::dostounix_z(&z, &d, &t);
    ASSERT_EQ(count, counts[i]) << d.year << '-' << int{d.month} << '-' << int{d.day} << ' ' << int{t.hour};
    caltime::tm out;
    ASSERT_EQ(pack(*caltime::localtime_rz(&z, &count, &out)), records[i]) << count;
    ++i;
  });
  EXPECT_EQ(i, counts.size());
}

INSTANTIATE_TEST_SUITE_P(Zones, Agreement, testing::ValuesIn(zones),
                         [](const auto& info) { return param_name(info.index, info.param); });

TEST(ZoneFromTz, ReadsWhatTzsetReads) {
  // Texts that take each path of the rule, compared field by field with
  // what tzset leaves in the shared state.
  for (const char* text : {static_cast<const char*>(nullptr), "", "EST", "E1T5EDT", "EST5", "CET-1CEST", "EST5:30EDT",
                           "EST5 E D T", "UTC596524", "aaa5zzz"}) {
    ScopedTz tz(text);
    caltime::tzset();
    const caltime::zone z = zone_of(text);
    EXPECT_EQ(z.timezone, caltime::timezone) << (text ? text : "(null)");
    EXPECT_EQ(z.daylight, caltime::daylight) << (text ? text : "(null)");
    EXPECT_EQ(memcmp(z.tzname, caltime::tzname, sizeof z.tzname), 0) << (text ? text : "(null)");
  }
}

TEST(Reentrant, WritesNothingShared) {
  // Shared record, text and zone state hold known values; TZ then names
  // another zone, which a call that slipped into tzset would pick up.
  ScopedTz tz("PST8PDT");
  caltime::tzset();
  const caltime::time_t first = 951782400;  // 2000-02-29 00:00:00 UTC
  const char* shared_text = dateline::ctime(&first);
  const caltime::tm* shared_tm = caltime::gmtime(&first);
  const caltime::tm tm_before = *shared_tm;
  const std::string text_before = shared_text;
  const int32_t timezone_before = caltime::timezone;
  const int16_t daylight_before = caltime::daylight;
  char names_before[2][4];
  memcpy(names_before, caltime::tzname, sizeof names_before);
  ScopedTz::set("CET-1CEST");

  const caltime::zone z = zone_of("EST5EDT");
  const caltime::time_t later = 1215172800;  // 2008-07-04 12:00:00 UTC
  caltime::tm out{};
  char buf[dateline::text_bytes];
  EXPECT_EQ(caltime::localtime_rz(&z, &later, &out), &out);
  EXPECT_EQ(out.tm_hour, 8);  // EDT
  EXPECT_EQ(caltime::localtime_r(&later, &out), &out);
  EXPECT_EQ(out.tm_hour, 14);  // CET-1CEST read afresh: one hour east, and daylight time
  EXPECT_EQ(caltime::gmtime_r(&later, &out), &out);
  EXPECT_EQ(out.tm_hour, 12);
  EXPECT_STREQ(dateline::ctime_rz(&z, &later, buf), "Fri Jul 04 08:00:00 2008\n");
  EXPECT_STREQ(dateline::ctime_r(&later, buf), "Fri Jul 04 14:00:00 2008\n");
  const caltime::clockdate d{2008, 4, 7};
  const caltime::clocktime t{0, 8, 0, 0};
  EXPECT_EQ(caltime::dostounix_z(&z, &d, &t), later);

  EXPECT_EQ(pack(*shared_tm), pack(tm_before));
  EXPECT_EQ(std::string(shared_text), text_before);
  EXPECT_EQ(caltime::timezone, timezone_before);
  EXPECT_EQ(caltime::daylight, daylight_before);
  EXPECT_EQ(memcmp(caltime::tzname, names_before, sizeof names_before), 0);
}

TEST(Reentrant, EightThreadsEachWithItsOwnZone) {
  constexpr size_t threads = 8;
  constexpr uint32_t per_thread = 1000000;
  const char* const thread_zones[threads] = {"EST5EDT", "GMT0", "PST8PDT", "CET-1CEST",
                                             "EST5",    "JST-9", "UTC-99999999999ABC", "AAA3BBB"};
  // Counts spread over the whole unsigned range, a different start per thread.
  auto count_at = [](size_t k, uint32_t i) { return static_cast<caltime::time_t>(static_cast<uint32_t>(k * 7919u + i * 4294u)); };
  // A count's record and line under zone z, folded into one number.
  auto answer = [](const caltime::zone& z, caltime::time_t t) {
    caltime::tm out;
    char buf[dateline::text_bytes];
    dateline::ctime_rz(&z, &t, buf);
    uint64_t h = pack(*caltime::localtime_rz(&z, &t, &out));
    for (char c : buf) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
    return h;
  };

  // The one-thread answers, in order, for each zone.
  std::vector<std::vector<uint64_t>> want(threads);
  for (size_t k = 0; k < threads; ++k) {
    const caltime::zone z = zone_of(thread_zones[k]);
    want[k].reserve(per_thread);
    for (uint32_t i = 0; i < per_thread; ++i) want[k].push_back(answer(z, count_at(k, i)));
  }

  std::vector<size_t> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (size_t k = 0; k < threads; ++k)
    pool.emplace_back([&, k] {
      const caltime::zone z = zone_of(thread_zones[k]);
      for (uint32_t i = 0; i < per_thread; ++i)
        if (answer(z, count_at(k, i)) != want[k][i]) ++mismatches[k];
    });
  for (std::thread& t : pool) t.join();
  for (size_t k = 0; k < threads; ++k) EXPECT_EQ(mismatches[k], 0u) << thread_zones[k];
}

}  // namespace
