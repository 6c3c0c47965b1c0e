// SPDX-License-Identifier: MIT
// One tzset of a long TZ value, for counting its instructions: "ABC", N hour
// digits ('0'), "1", N - 7 colons and the daylight name "XYZ", as the long
// value of the zone tests is laid out.  Exits 0 when tzset read it whole
// (one hour west, daylight time named XYZ), 1 otherwise.
// Usage: tzset_cost N   (N at least 8)
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caltime/zone.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const size_t n = strtoul(argv[1], nullptr, 10);
  if (n < 8) return 2;
  std::string value = "ABC";
  value.append(n, '0');
  value += '1';
  value.append(n - 7, ':');
  value += "XYZ";
  setenv("TZ", value.c_str(), 1);
  caltime::tzset();
  return caltime::timezone == 3600 && caltime::daylight == 1 && strcmp(caltime::tzname[1], "XYZ") == 0 ? 0 : 1;
}
