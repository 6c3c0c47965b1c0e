// SPDX-License-Identifier: MIT
// The built command, run as a user runs it, with the host clock frozen by
// libfaketime.  The clock reading is host local time under the same TZ that
// dateline reads; each TZ below gives the host library and dateline one view
// of the reading (see the April case).
#include <gtest/gtest.h>

#include <spawn.h>

#include <string>
#include <utility>

#include "param_name.h"
#include "shell.h"

namespace {

struct LineCase {
  const char* reading;
  const char* tz;
  const char* line;
};

const LineCase line_cases[] = {
    {"1990-07-04 09:08:07", "EST5EDT", "Wed Jul 04 09:08:07 1990\r\n"},
    {"2000-01-01 00:00:00", "GMT0", "Sat Jan 01 00:00:00 2000\r\n"},
    {"2000-02-29 06:00:00", "PST8PDT", "Tue Feb 29 06:00:00 2000\r\n"},
    {"1987-07-01 23:59:59", "", "Wed Jul 01 23:59:59 1987\r\n"},  // built-in zone
    // The April changeover hour does not exist under the fixed rule and is
    // shown an hour earlier.  The host library keeps the current rule here,
    // so 02:30 is a real reading for it on that day.
    {"1987-04-05 02:30:00", "EST5EDT,M3.2.0,M11.1.0", "Sun Apr 05 01:30:00 1987\r\n"},
    {"1987-04-05 03:30:00", "EST5EDT,M3.2.0,M11.1.0", "Sun Apr 05 03:30:00 1987\r\n"},
    {"1987-10-25 01:30:00", "EST5EDT,M3.2.0,M11.1.0", "Sun Oct 25 01:30:00 1987\r\n"},
    // Past 2038 the count is read unsigned and the line stays right.
    {"2040-07-04 12:34:56", "EST5EDT", "Wed Jul 04 12:34:56 2040\r\n"},
    {"2038-01-19 03:14:08", "GMT0", "Tue Jan 19 03:14:08 2038\r\n"},
    {"2099-12-31 23:59:59", "CET-1CEST", "Thu Dec 31 23:59:59 2099\r\n"},
    {"2026-12-22 09:08:07", "EST5", "Tue Dec 22 09:08:07 2026\r\n"},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.reading << " TZ " << c.tz; }

class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, PrintsTheReadingAs26Bytes) {
  const LineCase& c = GetParam();
  const std::string out = at(c.reading, c.tz);
  EXPECT_EQ(out, c.line);
  EXPECT_EQ(out.size(), 26u);
}

INSTANTIATE_TEST_SUITE_P(Readings, CommandLine, testing::ValuesIn(line_cases), [](const auto& info) {
  return param_name(info.index, (std::string(info.param.reading) + " " + info.param.tz).c_str());
});

// Readings outside 1970-01-01 to 2100-02-28, which the line cannot show
// right, are reported and print nothing; the last and first readings inside
// print as usual.
TEST(Command, ReadingsOutsideTheShowableDaysAreRefused) {
  struct Case {
    const char* reading;
    const char* tz;
    const char* line;  // null: refused
  } cases[] = {
      {"1970-01-01 00:00:00", "GMT0", "Thu Jan 01 00:00:00 1970\r\n"},
      {"1970-01-01 00:00:00", "EST5EDT", "Thu Jan 01 00:00:00 1970\r\n"},
      {"2100-02-28 23:59:59", "CET-1CEST", "Sun Feb 28 23:59:59 2100\r\n"},
      {"1969-12-31 23:59:59", "GMT0", nullptr},
      {"1969-12-31 20:00:00", "GMT0", nullptr},  // 1970-01-01 00:00 UTC, seen west of UTC
      {"2100-03-01 00:00:00", "GMT0", nullptr},  // a Monday; the calendar would say Tuesday
      {"2150-06-30 12:00:00", "EST5EDT", nullptr},
  };
  for (const Case& c : cases) {
    Result r = run_shell(std::string("TZ='") + c.tz + "' faketime -f '" + c.reading + "' \"$DATELINE\"");
    if (c.line != nullptr) {
      EXPECT_EQ(r.status, 0) << c.reading;
      EXPECT_EQ(r.out, c.line);
      EXPECT_EQ(r.err, "") << c.reading;
    } else {
      EXPECT_EQ(r.status, 1) << c.reading;
      EXPECT_EQ(r.out, "") << c.reading;
      EXPECT_EQ(r.err, std::string("dateline: clock reads ") + c.reading + ", outside 1970-01-01 to 2100-02-28\n");
    }
  }
}

TEST(Command, ArgumentsChangeNothing) {
  EXPECT_EQ(at("1990-07-04 09:08:07", "GMT0", "-h --version 'x y' ''"), "Wed Jul 04 09:08:07 1990\r\n");
}

TEST(Command, FileHoldsExactly26Bytes) {
  Result r = run_shell("TZ=GMT0 faketime -f '1990-07-04 09:08:07' \"$DATELINE\" >f.txt && wc -c <f.txt && "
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
}

// Runs the command with standard output on a pipe whose reader is already
// gone, SIGPIPE at its default or ignored; returns the wait status and what
// reached standard error.
std::pair<int, std::string> into_closed_pipe(bool ignore_sigpipe) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "pipe failed"};
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // An ignored signal stays ignored across exec; a default one is reset here.
  signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  char* argv[] = {const_cast<char*>(DATELINE_BINARY), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, DATELINE_BINARY, &actions, nullptr, argv, environ);
  signal(SIGPIPE, SIG_DFL);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = -1;
  if (spawned == 0) waitpid(pid, &status, 0);
  return {status, text};
}

TEST(Command, ClosedPipeEndsQuietly) {
  // Killed by SIGPIPE as usual, or with SIGPIPE ignored a failure status;
  // nothing on standard error either way.
  const auto [killed, killed_err] = into_closed_pipe(false);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGPIPE) << killed;
  EXPECT_EQ(killed_err, "");
  const auto [ignored, ignored_err] = into_closed_pipe(true);
  EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 1) << ignored;
  EXPECT_EQ(ignored_err, "");
  Result piped = run_shell("\"$DATELINE\" | :");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
