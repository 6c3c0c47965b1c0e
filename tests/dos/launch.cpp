// SPDX-License-Identifier: MIT
// LAUNCH.COM mode errfile [file]: runs DATELINE.COM with standard output set
// up as `mode` says and standard error in errfile, for the DOS tests, and
// exits with DATELINE.COM's own exit code.
//   -  standard output as inherited (a redirection of LAUNCH itself)
//   c  standard output closed
//   r  standard output on `file`, opened read-only
//   w  standard output on `file` (a device such as AUX), opened for writing
// Exits with 9 when it cannot set up or start the child.
#include <stdint.h>

// From com.ld: the paragraphs of memory the program needs, as an address.
extern "C" char __stack_paragraphs[];

namespace {

constexpr uint8_t setup_failed = 9;

struct DosResult {
  bool failed;  // carry flag
  uint16_t ax;
};

// Interrupt 21h with AX, BX, CX and DX as given; returns carry and AX.
DosResult dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, const void* dx = nullptr) {
  bool carry;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry), "+b"(bx), "+c"(cx) : "d"(dx) : "memory");
  return {carry, ax};
}

[[noreturn]] void exit_with(uint8_t status) {
  dos(static_cast<uint16_t>(0x4C00 | status));
  __builtin_unreachable();
}

// Ends with setup_failed when a DOS call failed; else returns its AX.
uint16_t must(DosResult r) {
  if (r.failed) exit_with(setup_failed);
  return r.ax;
}

// The program's segment (CS = DS = ES = SS in a .COM).
uint16_t own_segment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The parameter block of Load and Execute (4B00h).
struct [[gnu::packed]] ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};

const char empty_tail[] = {0, '\r'};
const char child[] = "DATELINE.COM";
uint32_t saved_esp;  // our stack across the child's run, which may change every register

// Runs `child` (4B00h) and returns its exit code (4Dh).
uint8_t run_child() {
  const uint16_t segment = own_segment();
  // Keep only our own memory (4Ah) so that the child gets the rest.
  must(dos(0x4A00, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__stack_paragraphs))));
  ExecBlock block{0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(empty_tail)), segment, 0x5C, segment, 0x6C, segment};
  uint16_t ax = 0x4B00;
  uint16_t bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&block));
  bool carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%cs:%c[saved]\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl %%cs:%c[saved], %%esp\n\t"
      "movw %%bx, %%ds\n\t"
      "movw %%bx, %%es\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "=@ccc"(carry)
      : "d"(child), [saved] "i"(&saved_esp)
      : "ecx", "esi", "edi", "memory");
  if (carry) exit_with(setup_failed);
  return static_cast<uint8_t>(must(dos(0x4D00)));
}

// Copies the next word of the command tail, zero-terminated, into `word`.
void next_word(const char*& p, const char* end, char (&word)[64]) {
  while (p < end && *p == ' ') ++p;
  unsigned n = 0;
  while (p < end && *p != ' ' && n + 1 < sizeof word) word[n++] = *p++;
  word[n] = 0;
}

}  // namespace

int main() {
  const char* tail;
  asm("" : "=r"(tail) : "0"(0x81));  // the command tail, its length at 80h
  const char* end = tail + *(tail - 1);
  char mode[64], errfile[64], file[64];
  next_word(tail, end, mode);
  next_word(tail, end, errfile);
  next_word(tail, end, file);

  const uint16_t err = must(dos(0x3C00, 0, 0, errfile));  // create
  must(dos(0x4600, err, 2));                              // force it onto handle 2
  must(dos(0x3E00, err));
  if (mode[0] == 'c') {
    must(dos(0x3E00, 1));
  } else if (mode[0] == 'r' || mode[0] == 'w') {
    const uint16_t out = must(dos(mode[0] == 'r' ? 0x3D00 : 0x3D01, 0, 0, file));
    must(dos(0x4600, out, 1));
    must(dos(0x3E00, out));
  } else if (mode[0] != '-') {
    exit_with(setup_failed);
  }
  exit_with(run_child());
}
