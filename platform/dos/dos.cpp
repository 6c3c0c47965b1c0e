// SPDX-License-Identifier: MIT
// MS-DOS back end, over interrupt 21h: Get System Date (2Ah) and Get System
// Time (2Ch), the environment block named in the program segment prefix,
// Write (40h) and Terminate (4Ch).  Built for real mode with a 386 or later;
// all pointers are offsets in the program's one segment.
#include "platform/backend.h"
#include "platform/messages.h"

namespace caltime::platform {
namespace {

constexpr uint16_t stdout_handle = 1;
constexpr uint16_t stderr_handle = 2;
// DOS error codes (interrupt 21h, AX after a failed call).
constexpr int error_access_denied = 5;
constexpr int error_invalid_handle = 6;
constexpr int error_disk_full = 0x27;  // also what a write of 0 bytes means
// DOS keeps the environment block to at most 32 KB.
constexpr uint16_t env_block_bytes = 32768;

// The value of the variable find_env found, copied whole into our segment.
// Always written, up to and with its zero byte, before it is read, so it
// lives in a section of its own that the start-up does not clear (com.ld):
// the clear then covers a few hundred bytes instead of 32 KB and more.
[[gnu::section(".tzcopy")]] char env_value[env_block_bytes];

struct DosResult {
  bool failed;  // carry flag
  uint16_t ax;
};

// Write (40h): n bytes from p to handle.
DosResult dos_write(uint16_t handle, const char* p, uint16_t n) {
  uint16_t ax = 0x4000;
  bool carry;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(n), "d"(p) : "memory");
  return {carry, ax};
}

// Writes a zero-terminated text to handle, ignoring the outcome.
void write_text(uint16_t handle, const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  dos_write(handle, text, n);
}

// The segment of the environment block, from offset 2Ch of the prefix.
uint16_t env_segment() {
  uint16_t segment;
  asm volatile("movw 0x2c, %0" : "=r"(segment));
  return segment;
}

// Byte `offset` of the environment block at `segment`; 0 past its 32 KB.
char env_byte(uint16_t segment, uint32_t offset) {
  if (offset >= env_block_bytes) return 0;
  char c;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(c) : "r"(segment), "b"(static_cast<uint16_t>(offset)));
  return c;
}

}  // namespace

void read_date(int16_t* year, uint8_t* month, uint8_t* day) {
  uint16_t ax = 0x2A00, cx, dx;
  asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx));
  *year = static_cast<int16_t>(cx);
  *month = static_cast<uint8_t>(dx >> 8);
  *day = static_cast<uint8_t>(dx);
}

void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  uint16_t ax = 0x2C00, cx, dx;
  asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx));
  *hour = static_cast<uint8_t>(cx >> 8);
  *minute = static_cast<uint8_t>(cx);
  *second = static_cast<uint8_t>(dx >> 8);
  *hundredths = static_cast<uint8_t>(dx);
}

// The block holds NAME=value entries, each ended by a zero byte, and an empty
// entry after the last.
const char* find_env(const char* name) {
  const uint16_t segment = env_segment();
  uint32_t at = 0;
  while (env_byte(segment, at) != 0) {
    uint32_t i = 0;
    while (name[i] != 0 && env_byte(segment, at + i) == name[i]) ++i;
    if (name[i] == 0 && env_byte(segment, at + i) == '=') {
      uint32_t n = 0;
      for (uint32_t from = at + i + 1; n + 1 < env_block_bytes && env_byte(segment, from) != 0; ++from)
        env_value[n++] = env_byte(segment, from);
      env_value[n] = 0;
      return env_value;
    }
    while (env_byte(segment, at) != 0) ++at;
    ++at;
  }
  return nullptr;
}

int write_all(const char* bytes, size_t n) {
  while (n != 0) {
    const uint16_t chunk = n > 0x8000 ? 0x8000 : static_cast<uint16_t>(n);
    const DosResult r = dos_write(stdout_handle, bytes, chunk);
    if (r.failed) return r.ax;
    if (r.ax == 0) return error_disk_full;
    bytes += r.ax;
    n -= r.ax;
  }
  return 0;
}

void report_write_error(int error) {
  const char* reason = error == error_disk_full        ? words_no_space
                       : error == error_invalid_handle ? words_bad_descriptor
                       : error == error_access_denied  ? words_permission_denied
                                                       : words_io_error;
  write_text(stderr_handle, "dateline: write error: ");
  write_text(stderr_handle, reason);
  write_text(stderr_handle, "\r\n");
}

void exit(uint8_t status) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)));
  __builtin_unreachable();
}

}  // namespace caltime::platform
