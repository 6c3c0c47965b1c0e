// SPDX-License-Identifier: MIT
// The core over the scripted back end: clock reads that cross midnight, the
// text stream, and a failed write reported as a failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/dateline.h"
#include "caltime/calendar.h"
#include "fake_platform.h"
#include "platform/platform.h"

namespace {

class Seam : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::tz = "GMT0";
  }
};

// The count of a reading under GMT0, worked out by dostounix itself.
caltime::time_t count_of(int16_t year, int8_t month, int8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
  const caltime::clockdate d{year, day, month};
  const caltime::clocktime t{minute, hour, 0, second};
  return caltime::dostounix(&d, &t);
}

TEST_F(Seam, ReadAcrossMidnightIsWhollyTheNewDay) {
  // The date is read on the old day; the time of day just after midnight or
  // just before it.  Either way the reading is the new day's first instant,
  // not 1999-12-31 00:00:00 (a day early) nor 2000-01-01 23:59:59 (a day late).
  for (const fake::Time first_time : {fake::Time{0, 0, 0, 1}, fake::Time{23, 59, 59, 99}}) {
    fake::reset();
    fake::tz = "GMT0";
    fake::dates = {{1999, 12, 31}, {2000, 1, 1}};
    fake::times = {first_time, {0, 0, 0, 2}};
    caltime::time_t stored = 0;
    const caltime::time_t now = caltime::time(&stored);
    EXPECT_EQ(now, count_of(2000, 1, 1, 0, 0, 0)) << int{first_time.hour};
    EXPECT_EQ(stored, now);
    EXPECT_EQ(fake::time_reads, 2u);
  }
}

TEST_F(Seam, SameDayReadsTheTimeOnce) {
  fake::dates = {{2000, 2, 29}};
  fake::times = {{6, 0, 0, 50}};
  EXPECT_EQ(caltime::time(nullptr), 951804000);
  EXPECT_EQ(fake::date_reads, 2u);
  EXPECT_EQ(fake::time_reads, 1u);
}

TEST_F(Seam, TextStreamEndsEachLineInCrLf) {
  // More than one buffer's worth, so the stream drains midway too.
  std::string text, want;
  for (int i = 0; i < 100; ++i) {
    text += "ab\n";
    want += "ab\r\n";
  }
  caltime::platform::out_write(text.data(), text.size());
  EXPECT_TRUE(caltime::platform::out_flush());
  EXPECT_EQ(fake::written, want);
}

TEST_F(Seam, TextStreamPastOneBufferKeepsEveryByteInOrder) {
  // The buffer holds 128 bytes: 129 of them, and a text whose CR LF makes it
  // 129, each leave one byte over for a second write.
  const std::string plain = [] {
    std::string s;
    for (int i = 0; i < 129; ++i) s += static_cast<char>('!' + i % 90);
    return s;
  }();
  const std::string with_lf = std::string(127, 'x') + "\n";
  for (const auto& [text, want] : {std::pair{plain, plain}, std::pair{with_lf, std::string(127, 'x') + "\r\n"}}) {
    fake::reset();
    caltime::platform::out_write(text.data(), text.size());
    EXPECT_TRUE(caltime::platform::out_flush());
    EXPECT_EQ(fake::written, want);
    EXPECT_EQ(fake::writes.size(), 2u);
  }
}

TEST_F(Seam, CommandWritesTheLineInOneWriteAndSucceeds) {
  // One write keeps the line whole when several runs append to one file.
  EXPECT_EQ(dateline::run(), 0);
  EXPECT_EQ(fake::written, "Wed Jul 04 09:08:07 1990\r\n");
  EXPECT_EQ(fake::writes, std::vector<std::string>{"Wed Jul 04 09:08:07 1990\r\n"});
  EXPECT_TRUE(fake::reported.empty());
}

TEST_F(Seam, FailedWriteIsReportedAndFails) {
  fake::write_errors = {28};
  EXPECT_EQ(dateline::run(), 1);
  EXPECT_EQ(fake::reported, std::vector<int>{28});
}

TEST_F(Seam, AfterAFailedWriteLaterBytesAreDroppedAndTheFirstErrorReported) {
  // The first write fails, a second would succeed and a third fail otherwise:
  // nothing more is sent, and the first error is the one reported.
  fake::write_errors = {5, 0, 6};
  const std::string text(300, 'y');
  caltime::platform::out_write(text.data(), text.size());
  EXPECT_FALSE(caltime::platform::out_flush());
  EXPECT_EQ(fake::writes.size(), 1u);
  EXPECT_EQ(fake::written, "");
  EXPECT_EQ(fake::reported, std::vector<int>{5});
}

}  // namespace
