// SPDX-License-Identifier: MIT
// asctime on any record: the text is always the 24 columns, a line feed and
// a zero byte, separators in place, and in each field only what that field
// may show: letters, digits or question marks.  The sanitizers catch any
// write past the text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "app/dateline.h"

namespace {

// What column i of the line may hold: "Www Mmm dd hh:mm:ss yyyy".
bool fits_column(size_t i, char c) {
  const char* shape = "AAA AAA 99 99:99:99 YYYY";
  switch (shape[i]) {
    case 'A': return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '?';
    case '9': return (c >= '0' && c <= '9') || c == '?';
    case 'Y': return (c >= '0' && c <= '9') || c == '?' || c == ' ';
    default: return c == shape[i];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caltime::tm t{};
  memcpy(&t, data, size < sizeof t ? size : sizeof t);
  const char* line = dateline::asctime(&t);
  if (strlen(line) != 25 || line[24] != '\n') abort();
  for (size_t i = 0; i < 24; ++i)
    if (!fits_column(i, line[i])) abort();
  return 0;
}
