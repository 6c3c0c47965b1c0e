// SPDX-License-Identifier: MIT
/* The least any host version of the command must do: the local time of the
   current instant, the line formatted, one write.  The yardstick for counting
   the instructions of a whole run. */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(NULL);
  struct tm t;
  localtime_r(&now, &t);
  char line[32];
  char* p = line;
  const char* name = days[t.tm_wday];
  for (int i = 0; i < 3; ++i) *p++ = name[i];
  *p++ = ' ';
  name = months[t.tm_mon];
  for (int i = 0; i < 3; ++i) *p++ = name[i];
  const int two[4] = {t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  const char sep[4] = {' ', ' ', ':', ':'};
  for (int i = 0; i < 4; ++i) {
    *p++ = sep[i];
    *p++ = (char)('0' + two[i] / 10);
    *p++ = (char)('0' + two[i] % 10);
  }
  int year = t.tm_year + 1900;
  *p++ = ' ';
  for (int d = 1000; d > 0; d /= 10) *p++ = (char)('0' + year / d % 10);
  *p++ = '\r';
  *p++ = '\n';
  return write(1, line, (size_t)(p - line)) == p - line ? 0 : 1;
}
