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

// Texts given to the stream in one out_write, and the sizes of the writes
// that reach the back end.  The buffer holds 128 bytes and drains when fewer
// than 2 are free (a line feed takes 2), so plain text goes out 127 bytes a
// write; line feeds alone fill it to 128; a CR LF is never split.
struct StreamCase {
  const char* name;
  std::string text;
  std::vector<size_t> writes;
};

std::string plain(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
  return s;
}

std::string repeated(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

const StreamCase stream_cases[] = {
    {"nothing", "", {}},
    {"1 byte", plain(1), {1}},
    {"2 bytes", plain(2), {2}},
    {"127 bytes, one write", plain(127), {127}},
    {"128 bytes, 1 left for a second write", plain(128), {127, 1}},
    {"129 bytes", plain(129), {127, 2}},
    {"255 bytes", plain(255), {127, 127, 1}},
    {"256 bytes", plain(256), {127, 127, 2}},
    {"257 bytes", plain(257), {127, 127, 3}},
    {"a line feed alone", "\n", {2}},
    {"64 line feeds fill the buffer", std::string(64, '\n'), {128}},
    {"65 line feeds", std::string(65, '\n'), {128, 2}},
    {"129 line feeds", std::string(129, '\n'), {128, 128, 2}},
    {"a line feed at the buffer's last 2 bytes", std::string(126, 'x') + "\n", {128}},
    {"a line feed past the buffer's edge", std::string(127, 'x') + "\n", {127, 2}},
    {"a line feed after the edge", std::string(127, 'x') + "y\n", {127, 3}},
    {"the date line", "Wed Jul 04 09:08:07 1990\n", {26}},
    {"100 short lines", repeated("ab\n", 100), {128, 128, 128, 16}},
};

// The text as it must arrive: each line feed preceded by a carriage return.
std::string with_cr(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

TEST_F(Seam, TextStreamSendsEveryByteInOrderInWritesOfTheBufferSize) {
  for (const StreamCase& c : stream_cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    caltime::platform::out_write(c.text.data(), c.text.size());
    EXPECT_TRUE(caltime::platform::out_flush());
    const std::string want = with_cr(c.text);
    EXPECT_EQ(fake::written, want);
    std::vector<size_t> sizes;
    size_t at = 0;
    for (const std::string& w : fake::writes) {
      sizes.push_back(w.size());
      EXPECT_EQ(w, want.substr(at, w.size())) << "write " << sizes.size();
      at += w.size();
    }
    EXPECT_EQ(sizes, c.writes);
  }
}

TEST_F(Seam, TextStreamKeepsBytesAcrossCallsUntilFlushed) {
  // Texts given a byte at a time collect as one text would, and nothing is
  // written before the flush while they fit.
  const std::string text = std::string(126, 'x') + "\n" + "z";
  for (char c : text) caltime::platform::out_write(&c, 1);
  EXPECT_EQ(fake::writes.size(), 1u);  // the full buffer, drained for the last byte
  EXPECT_TRUE(caltime::platform::out_flush());
  EXPECT_EQ(fake::written, with_cr(text));
  EXPECT_EQ(fake::writes.size(), 2u);
  EXPECT_EQ(fake::writes.back(), "z");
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
