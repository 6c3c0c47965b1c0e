// SPDX-License-Identifier: MIT
// The readings every build of the command is run at, one table for the three
// runners: the host binary (command_test.cpp), DATELINE.COM in DOSBox
// (dos_test.cpp) and dateline.exe under Wine (windows_test.cpp); the test
// of the DOS program's 8086 translation (dos/translation_test.py) reads
// line_cases too, so keep each row on one line.  A case added here is checked
// on every platform.
#ifndef TESTS_CASES_H
#define TESTS_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct LineCase {
  const char* reading;    // YYYY-MM-DD hh:mm:ss, within 1980 to 2099 (the DOS clock's years)
  std::string tz;         // "" leaves TZ unset
  const char* line;       // the 26 bytes every build prints
  const char* args = "";  // arguments, which change nothing
};

inline void PrintTo(const LineCase& c, std::ostream* os) { *os << c.reading << " TZ " << c.tz.substr(0, 24); }

// Several hundred characters, the daylight name at the very end: read short,
// the April changeover hour would print unchanged.
inline const std::string long_tz = "ABC5" + std::string(400, ':') + "XYZ";

inline const LineCase line_cases[] = {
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
    {"1987-04-05 02:30:30", "EST5", "Sun Apr 05 02:30:30 1987\r\n"},  // no daylight name: no gap
    {"1987-04-05 02:30:30", long_tz, "Sun Apr 05 01:30:30 1987\r\n"},
    // Past 2038 the count is read unsigned and the line stays right.
    {"2040-07-04 12:34:56", "EST5EDT", "Wed Jul 04 12:34:56 2040\r\n"},
    {"2038-01-19 03:14:08", "GMT0", "Tue Jan 19 03:14:08 2038\r\n"},
    {"1999-12-31 23:58:30", "", "Fri Dec 31 23:58:30 1999\r\n"},
    {"2099-12-31 23:59:59", "CET-1CEST", "Thu Dec 31 23:59:59 2099\r\n"},
    {"2026-12-22 09:08:07", "EST5", "Tue Dec 22 09:08:07 2026\r\n"},
    {"2000-01-01 00:00:30", "GMT0", "Sat Jan 01 00:00:30 2000\r\n", "-h --version x y"},
};

// Readings at the ends of the days the line shows right, for the clocks that
// reach past them (host and Windows; the DOS clock holds 1980 to 2099 only).
// A null line: refused, with the message on standard error and status 1.
struct EdgeCase {
  const char* reading;
  const char* tz;
  const char* line;
};

inline const EdgeCase edge_cases[] = {
    {"1970-01-01 00:00:00", "GMT0", "Thu Jan 01 00:00:00 1970\r\n"},
    {"1970-01-01 00:00:00", "EST5EDT", "Thu Jan 01 00:00:00 1970\r\n"},
    {"2100-02-28 23:59:59", "CET-1CEST", "Sun Feb 28 23:59:59 2100\r\n"},
    {"1969-12-31 23:59:59", "GMT0", nullptr},
    {"1969-12-31 20:00:00", "GMT0", nullptr},  // 1970-01-01 00:00 UTC, seen west of UTC
    {"2100-03-01 00:00:00", "GMT0", nullptr},  // a Monday; the calendar would say Tuesday
    {"2150-06-30 12:00:00", "EST5EDT", nullptr},
};

// What a refused reading puts on standard error, before the line end.
inline std::string refusal(const char* reading) {
  return std::string("dateline: clock reads ") + reading + ", outside 1970-01-01 to 2100-02-28";
}

// Checks a run at edge case c: its line and status 0, or, refused, nothing
// on standard output, the refusal and line_end on standard error, status 1.
#define EXPECT_EDGE_RESULT(c, status, out, err, line_end)                  \
  do {                                                                    \
    if ((c).line != nullptr) {                                            \
      EXPECT_EQ(status, 0) << (c).reading;                                \
      EXPECT_EQ(out, (c).line) << (c).reading;                            \
      EXPECT_EQ(err, "") << (c).reading;                                  \
    } else {                                                              \
      EXPECT_EQ(status, 1) << (c).reading;                                \
      EXPECT_EQ(out, "") << (c).reading;                                  \
      EXPECT_EQ(err, refusal((c).reading) + (line_end)) << (c).reading;  \
    }                                                                     \
  } while (0)

// The write errors every back end that writes to a file reports (the host
// command and dateline.exe): how standard output is redirected, and the
// reason its message gives ("dateline: write error: " and the reason, then
// the back end's line end).  A closed standard output runs on the real
// clock: with libfaketime preloaded, a file it opens would take descriptor 1.
struct WriteErrorCase {
  const char* name;
  const char* redirect;
  const char* reason;
};
inline void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.redirect; }
inline const WriteErrorCase write_error_cases[] = {
    {"DiskFull", ">/dev/full", "No space left on device"},      // (Windows: ERROR_DISK_FULL)
    {"ClosedOutput", ">&-", "Bad file descriptor"},             // (Windows: ERROR_INVALID_HANDLE)
};

#endif
