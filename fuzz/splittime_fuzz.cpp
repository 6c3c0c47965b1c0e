// SPDX-License-Identifier: MIT
// The breakdown of any count, with and without daylight time, under a zone
// picked by the input.  Every count gives fields within the ranges of tm,
// and dostounix of the local fields gives the count back, except for the
// repeated hour of the October changeover, which one reading cannot name twice.
// The explicit-zone and caller's-record forms give the shared forms' fields.
#include <stdint.h>
#include <string.h>

#include <string>

#include "caltime/calendar.h"
#include "caltime/zone.h"
#include "fuzz_platform.h"

namespace {

// dostounix of the fields of t, as a clock would read them.
caltime::time_t count_of(const caltime::tm* t) {
  const caltime::clockdate d{static_cast<int16_t>(t->tm_year + 1900), static_cast<int8_t>(t->tm_mday),
                             static_cast<int8_t>(t->tm_mon + 1)};
  const caltime::clocktime c{static_cast<uint8_t>(t->tm_min), static_cast<uint8_t>(t->tm_hour), 0,
                             static_cast<uint8_t>(t->tm_sec)};
  return caltime::dostounix(&d, &c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // count (4 bytes), then TZ.
  if (size < 4) return 0;
  caltime::time_t count;
  memcpy(&count, data, 4);
  const std::string tz(reinterpret_cast<const char*>(data + 4), strnlen(reinterpret_cast<const char*>(data + 4), size - 4));
  fuzz_tz = size > 4 ? tz.c_str() : nullptr;

  check_in_range(caltime::_SPLITTIME(count, 0));
  check_in_range(caltime::_SPLITTIME(count, 1));

  // gmtime read back under a zone of no offset and no daylight time.
  const char* given = fuzz_tz;
  fuzz_tz = "GMT0";
  const caltime::tm* g = caltime::gmtime(&count);
  check_in_range(g);
  if (g->tm_isdst != 0 || count_of(g) != count) abort();

  caltime::tm own;
  if (memcmp(caltime::gmtime_r(&count, &own), g, sizeof own) != 0) abort();

  fuzz_tz = given;
  const caltime::tm* l = caltime::localtime(&count);
  check_in_range(l);
  const caltime::tm shown = *l;
  caltime::zone z;
  caltime::zone_from_tz(given, &z);
  if (memcmp(caltime::localtime_rz(&z, &count, &own), &shown, sizeof own) != 0) abort();
  if (memcmp(caltime::localtime_r(&count, &own), &shown, sizeof own) != 0) abort();
  if (count_of(&shown) == count) return 0;
  if (!(shown.tm_mon == 9 && shown.tm_wday == 0 && shown.tm_hour == 2 && shown.tm_isdst == 1)) abort();
  return 0;
}
