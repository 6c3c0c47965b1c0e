// SPDX-License-Identifier: MIT
// A scripted back end behind the platform interface, for what no real clock
// or device shows on demand: a read across midnight, a write that fails.
#ifndef TESTS_FAKE_PLATFORM_H
#define TESTS_FAKE_PLATFORM_H

#include <stdint.h>

#include <string>
#include <vector>

namespace fake {

struct Date {
  int16_t year;
  uint8_t month, day;
};
struct Time {
  uint8_t hour, minute, second, hundredths;
};

// Readings handed out in turn by read_date and read_time; the last one
// repeats once the script runs out.
extern std::vector<Date> dates;
extern std::vector<Time> times;
extern size_t date_reads, time_reads;

// TZ as the fake environment holds it; null when not set.
extern const char* tz;

// Every byte that reached "standard output", each write_all call's bytes,
// and what the n-th call of write_all returns: write_errors[n - 1] (0 or past
// the end: success, and the bytes are kept).
extern std::string written;
extern std::vector<std::string> writes;
extern std::vector<int> write_errors;
extern std::vector<int> reported;  // errors passed to report_write_error

// Puts the fake back to its empty state.
void reset();

}  // namespace fake

#endif
