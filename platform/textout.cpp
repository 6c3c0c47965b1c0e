// SPDX-License-Identifier: MIT
// The standard output text stream, shared by every back end: bytes collect in
// one buffer, each line feed preceded by a carriage return, and go out through
// the back end's write_all when the buffer fills or out_flush is called.
#include "platform/backend.h"

namespace caltime::platform {
namespace {

// Large enough for the date line with its CR LF in one write.
constexpr size_t buffer_bytes = 128;

char buffer[buffer_bytes];
size_t buffered = 0;
int first_error = 0;  // the first write_all failure; later bytes are dropped

// Sends the buffer through the back end and empties it, remembering a failure.
void drain() {
  if (buffered != 0 && first_error == 0) first_error = write_all(buffer, buffered);
  buffered = 0;
}

}  // namespace

// Each byte of text becomes at most two in the buffer (a line feed, CR LF),
// so a run of half the room left never overflows it: the copy loop tests
// for the line feed alone, and the room once a run.
void out_write(const char* text, size_t n) {
  while (n != 0) {
    if (buffer_bytes - buffered < 2) drain();
    size_t run = (buffer_bytes - buffered) / 2;  // 1 to buffer_bytes / 2
    if (run > n) run = n;
    n -= run;
    char* to = buffer + buffered;
    for (const char* end = text + run; text != end; ++text) {
      if (*text == '\n') *to++ = '\r';
      *to++ = *text;
    }
    buffered = static_cast<size_t>(to - buffer);
  }
}

bool out_flush() {
  drain();
  if (first_error == 0) return true;
  report_write_error(first_error);
  return false;
}

}  // namespace caltime::platform
