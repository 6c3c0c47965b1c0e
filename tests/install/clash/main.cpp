// SPDX-License-Identifier: MIT
// A program with its own app/ and platform/ headers and its own
// platform::exit, linked beside the installed caltime, whose host back end
// (pulled in by caltime::time) must not collide with it.
#include <cstdio>
#include <cstdlib>

#include "app/dateline.h"
#include "caltime/calendar.h"
#include "caltime/dateline.h"
#include "platform/platform.h"

void platform::exit(unsigned char status) {
  std::printf("%s: exit %d\n", app::banner, status);
  std::exit(status);
}

int main() {
  const caltime::time_t now = caltime::time(nullptr);
  std::fputs(dateline::ctime(&now), stdout);
  platform::exit(0);
}
