// SPDX-License-Identifier: MIT
#include "fake_platform.h"

#include <stdlib.h>

#include "platform/backend.h"

namespace fake {

std::vector<Date> dates;
std::vector<Time> times;
size_t date_reads = 0, time_reads = 0;
const char* tz = nullptr;
std::string written;
std::vector<std::string> writes;
std::vector<int> write_errors;
std::vector<int> reported;

// Leaves one date and one time in the scripts rather than none, because next() needs an entry to
// repeat.
void reset() {
  dates = {{1990, 7, 4}};
  times = {{9, 8, 7, 0}};
  date_reads = time_reads = 0;
  tz = nullptr;
  written.clear();
  writes.clear();
  write_errors.clear();
  reported.clear();
}

// Holds the index at the last entry: a script of two gives entries 0, 1, 1, 1. The counter still
// rises on each call, so it tells how many reads were made. The script must not be empty, or
// size() - 1 wraps around.
template <typename T>
const T& next(const std::vector<T>& script, size_t& reads) {
  const T& r = script[reads < script.size() ? reads : script.size() - 1];
  ++reads;
  return r;
}

}  // namespace fake

namespace caltime::platform {

void read_date(int16_t* year, uint8_t* month, uint8_t* day) {
  const fake::Date& d = fake::next(fake::dates, fake::date_reads);
  *year = d.year;
  *month = d.month;
  *day = d.day;
}

void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  const fake::Time& t = fake::next(fake::times, fake::time_reads);
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
  *hundredths = t.hundredths;
}

const char* find_env(const char* name) { return std::string(name) == "TZ" ? fake::tz : nullptr; }

bool env_fixed() { return false; }  // the tests change fake::tz between calls

int write_all(const char* bytes, size_t n) {
  // Taken before the call is recorded, so the first call looks up write_errors[0].
  const size_t call = fake::writes.size();
  fake::writes.emplace_back(bytes, n);
  const int error = call < fake::write_errors.size() ? fake::write_errors[call] : 0;
  // A failed call keeps its bytes in writes but adds none to written.
  if (error == 0) fake::written.append(bytes, n);
  return error;
}

void report_write_error(int error) { fake::reported.push_back(error); }

// Ends the process at once, without atexit handlers or static destructors.
void exit(uint8_t status) { ::_Exit(status); }

}  // namespace caltime::platform
