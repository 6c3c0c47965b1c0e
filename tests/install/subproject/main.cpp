// SPDX-License-Identifier: MIT
// One count, two zones, through the library taken as a subproject or installed.
#include <caltime/dateline.h>
#include <stdio.h>

int main() {
  caltime::zone east, west;
  caltime::zone_from_tz("EST5EDT", &east);
  caltime::zone_from_tz("PST8PDT", &west);
  const caltime::time_t t = 647096887;  // 1990-07-04 13:08:07 UTC
  char line[dateline::text_bytes];
  fputs(dateline::ctime_rz(&east, &t, line), stdout);
  fputs(dateline::ctime_rz(&west, &t, line), stdout);
}
