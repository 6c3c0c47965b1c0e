// SPDX-License-Identifier: MIT
// SETCLOCK.COM year month day hour minute second: sets the DOS clock (interrupt
// 21h, Set Date 2Bh and Set Time 2Dh, and the BIOS tick count), for the DOS tests.  Exits with 0 when
// DOS took both, 1 when it refused either or the arguments were not six numbers.
#include <stdint.h>

namespace {

// The command tail: its length at offset 80h of the prefix, its text after it.
const char* command_tail(uint8_t* length) {
  const char* p;
  asm("" : "=r"(p) : "0"(0x80));  // an address of our own segment, not a C object
  *length = static_cast<uint8_t>(*p);
  return p + 1;
}

}  // namespace

int main() {
  uint8_t length = 0;
  const char* tail = command_tail(&length);
  uint16_t v[6] = {};
  int count = 0;
  for (uint8_t i = 0; i < length && count <= 6;) {
    if (tail[i] < '0' || tail[i] > '9') {
      ++i;
      continue;
    }
    if (count == 6) return 1;
    for (; i < length && tail[i] >= '0' && tail[i] <= '9'; ++i)
      v[count] = static_cast<uint16_t>(v[count] * 10 + (tail[i] - '0'));
    ++count;
  }
  if (count != 6) return 1;
  uint16_t ax = 0x2B00;
  asm volatile("int $0x21" : "+a"(ax) : "c"(v[0]), "d"(static_cast<uint16_t>(v[1] << 8 | v[2])));
  if ((ax & 0xFF) != 0) return 1;
  ax = 0x2D00;
  asm volatile("int $0x21" : "+a"(ax) : "c"(static_cast<uint16_t>(v[3] << 8 | v[4])), "d"(static_cast<uint16_t>(v[5] << 8)));
  if ((ax & 0xFF) != 0) return 1;
  // DOSBox keeps the time of day only in the BIOS tick count, which Set Time
  // leaves alone there: set it too (interrupt 1Ah, function 01h), in ticks of
  // 65536 / 1193180 seconds, aimed at the middle of the second.
  const uint32_t seconds = v[3] * 3600u + v[4] * 60u + v[5];
  const uint32_t ticks = static_cast<uint32_t>(((seconds * 2ull + 1) * 1193180u) >> 17);
  asm volatile("int $0x1a" : : "a"(0x0100), "c"(static_cast<uint16_t>(ticks >> 16)), "d"(static_cast<uint16_t>(ticks)));
  return 0;
}
