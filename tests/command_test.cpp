// SPDX-License-Identifier: MIT
// The built command, run as a user runs it, with the host clock frozen by
// libfaketime.  The clock reading is host local time under the same TZ that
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

TEST(Command, WriteErrorsFailWithAMessage) {
  struct Case {
    const char* redirect;
    const char* message;
  } cases[] = {
      {">/dev/full", "dateline: write error: No space left on device\n"},
      {">&-", "dateline: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    Result r = run_shell(std::string("\"$DATELINE\" ") + c.redirect);
    EXPECT_EQ(r.status, 1) << c.redirect;
    EXPECT_EQ(r.err, c.message) << c.redirect;
  }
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
