// SPDX-License-Identifier: MIT
// tzset on any TZ value: bytes from 0x80 up, no letters, values far longer
// than any name.  The zone state must always be whole and well formed.
#include <stdint.h>
#include <string.h>

#include <string>

#include "caltime/zone.h"
#include "fuzz_platform.h"

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  fuzz_tz = value.c_str();
  caltime::tzset();
  const int32_t zone = caltime::timezone;
  const int16_t daylight = caltime::daylight;
  char names[2][4];
  memcpy(names, caltime::tzname, sizeof names);

  if (names[0][3] != 0 || names[1][3] != 0 || (daylight != 0 && daylight != 1)) abort();
  const bool usable = value.size() >= 4 && letter(value[0]) && letter(value[1]) && letter(value[2]) &&
                      ((value[3] >= '0' && value[3] <= '9') ||
                       ((value[3] == '+' || value[3] == '-') && value.size() >= 5 && value[4] >= '0' && value[4] <= '9'));
  if (!usable) {
    if (zone != 18000 || daylight != 1 || strcmp(names[0], "EST") != 0 || strcmp(names[1], "EDT") != 0) abort();
  } else {
    if (memcmp(names[0], value.data(), 3) != 0) abort();
    if (daylight == 1) {
      // Three letters that stand in the value after the hours.
      if (!letter(names[1][0]) || !letter(names[1][1]) || !letter(names[1][2])) abort();
      if (value.find(names[1], 3) == std::string::npos) abort();
    } else if (names[1][0] != 0 || names[1][1] != 0 || names[1][2] != 0) {
      abort();
    }
  }
  // A second call with the same environment gives the same state.
  caltime::tzset();
  if (caltime::timezone != zone || caltime::daylight != daylight || memcmp(names, caltime::tzname, sizeof names) != 0)
    abort();
  return 0;
}
