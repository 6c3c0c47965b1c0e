// SPDX-License-Identifier: MIT
// Each kind's step over the ranges' facts (kinds.h), and the arithmetic on
// facts that the steps and the merges share.
#include "steps.h"

#include <algorithm>
#include <map>
#include <set>

#include "kinds.h"

namespace translate86 {

// Whether the value's high word is 0, from the value alone.
bool high_zero_value(const Value& v) { return (v.kind == Value::Zext || v.kind == Value::Const) && v.c <= 0xFFFF; }

// Whether the value has a bound (a constant is its own), and the bound.
bool has_bound(const Value& v) { return v.kind == Value::Zext || v.kind == Value::Const; }
uint32_t upper(const Value& v) { return v.c; }

// A value of at most `max`: bounded when that is inside 32 bits.
Value bounded(uint64_t max) { return max <= 0xFFFFFFFFu ? Value::zext(static_cast<uint32_t>(max)) : Value{}; }

// The smallest 2^k - 1 that is x or more.
uint32_t mask_of(uint32_t x) {
  uint32_t m = 0;
  while (m < x) m = m << 1 | 1;
  return m;
}

// What a control-flow merge knows: the value if both paths agree, else a
// bound if both have one (widened to the next of 2^k - 1 and the
// thresholds t, so that a loop settles in at most 17 + |t| steps a

namespace {

// a + b, modulo 2^32: constants and offsets exactly, bounds added.
Value add(const Value& a, const Value& b) {
  if (a.kind == Value::Const && b.kind == Value::Const) return Value::constant(a.c + b.c);
  if (a.kind == Value::Stack && b.kind == Value::Const) return Value::stack(a.c + b.c);
  if (a.kind == Value::Const && b.kind == Value::Stack) return Value::stack(a.c + b.c);
  if (has_bound(a) && has_bound(b)) return bounded(uint64_t{upper(a)} + upper(b));
  return {};
}

// Register r after a write of its low word or a byte of it (the high word
// stays): 16 bits if it had them.
void write_low(RegValues& s, Reg r) { s[r] = high_zero_value(s[r]) ? Value::zext() : Value{}; }

// ESP after `n` bytes are pushed (negative n: popped).  SP alone moves, as on
// the 386's 16-bit stack: exact for a constant; an offset assumes no wrap,
// which find_ranges checks once the intervals are known.
void move_sp(RegValues& s, int n) {
  Value& v = s[ESP];
  const uint32_t step = static_cast<uint32_t>(-n);
  if (v.kind == Value::Const) v.c = (v.c & 0xFFFF0000u) | ((v.c + step) & 0xFFFFu);
  else if (v.kind == Value::Stack) v.c += step;
}

// The value of `v` plus the constant `k`, modulo 2^32.
Value plus(const Value& v, uint32_t k) { return add(v, Value::constant(k)); }

// v << n (n at most 31): constants exactly, bounds shifted.
Value shifted(const Value& v, unsigned n) {
  if (v.kind == Value::Const) return Value::constant(v.c << n);
  if (v.kind == Value::Zext) return bounded(uint64_t{v.c} << n);
  return {};
}

// The value of operand `a` (read at 32 bits) in state s: a register's
// fact, an immediate, a 32-bit address computed from its registers' facts
// (a 16-bit one is an offset, zero-extended); memory is unknown.
Value value_of(const Insn& in, const Arg& a, const RegValues& s) {
  switch (a.what) {
    case Arg::Reg: return s[a.reg];
    case Arg::Imm: return Value::constant(in.imm);
    case Arg::Mem: return {};
    case Arg::Address: break;
  }
  if (!in.a32) return Value::zext();
  Value v = Value::constant(static_cast<uint32_t>(in.disp));
  if (in.base != kNoReg) v = add(s[in.base], v);
  if (in.index != kNoReg) v = add(v, shifted(s[in.index], static_cast<unsigned>(in.scale)));
  return v;
}


}  // namespace


// The generic step of the kinds whose effect is their operands' (kinds.h):
// each register it writes of a byte or word keeps a zero high word if it
// had one; the destination written at 32 bits takes result(in, its value
// before, the source's value), the source being the operand after it
// (unknown where there is none); any other register written at 32 bits is
// unknown.
template <Value (*result)(const Insn&, const Value&, const Value&)>
void step_operands(const Insn& in, RegValues& s, const StepContext&) {
  const std::span<const Arg> args = args_of(in);
  const RegValues before = s;
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (a.what != Arg::Reg || !(a.role & kWrite)) continue;
    if (a.size < 4) {
      write_low(s, a.size == 1 ? reg_of(num(a.reg) & 3) : a.reg);
    } else if (i == 0) {
      s[a.reg] = result(in, before[a.reg], args.size() > 1 ? value_of(in, args[1], before) : Value{});
    } else {
      s[a.reg] = {};
    }
  }
}

// The results of the kinds that step_operands steps: the value written
// from the destination's before it (d) and the source's (src).

// Moves and lea: the source.
Value moved(const Insn&, const Value&, const Value& src) { return src; }

// Movzx and movsx: a zero-extended byte or word is at most FFh or FFFFh.
Value extended(const Insn& in, const Value&, const Value&) {
  return in.sx ? Value{} : Value::zext(in.srcsize == 1 ? 0xFF : 0xFFFF);
}

// Imul and the rest of which nothing is kept.
Value unknown(const Insn&, const Value&, const Value&) { return {}; }

// Add, or, adc, sbb, and, sub, xor: what their operation tells of d op src.
Value alu_result(const Insn& in, const Value& d, const Value& src) {
  const bool same = !in.has_imm && !in.mem && in.reg == in.rm;
  if (same && (in.alu == Alu::Xor || in.alu == Alu::Sub)) return Value::constant(0);
  if (in.alu == Alu::Add) return add(d, src);
  if (in.alu == Alu::Sub && src.kind == Value::Const) return plus(d, 0u - src.c);
  if (in.alu == Alu::Sub && d.kind == Value::Stack && src.kind == Value::Stack) return Value::constant(d.c - src.c);
  if (d.kind == Value::Const && src.kind == Value::Const && (in.alu == Alu::And || in.alu == Alu::Or || in.alu == Alu::Xor))
    return Value::constant(in.alu == Alu::And ? d.c & src.c : in.alu == Alu::Or ? d.c | src.c : d.c ^ src.c);
  if (in.alu == Alu::And && (high_zero_value(d) || high_zero_value(src)))  // x & y is at most each of them
    return Value::zext(std::min(high_zero_value(d) ? upper(d) : 0xFFFFu, high_zero_value(src) ? upper(src) : 0xFFFFu));
  if ((in.alu == Alu::Or || in.alu == Alu::Xor) && high_zero_value(d) && high_zero_value(src))
    return Value::zext(mask_of(std::max(upper(d), upper(src))));
  return {};
}

// Inc and dec: d plus or minus 1.
Value inc_dec_result(const Insn& in, const Value& d, const Value&) { return plus(d, in.dec ? 0xFFFFFFFFu : 1u); }

// Neg: a constant's negation.
Value neg_result(const Insn&, const Value& d, const Value&) {
  return d.kind == Value::Const ? Value::constant(0u - d.c) : Value{};
}

// The shifts by a count of 1 to 31 (one of 0 writes nothing): constants
// exactly, bounds shifted.
Value shift_result(const Insn& in, const Value& v, const Value&) {
  const unsigned count = in.imm & 31;
  if (v.kind == Value::Const)
    return Value::constant(in.shift == Shift::Shl   ? v.c << count
                           : in.shift == Shift::Shr ? v.c >> count
                                                    : static_cast<uint32_t>(static_cast<int32_t>(v.c) >> count));
  if (in.shift == Shift::Shl) return shifted(v, count);
  if (in.shift == Shift::Shr && v.kind == Value::Zext) return Value::zext(v.c >> count);
  if (in.shift == Shift::Shr && count >= 16) return Value::zext(0xFFFFFFFFu >> count);
  return {};
}

template void step_operands<moved>(const Insn&, RegValues&, const StepContext&);
template void step_operands<extended>(const Insn&, RegValues&, const StepContext&);
template void step_operands<unknown>(const Insn&, RegValues&, const StepContext&);
template void step_operands<alu_result>(const Insn&, RegValues&, const StepContext&);
template void step_operands<inc_dec_result>(const Insn&, RegValues&, const StepContext&);
template void step_operands<neg_result>(const Insn&, RegValues&, const StepContext&);
template void step_operands<shift_result>(const Insn&, RegValues&, const StepContext&);

// Div and idiv: the facts after it, from those before.
void step_divide(const Insn& in, RegValues& s, const StepContext&) {
  if (in.size == 4) {
    // div of EDX:EAX with EDX 0: the quotient is at most EAX over the
    // divisor's least (1 unless it is a constant), the remainder below the
    // divisor and at most EAX.  (A run that divides by 0 ends there.)
    const Reg by = first_reg(in);
    const Value divisor = by != kNoReg ? s[by] : Value{};
    if (in.kind == Kind::Div && s[EDX] == Value::constant(0) && by != EAX && by != EDX) {
      const uint32_t dividend = has_bound(s[EAX]) ? upper(s[EAX]) : 0xFFFFFFFFu;
      const uint32_t least = divisor.kind == Value::Const && divisor.c > 0 ? divisor.c : 1;
      const uint32_t most = has_bound(divisor) && divisor.c > 0 ? divisor.c - 1 : 0xFFFFFFFFu;
      s[EAX] = Value::zext(dividend / least);
      s[EDX] = Value::zext(std::min(dividend, most));
      return;
    }
    s[EAX] = {};
    s[EDX] = {};
  } else {
    write_low(s, EAX);
    if (in.size == 2) write_low(s, EDX);
  }
}

// Cwtd and cltd: the facts after it, from those before.
void step_cwd(const Insn& in, RegValues& s, const StepContext&) {
  if (in.size == 4) s[EDX] = {};
  else write_low(s, EDX);
}

// Cbtw and cwtl: the facts after it, from those before.
void step_cbw(const Insn& in, RegValues& s, const StepContext&) {
  if (in.size == 4) s[EAX] = {};
  else write_low(s, EAX);
}

// Push of a register, push of an immediate and push of memory: the facts
// after it, from those before.
void step_push_any(const Insn& in, RegValues& s, const StepContext&) {
  move_sp(s, in.size);
}

// Pop into a register: the facts after it, from those before.
void step_pop(const Insn& in, RegValues& s, const StepContext& cx) {
  if (in.size == 4) {
    const auto p = cx.pushed.find(cx.at.at(in.addr));
    s[in.r_rm()] = p != cx.pushed.end() ? Value::constant(p->second) : Value{};
  } else {
    write_low(s, in.r_rm());
  }
  move_sp(s, -in.size);
}

// Stos, movs and scas: the facts after it, from those before.
void step_string(const Insn& in, RegValues& s, const StepContext&) {
  write_low(s, EDI);
  if (in.kind == Kind::Movs) write_low(s, ESI);
  if (in.rep || in.repne) write_low(s, ECX);
}

// Int 21h: the facts after it, from those before.  Where AH is known, the
// low words that function returns (as the translation's routine for it
// moves them back: Get System Date and Time AX, CX and DX, Write AX); else
// the low words of all six, as DOS may return a value in any.
void step_int(const Insn&, RegValues& s, const StepContext&) {
  const int ah = known_ah(s[EAX]);
  if (ah == DOS_GET_DATE || ah == DOS_GET_TIME) {
    for (Reg r : {EAX, ECX, EDX}) write_low(s, r);
  } else if (ah == DOS_WRITE) {
    write_low(s, EAX);
  } else {
    for (Reg r : {EAX, EBX, ECX, EDX, ESI, EDI}) write_low(s, r);
  }
}

// Setcc: the facts after it, from those before.
void step_setcc(const Insn& in, RegValues& s, const StepContext&) {
  if (in.mem) return;
  // The byte is 0 or 1: in AL..BL of a register that held at most FFh (the
  // compiler's xor before a setcc), the whole register is.
  const Reg r = reg_of(in.rm & 3);
  const bool low_byte = in.rm < 4;
  s[r] = low_byte && high_zero_value(s[r]) && upper(s[r]) <= 0xFF ? Value::zext(1) : high_zero_value(s[r]) ? Value::zext() : Value{};
}

// Call: the facts after it, from those before.
void step_call(const Insn& in, RegValues& s, const StepContext& cx) {
  // What the callee (or what it calls) writes is lost, but for EBP,
  // which the return site checks when it is known (Ranges::ebp_guard);
  // ESP is back where it was when the callee is balanced.
  const size_t callee = cx.at.at(in.target);
  const unsigned w = cx.writes.at(callee);
  const bool balanced = cx.balanced.count(callee) != 0;
  const bool keep_ebp = balanced && (s[EBP].kind == Value::Const || s[EBP].kind == Value::Stack) &&
                        s[EBP].kind == s[ESP].kind;
  for (Reg r : kRegs)
    if ((w >> num(r)) & 1 && r != ESP && !(r == EBP && keep_ebp)) s[r] = {};
  if (!balanced) s[ESP] = {};
}

RegValues step(const Insn& in, RegValues s, const StepContext& cx) {
  declaration(in.kind).step(in, s, cx);
  return s;
}

// (own_writes:) those whose value the step changes from a state where each is a
// constant of its own with a non-zero high word, or from the state of
// those constants' complements.  (One state alone can miss a write: an or
// whose source's bits the destination has already, an and whose
// destination's bits the source has; for two different values, one of the
// two states shows the change.)
unsigned own_writes(const Insn& in, const StepContext& cx) {
  if (calls(in)) return 0;
  unsigned w = 0;
  for (uint32_t flip : {0u, 0xFFFFFFFFu}) {
    RegValues s;
    for (Reg r : kRegs)
      s[r] = Value::constant((0x7E570000u + static_cast<uint32_t>(num(r)) * 0x10000u + 0x1234u) ^ flip);
    RegValues t = step(in, s, cx);
    for (Reg r : kRegs)
      if (!(t[r] == s[r])) w |= 1u << num(r);
  }
  return w;
}


unsigned registers_written(const Insn& in) {
  const std::vector<Insn> code{in};
  const std::map<uint32_t, size_t> at{{in.addr, 0}};
  const std::set<size_t> none;
  const std::map<size_t, unsigned> writes;
  const std::map<size_t, uint32_t> pushed;
  const Thresholds thresholds;
  const std::set<uint32_t> targets;
  return own_writes(in, StepContext{code, at, none, writes, pushed, thresholds, targets}) & ~(1u << num(ESP));
}

}  // namespace translate86
