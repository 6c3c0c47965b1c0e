// SPDX-License-Identifier: MIT
// The shifts by a constant.
#include "lower.h"

namespace translate86::lower {

// shl, shr and sar by an immediate count (masked to 5 bits, as the 386
// does): natively for 8 and 16 bits; for 32 bits by whole words where no
// flag is read, else a bit at a time through the carry.
void Translator::shift(const Insn& in) {
  unsigned count = in.imm & 31;
  if (count == 0) return;  // the 386 changes nothing, not even FLAGS
  Operand d = arg(in, 0);
  const Op op = in.shift == Shift::Shl ? Op::Shl : in.shift == Shift::Shr ? Op::Shr : Op::Sar;
  if (in.size < 4) {
    e(Op::Mov, 1, imm86(count), kCL);
    e(op, sz(in.size), kCL, part(d, in.size, 0));
    return;
  }
  e(Op::Mov, 2, part(d, 4, 0), kAX);
  e(Op::Mov, 2, part(d, 4, 1), kDX);
  if (!need_ && count >= 16) {
    // Whole words, then the rest of the count on one word.
    if (in.shift == Shift::Shl) {
      e(Op::Mov, 2, kAX, kDX);
      e(Op::Xor, 2, kAX, kAX);
    } else {
      e(Op::Mov, 2, kDX, kAX);
      if (in.shift == Shift::Shr) e(Op::Xor, 2, kDX, kDX);
      else e(Op::Cwd);
    }
    if (count > 16) {
      e(Op::Mov, 1, imm86(count - 16), kCL);
      e(op, 2, kCL, in.shift == Shift::Shl ? kDX : kAX);
    }
  } else {
    // A bit at a time through the carry: CF is the last bit out.
    const Label again = local();
    e(Op::Mov, 2, imm86(count), kCX);
    at(again);
    if (in.shift == Shift::Shl) {
      e(Op::Shl, 2, imm86(1), kAX);
      e(Op::Rcl, 2, imm86(1), kDX);
    } else {
      e(op, 2, imm86(1), kDX);
      e(Op::Rcr, 2, imm86(1), kAX);
    }
    jmp(Op::Loop, again);
    if (need_ & (kZF | kPF | kSF)) jmp(Op::Call, routine(Routine::Flags32));
  }
  e(Op::Mov, 2, kAX, part(d, 4, 0));
  e(Op::Mov, 2, kDX, part(d, 4, 1));
}

}  // namespace translate86::lower
