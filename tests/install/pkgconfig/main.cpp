// SPDX-License-Identifier: MIT
// Built with c++ and `pkg-config --cflags --libs caltime` alone: a count
// through the zone rule of TZ and the date line.
#include <cstdio>
#include <cstring>

#include "caltime/calendar.h"
#include "caltime/dateline.h"
#include "caltime/zone.h"

int main() {
  const caltime::time_t count = 644490487;  // 1990-06-04 09:08:07 UTC
  const char* line = dateline::ctime(&count);
  std::fputs(line, stdout);
  const bool edt = std::strcmp(caltime::tzname[1], "EDT") == 0;
  return edt && std::strcmp(line, "Mon Jun 04 05:08:07 1990\n") == 0 ? 0 : 1;
}
