// SPDX-License-Identifier: MIT
// The ALU forms and their flags: add, or, adc, sbb, and, sub, xor (cmp in
// lower_compare.cpp), inc, dec and neg.
#include "lower.h"

namespace translate86::lower {

// DX:AX = d op s over 32 bits: the low words with `lo`, the high words
// with `hi`, whose FLAGS stay.
void Translator::pair32(const Operand& d, const Operand& s, Op lo, Op hi) {
  e(Op::Mov, 2, part(d, 4, 0), kAX);
  e(lo, 2, part(s, 4, 0), kAX);
  e(Op::Mov, 2, part(d, 4, 1), kDX);
  e(hi, 2, part(s, 4, 1), kDX);
}

// The flags of a 32-bit result whose high word's operation has just set
// CF, OF, SF and LT: ZF and PF from DX:AX, which hold the result.  After a
// logic operation (`logic`: CF and OF are 0) an OR gives ZF with them.
void Translator::fix32(bool logic) {
  if (!(need_ & (kZF | kPF))) return;
  if (!(need_ & ~kZF) || (logic && !(need_ & ~(kZF | kCF | kOF)))) {
    // ZF of the whole; the OR also makes CF and OF 0, as a logic operation does.
    e(Op::Or, 2, kDX, kAX);
    return;
  }
  jmp(Op::Call, routine(Routine::Flags32));
}

// add, or, adc, and, sub, xor and cmp of 8, 16 and 32 bits: 8 and 16 bits
// natively, with the 386's flags; 32 bits as a pair of word operations,
// with what the live flags need (fix32, compare32).  adc keeps CF across
// the checks of its memory operand.
void Translator::alu(const Insn& in) {
  int size = in.size;
  bool reads_cf = in.alu == Alu::Adc || in.alu == Alu::Sbb;
  bool save = reads_cf && in.mem && !in.absolute;
  if (save) {
    // adc and sbb read CF, which the operand's checks change: keep it.
    e(Op::Pushf);
    bias_ += 2;
  }
  // A source the ranges know, unless it is the destination itself (as in
  // the xor or sub that makes zero).
  const Operand d = arg(in, 0);
  const Operand s = !in.has_imm && !in.mem && in.reg == in.rm ? arg(in, 1) : src(in, 1);
  if (save) {
    bias_ -= 2;
    e(Op::Popf);
  }
  const Op op = static_cast<Op>(in.alu);  // the ALU group's order is Alu's
  if (size < 4) {
    if (direct(d, s, size, 0)) {
      e(op, sz(size), part(s, size, 0), part(d, size, 0));
    } else {
      e(Op::Mov, sz(size), part(s, size, 0), acc(size));
      e(op, sz(size), acc(size), part(d, size, 0));
    }
    return;
  }
  // 32 bits.  The same register twice in xor or sub: zero, and the flags of zero.
  if ((in.alu == Alu::Xor || in.alu == Alu::Sub) && s.kind == Operand::Reg && d.kind == Operand::Reg && s.reg == d.reg &&
      d.reg != ESP) {
    // An and with 0 of each word (or the xor of BP, SI or DI with itself
    // for the low word), one operation a word, with the flags of zero; both
    // words in their slots, AX zeroed by its own xor (the same flags) and
    // stored to each, 8 bytes against 10.
    if (!in_register(d, 4, 0) && !dead_hi(d)) {
      e(Op::Xor, 2, kAX, kAX);
      e(Op::Mov, 2, kAX, part(d, 4, 0));
      e(Op::Mov, 2, kAX, part(d, 4, 1));
      return;
    }
    if (in_register(d, 4, 0)) e(Op::Xor, 2, part(d, 4, 0), part(d, 4, 0));
    else e(Op::And, 2, imm86(0), part(d, 4, 0));
    if (!dead_hi(d)) e(Op::And, 2, imm86(0), part(d, 4, 1));
    return;
  }
  // Each ALU operation as the operations of its low and high words.
  static const Op high[8] = {Op::Adc, Op::Or, Op::Adc, Op::Sbb, Op::And, Op::Sbb, Op::Xor, Op::Sbb};
  static const Op low[8] = {Op::Add, Op::Or, Op::Adc, Op::Sbb, Op::And, Op::Sub, Op::Xor, Op::Sub};
  bool logic = in.alu == Alu::Or || in.alu == Alu::And || in.alu == Alu::Xor;
  if (in.alu == Alu::Cmp) {
    compare32(d, s);
    return;
  }
  if (fast_step(in, d)) return;
  if (!(need_ & (kZF | kPF)) || !(need_ & ~kZF)) {
    // On the destination itself; its low word alone when nothing reads
    // the high word or a flag (the low word's result needs no more), or
    // when the high word is proven 0 before and after (its slot holds
    // that 0, as the word is read here; the low word's ZF is the whole's).
    const bool hi_stays = !(need_ & ~kZF) && hi_stays_zero(d);
    for (int k = 0; k < ((need_ == 0 && dead_hi(d)) || hi_stays ? 1 : 2); ++k) {
      const Op op8 = k ? high[index_of(in.alu)] : low[index_of(in.alu)];
      if (direct(d, s, 4, k)) {
        e(op8, 2, part(s, 4, k), part(d, 4, k));
      } else {
        e(Op::Mov, 2, part(s, 4, k), kAX);
        e(op8, 2, kAX, part(d, 4, k));
      }
    }
    if ((need_ & kZF) && !hi_stays) {
      e(Op::Mov, 2, part(d, 4, 0), kAX);
      e(Op::Or, 2, part(d, 4, 1), kAX);
    }
    return;
  }
  pair32(d, s, low[index_of(in.alu)], high[index_of(in.alu)]);
  e(Op::Mov, 2, kAX, part(d, 4, 0));
  e(Op::Mov, 2, kDX, part(d, 4, 1));
  fix32(logic);
}

// inc and dec: natively for 8 and 16 bits; for 32 an add or subtract of 1,
// with the CF from before put back when a later instruction reads it.
void Translator::incdec(const Insn& in) {
  Operand d = arg(in, 0);
  const Op step = in.dec ? Op::Dec : Op::Inc;
  if (in.size < 4) {
    e(step, sz(in.size), part(d, in.size, 0));
    return;
  }
  if (d.kind == Operand::Reg && d.reg == ESP) refuse("inc or dec of ESP");
  if (fast_step(in, d)) return;
  if ((need_ == 0 && dead_hi(d)) || (!(need_ & ~kZF) && hi_stays_zero(d))) {
    // The low word alone; the 8086's inc and dec keep CF, as the 386's
    // do (and where the high word stays 0, ZF is the low word's).
    e(step, 2, part(d, 4, 0));
    return;
  }
  bool keep_cf = keep_ & kCF;
  if (keep_cf && in.mem) refuse("CF kept across an inc or dec of memory");
  if (keep_cf) {
    // The 386 leaves CF alone: keep it in CX while the sum is worked out.
    e(Op::Pushf);
    e(Op::Pop, 2, kCX);
  }
  const Op lo = in.dec ? Op::Sub : Op::Add, hi = in.dec ? Op::Sbb : Op::Adc;
  if (!(need_ & (kZF | kPF)) && !keep_cf) {
    e(lo, 2, imm86(1), part(d, 4, 0));
    e(hi, 2, imm86(0), part(d, 4, 1));
  } else {
    e(Op::Mov, 2, part(d, 4, 0), kAX);
    e(lo, 2, imm86(1), kAX);
    e(Op::Mov, 2, part(d, 4, 1), kDX);
    e(hi, 2, imm86(0), kDX);
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    e(Op::Mov, 2, kDX, part(d, 4, 1));
    if (keep_cf) {
      jmp(Op::Call, routine(Routine::Flags32));
      e(Op::Pushf);
      e(Op::Pop, 2, kAX);
      e(Op::And, 1, imm86(0xfe), kAL);
      e(Op::And, 1, imm86(0x01), kCL);
      e(Op::Or, 1, kCL, kAL);
      e(Op::Push, 2, kAX);
      e(Op::Popf);
    } else {
      fix32(false);
    }
  }
}

// neg: natively for 8 and 16 bits; for 32, 0 minus the operand.
void Translator::neg(const Insn& in) {
  Operand d = arg(in, 0);
  if (in.size < 4) {
    e(Op::Neg, sz(in.size), part(d, in.size, 0));
    return;
  }
  if (need_ == 0 && dead_hi(d)) {  // the low word's negation needs no more
    e(Op::Neg, 2, part(d, 4, 0));
    return;
  }
  e(Op::Xor, 2, kAX, kAX);
  e(Op::Xor, 2, kDX, kDX);
  e(Op::Sub, 2, part(d, 4, 0), kAX);
  e(Op::Sbb, 2, part(d, 4, 1), kDX);
  e(Op::Mov, 2, kAX, part(d, 4, 0));
  e(Op::Mov, 2, kDX, part(d, 4, 1));
  fix32(false);
}

}  // namespace translate86::lower
