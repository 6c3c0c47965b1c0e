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

// Appends one byte, draining first when the buffer is full.
void put(char c) {
  if (buffered == buffer_bytes) drain();
  buffer[buffered++] = c;
}

}  // namespace

void out_write(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') put('\r');
    put(text[i]);
  }
}

bool out_flush() {
  drain();
  if (first_error == 0) return true;
  report_write_error(first_error);
  return false;
}

}  // namespace caltime::platform
