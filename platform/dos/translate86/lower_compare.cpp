// SPDX-License-Identifier: MIT
// Compare and test: the flags of a double-word compare, and test.
#include "lower.h"

namespace translate86::lower {

// cmp of 32 bits: only the flags.  Unsigned conditions and ZF: the high
// words decide unless they are equal, then the low words, unsigned.
// Signed conditions: the same, the low words compared with their top bits
// flipped, so that a signed compare orders them unsigned.
void Translator::compare32(const Operand& d, const Operand& s) {
  if (!need_) return;
  const Label done = local();
  if (!(need_ & ~(kCF | kZF)) || !(need_ & ~(kZF | kLT))) {
    bool is_signed = need_ & kLT;
    // Both high words proven 0: the low words decide, as below.
    const bool low_only = high_zero_operand(d) && high_zero_operand(s);
    if (low_only && s.kind == Operand::Imm && !is_signed) {
      e(Op::Cmp, 2, part(s, 4, 0), part(d, 4, 0));
      return;
    }
    if (need_ == kZF) {
      // Equality alone: the low words first, as they are the ones that
      // mostly differ (a pointer against its end), then the high words
      // where the low ones are equal.
      for (int k = 0; k < (low_only ? 1 : 2); ++k) {
        if (direct(d, s, 4, k)) {
          e(Op::Cmp, 2, part(s, 4, k), part(d, 4, k));
        } else {
          e(Op::Mov, 2, part(d, 4, k), kAX);
          e(Op::Cmp, 2, part(s, 4, k), kAX);
        }
        if (k == 0 && !low_only) jcc(Cond::NE, done);
      }
      if (!low_only) at(done);
      return;
    }
    if (s.kind == Operand::Imm && !is_signed) {
      e(Op::Cmp, 2, part(s, 4, 1), part(d, 4, 1));
      jcc(Cond::NE, done);
      e(Op::Cmp, 2, part(s, 4, 0), part(d, 4, 0));
      at(done);
      return;
    }
    if (!low_only) {
      if (direct(d, s, 4, 1)) {
        e(Op::Cmp, 2, part(s, 4, 1), part(d, 4, 1));
      } else {
        e(Op::Mov, 2, part(d, 4, 1), kAX);
        e(Op::Cmp, 2, part(s, 4, 1), kAX);
      }
      jcc(Cond::NE, done);
    }
    e(Op::Mov, 2, part(d, 4, 0), kAX);
    if (!is_signed) {
      e(Op::Cmp, 2, part(s, 4, 0), kAX);
    } else {
      e(Op::Xor, 1, imm86(0x80), kAH);
      if (s.kind == Operand::Imm) {
        e(Op::Cmp, 2, imm86((s.imm ^ 0x8000) & 0xFFFF), kAX);
      } else {
        e(Op::Mov, 2, part(s, 4, 0), kDX);
        e(Op::Xor, 1, imm86(0x80), kDH);
        e(Op::Cmp, 2, kDX, kAX);
      }
    }
    at(done);
    return;
  }
  pair32(d, s, Op::Sub, Op::Sbb);
  fix32(false);
}

// test: natively for 8 and 16 bits; for 32, only as far as flags are live
// (ZF alone: the two words tested apart, or OR-ed for a register with
// itself).
void Translator::test(const Insn& in) {
  int size = in.size;
  Operand d = arg(in, 0), s = arg(in, 1);
  if (size < 4 && s.kind == Operand::Imm) {  // the 8086's own test r/m, imm
    e(Op::Test, sz(size), part(s, size, 0), part(d, size, 0));
    return;
  }
  if (size < 4) {
    if (d.kind == Operand::Reg && d.reg == s.reg && !(size == 2 && d.reg == ESP)) {
      // A register with itself: the flags of a compare with 0 (CF and OF
      // 0, ZF, SF and PF from the value; only AF differs, which nothing reads).
      e(Op::Cmp, sz(size), imm86(0), part(d, size, 0));
      return;
    }
    e(Op::Mov, sz(size), part(s, size, 0), acc(size));
    e(Op::Test, sz(size), acc(size), part(d, size, 0));
    return;
  }
  if (!need_) return;
  if (!(need_ & ~(kZF | kCF | kOF))) {
    if (d.kind == Operand::Reg && d.reg == s.reg && high_zero_operand(d)) {
      e(Op::Cmp, 2, imm86(0), part(d, 4, 0));  // CF and OF 0, ZF from the low word, as the high one is 0
      return;
    }
    if (d.kind == Operand::Reg && d.reg == s.reg) {
      e(Op::Mov, 2, part(d, 4, 1), kAX);
      e(Op::Or, 2, part(d, 4, 0), kAX);
      return;
    }
    const Label done = local();
    e(Op::Mov, 2, part(s, 4, 1), kAX);
    e(Op::Test, 2, kAX, part(d, 4, 1));
    jcc(Cond::NE, done);
    e(Op::Mov, 2, part(s, 4, 0), kAX);
    e(Op::Test, 2, kAX, part(d, 4, 0));
    at(done);
    return;
  }
  pair32(d, s, Op::And, Op::And);
  fix32(true);
}

}  // namespace translate86::lower
