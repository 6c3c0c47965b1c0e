// Formats one count through the installed library and checks the line.
#include <cstdio>
#include <cstring>

#include "app/dateline.h"
#include "caltime/calendar.h"

int main() {
  const caltime::time_t count = 951782400;  // 2000-02-29 00:00:00 UTC
  const char* line = dateline::asctime(caltime::gmtime(&count));
  std::fputs(line, stdout);
  return std::strcmp(line, "Tue Feb 29 00:00:00 2000\n") == 0 ? 0 : 1;
}
