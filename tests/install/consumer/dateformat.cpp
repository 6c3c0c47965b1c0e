// SPDX-License-Identifier: MIT
// A shared library's one routine, over the installed static caltime.
#include "caltime/calendar.h"
#include "caltime/dateline.h"

// The date line of a count in UTC, without its line feed.
extern "C" const char* utc_line(int32_t count) {
  static char text[dateline::text_bytes];
  const caltime::time_t t = count;
  dateline::asctime_r(caltime::gmtime(&t), text);
  text[dateline::line_chars] = 0;
  return text;
}
