// SPDX-License-Identifier: MIT
// Register operands: the words and bytes of a 386 register as the 8086
// reaches them, and what the ranges and liveness tell of an operand.
#include "lower.h"

namespace translate86::lower {

// Word k (0 low, 1 high) of 386 register r, or byte register r (AL..BH)
// when size is 1.
Loc Translator::reg(Reg r, int size, int k) {
  if (size == 1) return mem86(Pre86::None, static_cast<int32_t>(sym_.byte(r)));
  if (r == ESP && k == 0) {
    if (bias_) refuse("ESP read while FLAGS are kept on the stack");
    return kSP;
  }
  if (k == 0 && has_home(r)) return reg86(home(r));
  return mem86(Pre86::None, static_cast<int32_t>(sym_.word(r, k)));
}

// Word k (or, for size 1, the byte) of operand o.
Loc Translator::part(const Operand& o, int size, int k) {
  switch (o.kind) {
    case Operand::Reg:
      if (o.hi_zero && size == 4 && k == 1) return imm86(0);
      return reg(o.reg, size, k);
    case Operand::Imm:
      return imm86(size == 1 ? o.imm & 0xFF : (o.imm >> (16 * k)) & 0xFFFF);
    case Operand::Mem: {
      int64_t d = o.disp + 2 * k;
      if (o.base == Base86::None) return mem86(o.seg, static_cast<int32_t>(static_cast<uint32_t>(d) & 0xFFFF));
      return mem86(o.seg, static_cast<int32_t>(d), o.base);
    }
  }
  return Loc();
}

// Operand i of `in` (Insn::args) as the 8086 reaches it: a register as it
// stands, memory (whose address this forms and checks: once an
// instruction, where its code goes) or the immediate.
Operand Translator::arg(const Insn& in, int i) {
  const Arg& a = in.args[i];
  switch (a.what) {
    case Arg::Reg: return regop(a.reg);
    case Arg::Mem: return memory(in, a.size);
    case Arg::Imm: return immop(in.imm);
    case Arg::Address: break;
  }
  refuse("lea's address taken as an operand");
}

// The same read as a source: a register as the ranges know it (source).
Operand Translator::src(const Insn& in, int i) {
  const Arg& a = in.args[i];
  return a.what == Arg::Reg ? source(a.reg, a.size) : arg(in, i);
}

// Register r read as a source of `size` bytes: an immediate where the
// ranges give its value, else marked when its high word is proven 0.
Operand Translator::source(Reg r, int size) const {
  Operand o = regop(r);
  if (r == ESP || size == 1) return o;
  const Value& v = rg_->before[k_][r];
  if (v.kind == Value::Const) return immop(size == 4 ? v.c : v.c & 0xFFFF);
  o.hi_zero = size == 4 && rg_->high_zero(k_, r);
  return o;
}

Operand Translator::regop(Reg r) {
  Operand o;
  o.reg = r;
  return o;
}

Operand Translator::immop(uint32_t v) {
  Operand o;
  o.kind = Operand::Imm;
  o.imm = v;
  return o;
}

// Whether operand `o` is proven to have a high word of 0 (before the
// instruction): an immediate under 10000h, a register the ranges bound.
bool Translator::high_zero_operand(const Operand& o) const {
  if (o.kind == Operand::Imm) return o.imm <= 0xFFFF;
  return o.kind == Operand::Reg && rg_->high_zero(k_, o.reg);
}

// Whether `d` is a register whose high word the ranges prove 0 before the
// instruction and after it: work on it changes nothing.
bool Translator::hi_stays_zero(const Operand& d) const {
  return d.kind == Operand::Reg && rg_->high_zero(k_, d.reg) && rg_->high_zero_after(k_, d.reg);
}

// Whether `d` is a register whose high word no later instruction reads
// before it is written again: its work is left out.
bool Translator::dead_hi(const Operand& d) const {
  return d.kind == Operand::Reg && d.reg != ESP && !(words_out_ & word_bit(d.reg, 1));
}

// Whether word k of operand o (of `size` bytes) is a real 8086 register:
// the low word of ESP, EBP, ESI or EDI, which an instruction can take
// with a memory operand beside it.
bool Translator::in_register(const Operand& o, int size, int k) {
  return o.kind == Operand::Reg && size > 1 && k == 0 && (o.reg == ESP || has_home(o.reg));
}

// Whether word k of s can be an operation's source beside word k of d as
// it stands: an immediate, a real register on either side, or the $0 of
// a high word proven 0.
bool Translator::direct(const Operand& d, const Operand& s, int size, int k) {
  return s.kind == Operand::Imm || in_register(s, size, k) || in_register(d, size, k) ||
         (k == 1 && s.kind == Operand::Reg && s.hi_zero);
}

}  // namespace translate86::lower
