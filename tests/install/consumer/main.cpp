// SPDX-License-Identifier: MIT
// Prints one count's line through the shared library and checks it.
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" const char* utc_line(int32_t count);

int main() {
  const char* line = utc_line(951782400);  // 2000-02-29 00:00:00 UTC
  std::puts(line);
  return std::strcmp(line, "Tue Feb 29 00:00:00 2000") == 0 ? 0 : 1;
}
