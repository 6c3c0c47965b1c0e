// SPDX-License-Identifier: MIT
// The built command, run as a user runs it, with the host clock frozen by
// libfaketime (on a 32-bit build, by the project's own preload library).  The clock reading is host local time under the same TZ that
// dateline reads; each TZ below gives the host library and dateline one view
// of the reading (see the April case).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cases.h"
#include "param_name.h"
#include "shell.h"

namespace {

class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, PrintsTheReadingAs26Bytes) {
  const LineCase& c = GetParam();
  const std::string out = at(c.reading, c.tz, c.args);
  EXPECT_EQ(out, c.line);
  EXPECT_EQ(out.size(), 26u);
}

INSTANTIATE_TEST_SUITE_P(Readings, CommandLine, testing::ValuesIn(line_cases), [](const auto& info) {
  return param_name(info.index, (std::string(info.param.reading) + " " + info.param.tz.substr(0, 24)).c_str());
});

// Readings outside 1970-01-01 to 2100-02-28, which the line cannot show
// right, are reported and print nothing; the last and first readings inside
// print as usual.
TEST(Command, ReadingsOutsideTheShowableDaysAreRefused) {
  for (const EdgeCase& c : edge_cases) {
    Result r = run_shell(tz_words(c.tz) + frozen_at(c.reading) + "\"$DATELINE\"");
    EXPECT_EDGE_RESULT(c, r.status, r.out, r.err, "\n");
  }
}

// The clock past 2^31 seconds and on to the last day the line shows, and a
// clock that cannot be read, set by the project's own preload library
// (tests/clock), which reaches 32-bit builds' 64-bit clock calls too.  Each
// count is seconds since 1970 UTC; TZ=EST5EDT, and no row near a changeover.
TEST(Command, ClockPast2038AndClockFailures) {
  struct Case {
    const char* clock;  // DATELINE_TEST_CLOCK
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"@2130325687", 0, "Sat Jul 04 09:08:07 2037\r\n", ""},  // 2037-07-04 13:08:07 UTC
      {"@2147483647", 0, "Mon Jan 18 22:14:07 2038\r\n", ""},  // 2038-01-19 03:14:07 UTC, 2^31 - 1
      {"@2147483648", 0, "Mon Jan 18 22:14:08 2038\r\n", ""},  // 2^31: past a 32-bit time_t
      {"@2219839200", 0, "Sat May 05 10:00:00 2040\r\n", ""},  // 2040-05-05 14:00:00 UTC
      {"@4107560399", 0, "Sun Feb 28 23:59:59 2100\r\n", ""},  // the last second the line shows
      {"@4107560400", 1, "", "dateline: clock reads 2100-03-01 00:00:00, outside 1970-01-01 to 2100-02-28\n"},
      {"fail", 1, "", "dateline: cannot read the clock: Value too large for defined data type\n"},
      {"fail:22", 1, "", "dateline: cannot read the clock: Invalid argument\n"},
      // A count whose year passes what struct tm holds: localtime_r fails.
      {"@9223372036854775807", 1, "", "dateline: cannot read the clock: Value too large for defined data type\n"},
  };
  for (const Case& c : cases) {
    const Result r = run_shell(std::string("export TZ=EST5EDT; " DATELINE_PRELOAD_ASSIGN "'" DATELINE_TEST_CLOCK_LIB "' ") +
                               "DATELINE_TEST_CLOCK='" + c.clock + "' \"$DATELINE\"");
    EXPECT_EQ(r.status, c.status) << c.clock;
    EXPECT_EQ(r.out, c.out) << c.clock;
    EXPECT_EQ(r.err, c.err) << c.clock;
  }
}

TEST(Command, LeapSecondShowsAs59) {
  // Under right/UTC the C library reports 23:59:60 at a leap second; that TZ
  // is no rule of dateline's, so the built-in zone applies (no daylight time
  // in December) and the line shows the clock's last second of the minute.
  const Result r = run_shell("export TZ=right/UTC; " + frozen_at("2016-12-31 23:59:60") + "\"$DATELINE\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Sat Dec 31 23:59:59 2016\r\n");
}

TEST(Command, ArgumentsChangeNothing) {
  EXPECT_EQ(at("1990-07-04 09:08:07", "GMT0", "-h --version 'x y' ''"), "Wed Jul 04 09:08:07 1990\r\n");
}

TEST(Command, FileHoldsExactly26Bytes) {
  Result r = run_shell("TZ=GMT0 " + frozen_at("1990-07-04 09:08:07") + "\"$DATELINE\" >f.txt && wc -c <f.txt && "
                       "od -An -tx1 -j24 f.txt; rm -f f.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "26\n 0d 0a\n");
}

class WriteErrors : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteErrors, FailWithAMessage) {
  const WriteErrorCase& c = GetParam();
  const Result r = run_shell(std::string("\"$DATELINE\" ") + c.redirect);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("dateline: write error: ") + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Host, WriteErrors, testing::ValuesIn(write_error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Command, WriteErrorsWithStandardErrorUnusable) {
  // With standard error unusable too, the status still says so, and the
  // message that cannot go out holds nothing up (124: timed out).
  for (const char* redirect : {">/dev/full 2>&-", ">/dev/full 2>/dev/full"}) {
    Result r = run_shell(std::string("timeout 10 \"$DATELINE\" ") + redirect);
    EXPECT_EQ(r.status, 1) << redirect;
  }
}

TEST(Command, ClosedPipeEndsQuietly) {
  // Killed by SIGPIPE as usual, or with SIGPIPE ignored a failure status;
  // nothing on standard error either way.
  const auto [killed, killed_err] = into_closed_pipe({DATELINE_BINARY}, false);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGPIPE) << killed;
  EXPECT_EQ(killed_err, "");
  const auto [ignored, ignored_err] = into_closed_pipe({DATELINE_BINARY}, true);
  EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 1) << ignored;
  EXPECT_EQ(ignored_err, "");
  Result piped = run_shell("\"$DATELINE\" | :");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
