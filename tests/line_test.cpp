// SPDX-License-Identifier: MIT
// The date line text: asctime and ctime.
#include <gtest/gtest.h>

#include <string.h>

#include "app/dateline.h"
#include "tz_env.h"

namespace {

caltime::tm record(int year, int mon, int mday, int hour, int min, int sec, int wday) {
  caltime::tm t{};
  t.tm_year = static_cast<int16_t>(year - 1900);
  t.tm_mon = static_cast<int16_t>(mon - 1);
  t.tm_mday = static_cast<int16_t>(mday);
  t.tm_hour = static_cast<int16_t>(hour);
  t.tm_min = static_cast<int16_t>(min);
  t.tm_sec = static_cast<int16_t>(sec);
  t.tm_wday = static_cast<int16_t>(wday);
  return t;
}

TEST(Asctime, FormatsRecords) {
  struct Case {
    caltime::tm t;
    const char* line;
  } cases[] = {
      {record(1990, 7, 4, 9, 8, 7, 3), "Wed Jul 04 09:08:07 1990\n"},
      {record(2000, 1, 1, 0, 0, 0, 6), "Sat Jan 01 00:00:00 2000\n"},
      {record(2000, 2, 29, 6, 0, 0, 2), "Tue Feb 29 06:00:00 2000\n"},
      {record(2106, 12, 31, 23, 59, 59, 0), "Sun Dec 31 23:59:59 2106\n"},
      {record(5, 1, 1, 0, 0, 0, 1), "Mon Jan 01 00:00:00    5\n"},  // year right-aligned in four columns
      {record(0, 1, 1, 0, 0, 0, 1), "Mon Jan 01 00:00:00    0\n"},
      {record(9999, 1, 1, 0, 0, 0, 1), "Mon Jan 01 00:00:00 9999\n"},
      // Fields that do not fit their columns show question marks there.
      {record(1990, 13, 0, 24, 60, 99, 7), "??? ??? 00 24:60:99 1990\n"},
      {record(1990, 7, 4, 9, 8, 7, 7), "??? Jul 04 09:08:07 1990\n"},  // first index past each table
      {record(1990, 13, 4, 9, 8, 7, 3), "Wed ??? 04 09:08:07 1990\n"},
      {record(1990, 12, 4, 9, 8, 7, 6), "Sat Dec 04 09:08:07 1990\n"},  // last index of each
      {record(1990, 0, -1, -1, 100, -32768, -1), "??? ??? ?? ??:??:?? 1990\n"},
      {record(-1, 1, 1, 0, 0, 0, 0), "Sun Jan 01 00:00:00 ????\n"},
      {record(10000, 1, 1, 0, 0, 0, 0), "Sun Jan 01 00:00:00 ????\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(dateline::asctime(&c.t), c.line);
}

TEST(Asctime, EveryFieldValueKeepsTheShape) {
  // Each field through all 65536 values, the others valid: the text is always
  // 24 characters, a line feed and a zero byte, separators in place, and the
  // canary bytes on either side of the 26 are never touched.
  int16_t caltime::tm::*const fields[] = {&caltime::tm::tm_sec,  &caltime::tm::tm_min,  &caltime::tm::tm_hour,
                                          &caltime::tm::tm_mday, &caltime::tm::tm_mon,  &caltime::tm::tm_year,
                                          &caltime::tm::tm_wday, &caltime::tm::tm_yday, &caltime::tm::tm_isdst};
  for (auto field : fields) {
    for (int32_t v = -32768; v <= 32767; ++v) {
      caltime::tm t = record(1990, 7, 4, 9, 8, 7, 3);
      t.*field = static_cast<int16_t>(v);
      char guarded[8 + dateline::text_bytes + 8];
      memset(guarded, 0xA5, sizeof guarded);
      const char* line = dateline::asctime_r(&t, guarded + 8);
      ASSERT_EQ(line, guarded + 8);
      for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(guarded[i] == '\xA5' && guarded[8 + dateline::text_bytes + i] == '\xA5') << v;
      ASSERT_STREQ(line, dateline::asctime(&t));
      ASSERT_EQ(strlen(line), 25u) << v;
      ASSERT_TRUE(line[3] == ' ' && line[7] == ' ' && line[10] == ' ' && line[13] == ':' && line[16] == ':' &&
                  line[19] == ' ' && line[24] == '\n')
          << line;
    }
  }
}

TEST(Ctime, LocalLineOfACount) {
  ScopedTz tz(nullptr);
  const caltime::time_t count = 647096887;  // 1990-07-04 13:08:07 UTC
  EXPECT_STREQ(dateline::ctime(&count), "Wed Jul 04 09:08:07 1990\n");
  // The line and the record are shared: the next call overwrites both.
  const caltime::time_t midnight = 946702800;  // 2000-01-01 05:00:00 UTC
  const char* first = dateline::ctime(&count);
  EXPECT_EQ(dateline::ctime(&midnight), first);
  EXPECT_STREQ(first, "Sat Jan 01 00:00:00 2000\n");
}

}  // namespace
