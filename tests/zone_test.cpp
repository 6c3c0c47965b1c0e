// SPDX-License-Identifier: MIT
// The zone rule read from TZ, and the fixed daylight-saving rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "caltime/zone.h"
#include "param_name.h"
#include "tz_env.h"

namespace {

struct ZoneCase {
  const char* tz;  // null: TZ not set
  int32_t timezone;
  int16_t daylight;
  const char* standard;
  const char* daylight_name;
};

const ZoneCase zone_cases[] = {
    {nullptr, 18000, 1, "EST", "EDT"},
    {"", 18000, 1, "EST", "EDT"},
    {"EST", 18000, 1, "EST", "EDT"},        // too short
    {"ESTX", 18000, 1, "EST", "EDT"},       // no number
    {"EST+", 18000, 1, "EST", "EDT"},       // sign without digit
    {"E1T5EDT", 18000, 1, "EST", "EDT"},    // second character not a letter
    {"AB\xC4" "5CDT", 18000, 1, "EST", "EDT"},  // a byte from 0x80 up is no letter
    {"1BC5", 18000, 1, "EST", "EDT"},           // first character not a letter, the next two letters
    {"_ST5EDT", 18000, 1, "EST", "EDT"},
    // The lower-case ends of the alphabet in each name position, and the
    // bytes just outside them (` before a, { after z).
    {"aaa5zzz", 18000, 1, "aaa", "zzz"},
    {"zzz5aaa", 18000, 1, "zzz", "aaa"},
    {"azA5Zza", 18000, 1, "azA", "Zza"},
    {"`BC5", 18000, 1, "EST", "EDT"},
    {"A{C5", 18000, 1, "EST", "EDT"},
    {"AB`5", 18000, 1, "EST", "EDT"},
    {"EST5{DT", 18000, 0, "EST", ""},
    {"EST5E`T", 18000, 0, "EST", ""},
    {"EST5ED{", 18000, 0, "EST", ""},
    {"EST5", 18000, 0, "EST", ""},
    {"EST+5", 18000, 0, "EST", ""},
    {"EST5EDT", 18000, 1, "EST", "EDT"},
    {"EST-5EDT", -18000, 1, "EST", "EDT"},
    {"est5edt", 18000, 1, "est", "edt"},
    {"PST8PDT", 28800, 1, "PST", "PDT"},
    {"CET-1CEST", -3600, 1, "CET", "CES"},
    {"XYZ+3ABC", 10800, 1, "XYZ", "ABC"},
    {"GMT0", 0, 0, "GMT", ""},
    {"GMT0BST", 0, 1, "GMT", "BST"},
    {"EST5ED", 18000, 0, "EST", ""},
    {"EST5E1DT", 18000, 0, "EST", ""},
    {"EST5:30EDT", 18000, 1, "EST", "EDT"},  // minutes skipped
    {"EST5 EDT", 18000, 1, "EST", "EDT"},
    {"EST5 E D T", 18000, 0, "EST", ""},
    {"EST5EDT,M3.2.0,M11.1.0", 18000, 1, "EST", "EDT"},
    {"EST5E\xC4T", 18000, 0, "EST", ""},
    // The hour count and its product with 3600 wrap in 32 bits.
    {"UTC4294967297", 3600, 0, "UTC", ""},        // 2^32 + 1 hours
    {"UTC596524", -2147480896, 0, "UTC", ""},     // 596524 * 3600 = 2147486400, past 2^31
    {"UTC-99999999999ABC", -136212976, 1, "UTC", "ABC"},
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << "TZ " << (c.tz ? c.tz : "(unset)"); }

class ZoneTable : public testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTable, SetsWholeZoneState) {
  const ZoneCase& c = GetParam();
  // Leave stale state behind first: every call must set all of it.
  ScopedTz tz("QQQ7RRR");
  caltime::tzset();
  ScopedTz::set(c.tz);
  caltime::tzset();
  EXPECT_EQ(caltime::timezone, c.timezone);
  EXPECT_EQ(caltime::daylight, c.daylight);
  EXPECT_STREQ(caltime::tzname[0], c.standard);
  EXPECT_STREQ(caltime::tzname[1], c.daylight_name);
  EXPECT_EQ(caltime::tzname[0][3], 0);
  EXPECT_EQ(caltime::tzname[1][3], 0);
}

INSTANTIATE_TEST_SUITE_P(Tz, ZoneTable, testing::ValuesIn(zone_cases),
                         [](const auto& info) { return param_name(info.index, info.param.tz); });

TEST(Zone, ReadsAVeryLongValueWhole) {
  // 64 MiB: hours digits, filler, then the daylight name at the very end.
  // (That its cost grows with the length and no faster, the test tzset_linear
  // shows by counting instructions.)
  std::string value = "ABC";
  value.append(32u << 20, '0');
  value += '1';
  value.append((32u << 20) - 7, ':');
  value += "XYZ";
  ScopedTz tz(value.c_str());
  caltime::tzset();
  EXPECT_EQ(caltime::timezone, 3600);
  EXPECT_EQ(caltime::daylight, 1);
  EXPECT_STREQ(caltime::tzname[1], "XYZ");
}

// Calls in a row, each after TZ is set as the row says: every call sets
// the zone its own TZ gives, whatever the call before it read, and all of
// the state, whatever a caller wrote into it in between.
TEST(Zone, EachCallSetsTheZoneOfTheTzItFinds) {
  // Two values longer than any kept text, alike up to their last letters.
  const std::string far_xyz = "ABC1" + std::string(100, ':') + "XYZ";
  const std::string far_qrs = "ABC1" + std::string(100, ':') + "QRS";
  struct Step {
    const char* tz;
    int32_t timezone;
    int16_t daylight;
    const char* standard;
    const char* daylight_name;
    bool scribble;  // write over the state before this call
  };
  const Step steps[] = {
      {"EST5EDT", 18000, 1, "EST", "EDT", false},
      {"PST8PDT", 28800, 1, "PST", "PDT", false},  // same length, other text
      {"PST8PDT", 28800, 1, "PST", "PDT", true},   // the same text, the state written over between
      {"PST8PDQ", 28800, 1, "PST", "PDQ", false},  // differs in the last byte the rule reads
      {"PST8PD", 28800, 0, "PST", "", false},      // ends there
      {"PST8PDQ,M3", 28800, 1, "PST", "PDQ", false},  // more past what the rule reads
      {"PST80PDQ", 288000, 1, "PST", "PDQ", false},
      {"CET-1CEST", -3600, 1, "CET", "CES", false},  // longer
      {nullptr, 18000, 1, "EST", "EDT", false},      // unset
      {"", 18000, 1, "EST", "EDT", false},           // set, empty: the same zone as unset
      {"GMT0", 0, 0, "GMT", "", false},
      {nullptr, 18000, 1, "EST", "EDT", true},
      {far_xyz.c_str(), 3600, 1, "ABC", "XYZ", false},
      {far_qrs.c_str(), 3600, 1, "ABC", "QRS", false},  // differs only past what is kept
      {far_qrs.c_str(), 3600, 1, "ABC", "QRS", true},
      {"GMT0", 0, 0, "GMT", "", false},
      {"GMT0x", 0, 0, "GMT", "", false},  // the last text and one byte more
      {"GMT0", 0, 0, "GMT", "", true},
  };
  ScopedTz tz(nullptr);
  for (const Step& step : steps) {
    const std::string name = step.tz ? std::string(step.tz).substr(0, 12) : "(unset)";
    ScopedTz::set(step.tz);
    if (step.scribble) {
      caltime::timezone = 12345;
      caltime::daylight = 7;
      memcpy(caltime::tzname, "QQQ\0RRR\0", sizeof caltime::tzname);
    }
    caltime::tzset();
    EXPECT_EQ(caltime::timezone, step.timezone) << name;
    EXPECT_EQ(caltime::daylight, step.daylight) << name;
    EXPECT_STREQ(caltime::tzname[0], step.standard) << name;
    EXPECT_STREQ(caltime::tzname[1], step.daylight_name) << name;
  }
}

// Day numbers of the year, from 0.
constexpr int16_t common(int16_t month_start, int16_t day) { return static_cast<int16_t>(month_start + day - 1); }
constexpr int16_t apr = 90, may = 120, oct = 273;  // first days of April, May, October (common year)

struct DstCase {
  int16_t year;
  int16_t yday;
  int16_t hour;
  int16_t expected;
  int16_t month = 0;  // 0: derived from yday
};

const DstCase dst_cases[] = {
    // 1986: last Sunday in April (27) hour 2 to last Sunday in October (26) hour 1.
    {1986, common(apr, 27), 1, 0}, {1986, common(apr, 27), 2, 1},
    {1986, common(apr, 26), 23, 0}, {1986, common(apr, 28), 0, 1},
    {1986, common(oct, 26), 1, 1}, {1986, common(oct, 26), 2, 0},
    {1986, common(oct, 25), 23, 1}, {1986, common(oct, 27), 0, 0},
    // 1987: first Sunday in April (5) to last Sunday in October (25).
    {1987, common(apr, 5), 1, 0}, {1987, common(apr, 5), 2, 1},
    {1987, common(apr, 4), 23, 0}, {1987, common(apr, 6), 0, 1},
    {1987, common(oct, 25), 0, 1}, {1987, common(oct, 25), 1, 1},
    {1987, common(oct, 25), 2, 0}, {1987, common(oct, 26), 0, 0},
    // 1988, a leap year (one day later in the year): April 3 to October 30.
    {1988, common(apr, 3) + 1, 1, 0}, {1988, common(apr, 3) + 1, 2, 1},
    {1988, common(apr, 2) + 1, 23, 0},
    {1988, common(oct, 30) + 1, 1, 1}, {1988, common(oct, 30) + 1, 2, 0},
    {1988, common(oct, 31) + 1, 0, 0},
    // 2000: April 2 to October 29.
    {2000, common(apr, 2) + 1, 1, 0}, {2000, common(apr, 2) + 1, 2, 1},
    {2000, common(oct, 29) + 1, 1, 1}, {2000, common(oct, 29) + 1, 2, 0},
    // February 29 and March are standard time; May to September daylight at every hour.
    {2000, 59, 12, 0}, {2000, 60, 12, 0}, {1987, common(apr, 1) - 1, 23, 0},
    {1987, may, 0, 1}, {1987, common(oct, 1) - 1, 23, 1}, {2000, may + 1, 0, 1},
    // Days outside the year never read past the month table.
    {1987, 400, 12, 0}, {1987, -5, 12, 0}, {1988, 365, 23, 0},
    // The month given: April and October around their changeover Sundays
    // and at the hour boundary, as with the month derived.
    {1987, common(apr, 4), 23, 0, 4}, {1987, common(apr, 5), 1, 0, 4}, {1987, common(apr, 5), 2, 1, 4},
    {1987, common(apr, 6), 0, 1, 4}, {1986, common(apr, 27), 1, 0, 4}, {1986, common(apr, 27), 2, 1, 4},
    {1988, common(apr, 3) + 1, 1, 0, 4}, {1988, common(apr, 3) + 1, 2, 1, 4},
    {1987, common(oct, 24), 23, 1, 10}, {1987, common(oct, 25), 1, 1, 10}, {1987, common(oct, 25), 2, 0, 10},
    {1987, common(oct, 26), 0, 0, 10}, {2000, common(oct, 29) + 1, 1, 1, 10}, {2000, common(oct, 29) + 1, 2, 0, 10},
};

TEST(Isdst, FollowsTheFixedRule) {
  for (const DstCase& c : dst_cases) {
    EXPECT_EQ(caltime::_ISDST(c.hour, c.yday, c.month, static_cast<int16_t>(c.year - 1970)), c.expected)
        << c.year << " day " << c.yday << " hour " << c.hour << " month " << c.month;
  }
}

TEST(Isdst, AGivenMonthDecidesTheSeason) {
  // With the month given, May to September are daylight time and January to
  // March, November and December standard time, whatever the day and hour.
  for (int16_t month = 1; month <= 12; ++month) {
    if (month == 4 || month == 10) continue;
    const int16_t want = month >= 5 && month <= 9 ? 1 : 0;
    for (int16_t years : {int16_t{16}, int16_t{17}, int16_t{18}, int16_t{30}})
      for (int16_t yday : {int16_t{0}, int16_t{95}, int16_t{200}, int16_t{300}, int16_t{365}})
        for (int16_t hour : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{23}})
          ASSERT_EQ(caltime::_ISDST(hour, yday, month, years), want) << "month " << month << " day " << yday;
  }
}

TEST(Isdst, DaylightFromMayToSeptemberOnly) {
  // Every day and hour of 1980 to 2099: January to March, November and December
  // are never daylight time, May to September always.
  for (int16_t years = 10; years < 130; ++years) {
    const bool leap = (years + 70) % 4 == 0;
    const int16_t last_day = leap ? 365 : 364;
    const int16_t april = leap ? 91 : 90, september_end = leap ? 273 : 272;
    for (int16_t yday = 0; yday <= last_day; ++yday) {
      const bool winter = yday < april || yday > (leap ? 304 : 303);
      const bool summer = yday >= (leap ? 121 : 120) && yday <= september_end;
      if (!winter && !summer) continue;
      for (int16_t hour = 0; hour < 24; ++hour)
        ASSERT_EQ(caltime::_ISDST(hour, yday, 0, years), summer ? 1 : 0) << years << " " << yday;
    }
  }
}

}  // namespace
