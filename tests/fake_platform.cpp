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
int fail_after = 0;
int fail_error = 0;
std::vector<int> reported;
static int write_calls = 0;

void reset() {
  dates = {{1990, 7, 4}};
  times = {{9, 8, 7, 0}};
  date_reads = time_reads = 0;
  tz = nullptr;
  written.clear();
  fail_after = 0;
  fail_error = 0;
  reported.clear();
  write_calls = 0;
}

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

int write_all(const char* bytes, size_t n) {
  ++fake::write_calls;
  if (fake::fail_after != 0 && fake::write_calls >= fake::fail_after) return fake::fail_error;
  fake::written.append(bytes, n);
  return 0;
}

void report_write_error(int error) { fake::reported.push_back(error); }

void exit(uint8_t status) { ::_Exit(status); }

}  // namespace caltime::platform
