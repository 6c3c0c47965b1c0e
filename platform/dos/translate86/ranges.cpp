// SPDX-License-Identifier: MIT
// Register ranges: a forward pass over each function, then the stack's
// intervals from the call graph.
#include "ranges.h"

#include "flow.h"
#include "kinds.h"

#include <algorithm>
#include <string>

namespace translate86 {
namespace {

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
// register), else nothing.
Value join(const Value& a, const Value& b, const Thresholds& t) {
  if (a == b) return a;
  if (!high_zero_value(a) || !high_zero_value(b)) return {};
  const uint32_t max = std::max(upper(a), upper(b));
  const auto above = std::lower_bound(t.begin(), t.end(), max);
  return Value::zext(above != t.end() ? std::min(*above, mask_of(max)) : mask_of(max));
}

// The thresholds of `code`: the immediates of its 32-bit compares of a
// register, and each less 1.
Thresholds thresholds_of(const std::vector<Insn>& code) {
  Thresholds t;
  for (const Insn& in : code)
    if (in.kind == Kind::Alu && in.alu == Alu::Cmp && in.has_imm && in.size == 4 && in.imm <= 0xFFFF && in.imm > 0) {
      t.push_back(in.imm);
      t.push_back(in.imm - 1);
    }
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

// The register a 32-bit compare or sub of an immediate works on (cmp $c,
// r; sub $c, r), or -1.
Reg immediate_target(const Insn& in, Alu alu) {
  if (in.kind != Kind::Alu || in.alu != alu || !in.has_imm || in.size != 4 || in.imm > 0xFFFF) return kNoReg;
  return first_reg(in);
}

// What a conditional jump's edge tells of a register: s, the state on that
// edge, narrowed where `flagger`, the instruction just before the jump
// (which no other path reaches), set the flags that `cond` (the condition
// holding on the edge: the jump's, or its inverse on the fall-through)
// reads.  pre: the state before `flagger`.  A cmp $c, r: r equal to c, r
// below c, at most c, or, bounded by c, not c; a sub $c, r with no borrow:
// r, which was at least c, now at most its bound less c.
void narrow(RegValues& s, const Insn& flagger, const RegValues& pre, Cond cond) {
  if (const Reg r = immediate_target(flagger, Alu::Cmp); r != kNoReg) {
    Value& v = s[r];
    const uint32_t c = flagger.imm;
    if (cond == Cond::E) {  // (on an edge that cannot be taken, as true as anything)
      v = Value::constant(c);
      return;
    }
    if (v.kind == Value::Const || v.kind == Value::Stack) return;
    const uint32_t max = high_zero_value(v) ? upper(v) : 0xFFFFFFFFu;
    if (cond == Cond::NE && high_zero_value(v) && max == c && c > 0) v = Value::zext(c - 1);
    else if (cond == Cond::B && c > 0) v = Value::zext(std::min(max, c - 1));
    else if (cond == Cond::BE) v = Value::zext(std::min(max, c));
    return;
  }
  if (const Reg r = immediate_target(flagger, Alu::Sub); r != kNoReg && cond == Cond::AE) {
    const Value& old = pre[r];
    if (old.kind == Value::Zext && upper(old) >= flagger.imm) s[r] = Value::zext(upper(old) - flagger.imm);
  }
}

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

// Int 21h: the facts after it, from those before.
void step_int(const Insn&, RegValues& s, const StepContext&) {
  for (Reg r : {EAX, EBX, ECX, EDX, ESI, EDI}) write_low(s, r);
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

namespace {

// The state after `in` (for a call, at its return site), by its kind's step.
RegValues step(const Insn& in, RegValues s, const StepContext& cx) {
  declaration(in.kind).step(in, s, cx);
  return s;
}

// The registers `in` writes itself (a call's callee apart), a bit each:
// those whose value the step changes from a state where each is a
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

}  // namespace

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

namespace {

// The forward pass over the function at `entry`, whose registers there are
// `init` (ESP apart: the entry's own offset 0): the state before each
// instruction it reaches (nullopt: not reached).  The values only lose
// precision at merges (exact, then a bound that widens 17 + |thresholds|
// times at most, then nothing), so the rounds are bounded.  A conditional
// jump's edges narrow what its compare tells (narrow).
std::vector<std::optional<RegValues>> analyse_function(size_t entry, const Flow& fl, const StepContext& cx, RegValues init) {
  const size_t n = cx.code.size();
  std::vector<std::optional<RegValues>> before(n);
  init[ESP] = Value::stack(0);
  before[entry] = init;
  const size_t bound = ((18 + cx.thresholds.size()) * 8 + 1) * n + 1;
  size_t rounds = 0;
  for (bool changed = true; changed;) {
    if (++rounds > bound) throw Failure("ranges: no fixed point after " + std::to_string(bound) + " rounds at " + hex(cx.code[entry].addr));
    changed = false;
    for (size_t k = 0; k < n; ++k) {
      if (!before[k] || !fl.owners[k].count(entry)) continue;
      const Insn& in = cx.code[k];
      const RegValues after = step(in, *before[k], cx);
      // The compare before a conditional jump, where only it sets the flags.
      const bool narrows = branches(in) && k > 0 && before[k - 1] && !cx.fl_targets.count(in.addr) &&
                           in.target != in.addr + in.len;
      for (size_t j : fl.succ[k]) {
        // A jump's target gets the state after the instruction too: no
        // instruction that jumps writes a register.
        RegValues edge = after;
        if (narrows) narrow(edge, cx.code[k - 1], *before[k - 1], cx.code[j].addr == in.target ? in.cc : inverse(in.cc));
        if (!before[j]) {
          before[j] = edge;
          changed = true;
          continue;
        }
        RegValues merged = *before[j];
        for (size_t r = 0; r < 8; ++r) merged[r] = join(merged[r], edge[r], cx.thresholds);
        if (merged != *before[j]) {
          before[j] = merged;
          changed = true;
        }
      }
    }
  }
  return before;
}

}  // namespace

std::optional<Interval> Ranges::interval(size_t k, Reg r) const {
  if (k >= before.size()) return std::nullopt;
  return interval_of(k, before[k][r]);
}

bool Ranges::high_zero_after(size_t k, Reg r) const {
  if (k >= after.size()) return false;
  const auto i = interval_of(k, after[k][r]);
  return i && i->lo >= 0 && i->hi <= 0xFFFF;
}

std::optional<Interval> Ranges::interval_of(size_t k, const Value& v) const {
  if (v.kind == Value::Const) return Interval{v.c, v.c};
  if (v.kind == Value::Zext) return Interval{0, v.c};
  if (v.kind == Value::Stack) {
    auto it = entry_esp.find(function[k]);
    if (it == entry_esp.end()) return std::nullopt;
    const int64_t off = static_cast<int32_t>(v.c);
    return Interval{it->second.lo + off, it->second.hi + off};
  }
  return std::nullopt;
}

bool Ranges::high_zero(size_t k, Reg r) const {
  auto i = interval(k, r);
  return i && i->lo >= 0 && i->hi <= 0xFFFF;
}

std::optional<uint16_t> Ranges::word_before(size_t k, Reg r, int half) const {
  if (k >= before.size()) return std::nullopt;
  const Value& v = before[k][r];
  if (v.kind == Value::Const) return static_cast<uint16_t>(v.c >> (16 * half));
  if (half == 1 && high_zero(k, r)) return uint16_t{0};
  return std::nullopt;
}

std::vector<unsigned> known_words(const Ranges& rg) {
  std::vector<unsigned> known(rg.before.size(), 0);
  for (size_t k = 0; k < known.size(); ++k)
    for (Reg r : kRegs)
      for (int half = 0; half < 2; ++half)
        if (r != ESP && rg.word_before(k, r, half)) known[k] |= word_bit(r, half);
  return known;
}

Ranges find_ranges(const std::vector<Insn>& code, const Flow& fl) {
  const size_t n = code.size();
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < n; ++i) at[code[i].addr] = i;

  // The registers each function writes, with those of what it calls, to a
  // fixed point over the call graph (at most one round a function).
  std::set<size_t> none;
  std::map<size_t, unsigned> writes;
  for (size_t e : fl.entries) writes[e] = 0;
  std::map<size_t, uint32_t> pushed;
  for (size_t k = 1; k < n; ++k)
    if (code[k].kind == Kind::Pop && code[k].size == 4 && code[k].r_rm() != ESP && code[k - 1].kind == Kind::PushImm &&
        code[k - 1].size == 4 && !fl.targets.count(code[k].addr))
      pushed[k] = code[k - 1].imm;
  const Thresholds thresholds = thresholds_of(code);
  const StepContext probe{code, at, none, writes, pushed, thresholds, fl.targets};
  std::vector<unsigned> own(n);
  for (size_t k = 0; k < n; ++k) own[k] = own_writes(code[k], probe);
  for (size_t round = 0, changed = 1; changed; ++round) {
    if (round > fl.entries.size() + 1) throw Failure("ranges: the registers written did not settle");
    changed = 0;
    for (size_t e : fl.entries) {
      unsigned w = writes[e];
      for (size_t k = 0; k < n; ++k)
        if (fl.owners[k].count(e)) w |= own[k] | (calls(code[k]) ? writes[at[code[k].target]] : 0u);
      if (w != writes[e]) {
        writes[e] = w;
        changed = 1;
      }
    }
  }

  // The analysis, with the set of functions known to be balanced grown
  // from none (each round adds one at least, or ends); then the intervals;
  // a balanced function whose stack is not proven free of wraps is taken
  // out again and all of it is done over.
  // All of it, given what each function's registers are at its entry.
  auto solve = [&](const std::map<size_t, RegValues>& args) {
  std::set<size_t> untrusted;
  for (size_t outer = 0;; ++outer) {
    if (outer > fl.entries.size() + 1) throw Failure("ranges: the stack intervals did not settle");
    Ranges rg;
    std::map<size_t, std::vector<std::optional<RegValues>>> states;
    for (size_t round = 0;; ++round) {
      if (round > fl.entries.size() + 1) throw Failure("ranges: the balanced functions did not settle");
      const StepContext cx{code, at, rg.balanced, writes, pushed, thresholds, fl.targets};
      for (size_t e : fl.entries) states[e] = analyse_function(e, fl, cx, args.count(e) ? args.at(e) : RegValues{});
      std::set<size_t> balanced;
      for (size_t e : fl.entries) {
        if (untrusted.count(e)) continue;
        bool ok = true;
        for (size_t k = 0; k < n; ++k)
          if (returns(code[k]) && states[e][k] && !((*states[e][k])[ESP] == Value::stack(0))) ok = false;
        if (ok) balanced.insert(e);
      }
      if (balanced == rg.balanced) break;
      rg.balanced = balanced;
    }
    // Each instruction's state, from its one function, and the state its
    // step leaves.
    rg.before.assign(n, RegValues{});
    rg.after.assign(n, RegValues{});
    rg.function.assign(n, SIZE_MAX);
    const StepContext cx{code, at, rg.balanced, writes, pushed, thresholds, fl.targets};
    for (size_t k = 0; k < n; ++k) {
      if (!fl.reached[k] || fl.owners[k].size() != 1) continue;
      const size_t e = *fl.owners[k].begin();
      if (!states[e][k]) continue;
      rg.function[k] = e;
      rg.before[k] = *states[e][k];
      rg.after[k] = step(code[k], rg.before[k], cx);
    }
    // The entry intervals, callers before callees; none at all when the
    // reached calls form a cycle.
    std::map<size_t, std::vector<size_t>> callers;  // entry -> its reached calls
    for (size_t k = 0; k < n; ++k)
      if (calls(code[k]) && fl.reached[k]) callers[at[code[k].target]].push_back(k);
    std::set<size_t> done = {0};
    for (size_t pass = 0; pass <= fl.entries.size(); ++pass)
      for (size_t e : fl.entries) {
        if (done.count(e)) continue;
        bool ready = true;
        for (size_t k : callers[e]) ready = ready && (rg.function[k] == SIZE_MAX || done.count(rg.function[k]));
        if (!ready) continue;
        done.insert(e);
        std::optional<Interval> range;
        bool known = !callers[e].empty();
        for (size_t k : callers[e]) {
          auto i = rg.interval(k, ESP);
          if (!i) {
            known = false;
            break;
          }
          range = range ? Interval{std::min(range->lo, i->lo - 4), std::max(range->hi, i->hi - 4)}
                        : Interval{i->lo - 4, i->hi - 4};
        }
        if (known && range) rg.entry_esp[e] = *range;
      }
    // Every stack offset of a function with an interval stays within the
    // segment, so that no push or pop wrapped; a balanced function without
    // that proof is not trusted.
    std::set<size_t> wrong;
    for (size_t k = 0; k < n; ++k) {
      if (rg.function[k] == SIZE_MAX || rg.before[k][ESP].kind != Value::Stack) continue;
      auto i = rg.interval(k, ESP);
      if (i && (i->lo < 4 || i->hi > 0xFFFF - 4)) wrong.insert(rg.function[k]);
    }
    for (size_t e : rg.balanced)
      if (!rg.entry_esp.count(e) || wrong.count(e)) wrong.insert(e);
    for (size_t e : wrong) rg.entry_esp.erase(e);
    bool more = false;
    for (size_t e : wrong)
      if (rg.balanced.count(e) && untrusted.insert(e).second) more = true;
    if (more) continue;

    // The return sites where EBP is taken to be as before the call: all
    // paths there agree on EBP and ESP (the state is their merge), so one
    // check of EBP - ESP holds for each.
    for (size_t k = 0; k + 1 < n; ++k) {
      if (!calls(code[k]) || rg.function[k] == SIZE_MAX || rg.function[k + 1] == SIZE_MAX) continue;
      const Value& ebp = rg.before[k + 1][EBP];
      const Value& esp = rg.before[k + 1][ESP];
      if (!((writes[at[code[k].target]] >> num(EBP)) & 1)) continue;
      if ((ebp.kind != Value::Const && ebp.kind != Value::Stack) || ebp.kind != esp.kind) continue;
      rg.ebp_guard[k + 1] = ebp.c - esp.c;
    }
    return rg;
  }
  };

  // Then again with the arguments: a function's registers at its entry are
  // what every reached call gives them, as the last round proved them (so
  // each round's facts rest on the one before's, all sound); an offset from
  // the caller's entry becomes a bound (its interval's top) where the
  // caller's interval puts it inside the segment.  Two rounds carry arguments two calls deep.
  Ranges rg = solve({});
  for (int round = 0; round < 2; ++round) {
    std::map<size_t, RegValues> args;
    std::map<size_t, bool> seen;
    for (size_t k = 0; k < n; ++k) {
      if (!calls(code[k]) || !fl.reached[k]) continue;
      const size_t e = at[code[k].target];
      RegValues given;
      if (rg.function[k] != SIZE_MAX)
        for (Reg r : kRegs) {
          const Value& v = rg.before[k][r];
          const auto i = rg.interval(k, r);
          given[r] =
              v.kind != Value::Stack ? v : rg.high_zero(k, r) ? Value::zext(static_cast<uint32_t>(i->hi)) : Value{};
        }
      if (!seen[e]) {
        args[e] = given;
        seen[e] = true;
      } else {
        for (size_t r = 0; r < 8; ++r) args[e][r] = join(args[e][r], given[r], thresholds);
      }
    }
    rg = solve(args);
  }
  return rg;
}

}  // namespace translate86
