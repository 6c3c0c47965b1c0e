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

// The status of a run whose memory is too small, as the start-up gives it.
constexpr uint8_t abort_status = 3;

// The value of the variable find_env found, copied whole into our segment.
// Always written, up to and with its zero byte, before it is read, so it
// lives in a section of its own that the start-up does not clear (com.ld),
// the last thing in the program's memory: a value takes only its own length
// of it, and the copy checks that the memory DOS gave holds that much.
[[gnu::section(".tzcopy")]] char env_value[env_block_bytes];

}  // namespace
}  // namespace caltime::platform

// "Abnormal program termination" and CR LF, zero-ended (start.cpp).
extern "C" const char dateline_abort_text[];
// The bytes of memory DOS gave the program from env_value on (start.cpp).
extern "C" uint16_t dateline_copy_room;

namespace caltime::platform {
namespace {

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

// Writes a zero-terminated text to handle, ignoring the outcome.  Kept
// whole, not copied into each of its three calls: the 8086 translation of
// each copy would cost the program about 100 bytes.
[[gnu::noinline]] void write_text(uint16_t handle, const char* text) {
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

// The offset just past the zero byte that ends the entry holding offset `at`
// of the environment block at `segment`, searching from `at` on; or
// env_block_bytes when no zero comes before the block's end.  One
// repetition of repne scasb for each byte.
uint16_t entry_end(uint16_t segment, uint16_t at) {
  if (at >= env_block_bytes) return env_block_bytes;
  uint16_t left = static_cast<uint16_t>(env_block_bytes - at);  // 1 to 32768
  uint16_t saved_es;
  bool found;
  // AL is 0, the byte sought; the compare of AL with itself leaves the
  // flags defined before the scan (which, with CX at least 1, sets them).
  asm volatile(
      "movw %%es, %[saved]\n\t"
      "movw %[segment], %%es\n\t"
      "cmpb %%al, %%al\n\t"
      "repne scasb\n\t"
      "movw %[saved], %%es"
      : "+D"(at), "+c"(left), [saved] "=&r"(saved_es), "=@ccz"(found)
      : [segment] "r"(segment), "a"(uint16_t{0})
      : "memory");
  return found ? at : env_block_bytes;
}

// Copies n bytes from offset `from` of the environment block at `segment`
// to `to` in the program's segment: one repetition of rep movsb each.
void copy_from_env(uint16_t segment, uint16_t from, char* to, uint16_t n) {
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "rep movsb %%fs:(%%si), %%es:(%%di)"
      : "+S"(from), "+D"(to), "+c"(n)
      : [segment] "r"(segment)
      : "memory");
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
// entry after the last.  One pass: each entry's first bytes are compared
// with the name, up to the first that differs; the rest of an entry that is
// not the one sought is skipped by a scan for its zero byte, and the value
// of the one sought is measured by that scan and copied whole.  The name is
// matched exactly, case and all: "TZA=" and "XTZ=" are not "TZ".
const char* find_env(const char* name) {
  const uint16_t segment = env_segment();
  uint16_t at = 0;
  while (at < env_block_bytes) {
    uint16_t i = 0;
    char c = env_byte(segment, at);
    while (c != 0 && c == name[i]) c = env_byte(segment, static_cast<uint32_t>(at) + ++i);
    if (c == 0 && i == 0) return nullptr;  // the empty entry: the end of the block
    if (c == '=' && name[i] == 0) {
      const uint16_t from = static_cast<uint16_t>(at + i + 1);
      const uint16_t end = entry_end(segment, from);  // past the zero, or the block's end
      const uint16_t n = static_cast<uint16_t>((end == env_block_bytes ? end + 1 : end) - 1 - from);
      // The copy and its zero must lie inside the memory DOS gave; where
      // they would not, the run ends as the start-up ends a run too large
      // for its memory (nothing has been written yet).
      if (n >= dateline_copy_room) {
        write_text(stderr_handle, dateline_abort_text);
        exit(abort_status);
      }
      copy_from_env(segment, from, env_value, n);
      env_value[n] = 0;
      return env_value;
    }
    at = entry_end(segment, static_cast<uint16_t>(at + i));
  }
  return nullptr;
}

// Nothing of the program writes its environment block, and nothing else
// runs while it does.
bool env_fixed() { return true; }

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
