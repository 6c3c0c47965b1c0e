// SPDX-License-Identifier: MIT
// The lowering of memory operands: segments, 16- and 32-bit addresses, the
// checks past FFFFh that the ranges leave, and the EBP check.
#include "lower.h"

namespace translate86::lower {

// The segment override for a memory operand; FS and GS go through ES,
// which `after_` puts back.
Pre86 Translator::segment(Seg def) {
  const Seg s = in_->seg != Seg::None ? in_->seg : def;
  static const Pre86 prefixes[] = {Pre86::ES, Pre86::CS, Pre86::SS, Pre86::None, Pre86::ES, Pre86::ES};
  if (s == Seg::FS || s == Seg::GS) {
    e(Op::Mov, 2, mem86(Pre86::None, static_cast<int32_t>(s == Seg::FS ? sym_.fs : sym_.gs)), kES);
    after(op2(Op::Mov, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.es)), kES));
  }
  return prefixes[index_of(s)];
}

// At a return site where the ranges take EBP to be as it was before the
// call: the check that it is, EBP = ESP + delta, else the run stops.
// When the ranges give EBP one value, it is compared with that; when they
// put it inside the segment, its high word is 0 and its low word SP +
// delta: both by t_ebp, given the value in AX, which says by ZF.  Else the whole double
// word is compared here.
std::vector<Op86> Translator::ebp_guard(uint32_t delta, unsigned live_out, const FlagEffect& f) {
  if (f.reads | (live_out & ~f.defs & ~f.undefs)) refuse("flags live across the check of EBP after a call");
  const size_t from = mark_lines();
  const auto ebp = rg_->interval(k_, EBP);
  if (rg_->high_zero(k_, EBP)) {
    if (ebp && ebp->lo == ebp->hi) {
      e(Op::Mov, 2, imm86(static_cast<uint32_t>(ebp->lo)), kAX);  // one value
    } else {
      e(Op::Mov, 2, kSP, kAX);
      if (delta & 0xFFFF) e(Op::Add, 2, imm86(delta & 0xFFFF), kAX);
    }
    jmp(Op::Call, routine(Routine::Ebp));
    stop_if(Cond::NE, Routine::Refuse);
    return take_lines(from);
  }
  e(Op::Mov, 2, kSP, kAX);
  e(Op::Mov, 2, reg(ESP, 2, 1), kDX);
  e(Op::Add, 2, imm86(delta & 0xFFFF), kAX);
  e(Op::Adc, 2, imm86(delta >> 16), kDX);
  e(Op::Cmp, 2, reg(EBP, 2, 0), kAX);
  stop_if(Cond::NE, Routine::Refuse);
  e(Op::Cmp, 2, reg(EBP, 2, 1), kDX);
  stop_if(Cond::NE, Routine::Refuse);
  return take_lines(from);
}

// A base-plus-displacement operand whose every byte the ranges prove
// inside the segment (a stack slot, a constant address): formed with no
// check, into `o`.  False when they prove nothing of the kind.
bool Translator::proven(const Insn& in, int size, Operand& o) {
  auto base = rg_->interval(k_, in.base);
  if (!base) return false;
  const int64_t d = static_cast<int32_t>(in.disp);
  if (base->lo + d < 0 || base->hi + d + size - 1 > 0xFFFF) return false;
  o.seg = segment(stack_segment_ ? Seg::SS : Seg::DS);
  if (base->lo == base->hi) {  // one address
    o.disp = base->lo + d;
    return true;
  }
  const int64_t bias = in.base == ESP ? bias_ : 0;
  o.disp = static_cast<int16_t>(static_cast<uint16_t>(d + bias));
  if (has_home(in.base)) {  // BP, SI and DI address as EBP, ESI and EDI do, BP through SS
    o.base = home_base(in.base);
    return true;
  }
  e(Op::Mov, 2, base_word(in.base), kBX);
  o.base = Base86::BX;
  return true;
}

// What the 32-bit offset of `in`'s operand (base + index x scale +
// displacement) is proven to lie in, as the 386 sums it before any wrap,
// where the ranges bound every register it names; else none.
std::optional<Interval> Translator::offset_interval(const Insn& in) const {
  if (!in.a32 || in.absolute) return std::nullopt;
  Interval sum{static_cast<int32_t>(in.disp), static_cast<int32_t>(in.disp)};
  const auto add = [&](Reg r, int shift) {  // register r's term, shifted; false where it is unbounded
    if (r == kNoReg) return true;
    const auto i = rg_->interval(k_, r);
    if (!i) return false;
    sum.lo += i->lo << shift;
    sum.hi += i->hi << shift;
    return true;
  };
  if (!add(in.base, 0) || !add(in.index, in.scale)) return std::nullopt;
  return sum;
}

// The ModRM memory operand of `in`, `size` bytes, with the checks a 386
// makes: an operand past offset FFFFh stops the run.  Under 32-bit
// addressing the offset is computed in 32 bits into AX:BX (BX the low
// word) and checked where it can be out of range; a 16-bit offset wraps
// as on the 386, and only a word or double word at its very end is out.
Operand Translator::memory(const Insn& in, int size) {
  const bool stack = in.base == ESP || in.base == EBP;  // the operand's own segment: SS through them
  Insn f = in;
  if (in.a32 && in.base != kNoReg && in.index != kNoReg) {
    // A base or an index that the ranges give one value goes into the
    // displacement (modulo 2^32, as the 386 sums): what is left is an
    // index alone, or a base alone.
    const auto b = rg_->interval(k_, in.base), x = rg_->interval(k_, in.index);
    const auto fold = [&](int64_t v) {
      f.disp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(in.disp) + static_cast<uint64_t>(v)));
    };
    if (b && b->lo == b->hi) {
      fold(b->lo);
      f.base = in.scale == 0 ? in.index : kNoReg;  // an index of scale 1 is a base
      f.index = in.scale == 0 ? kNoReg : in.index;
    } else if (x && x->lo == x->hi) {
      fold(x->lo << in.scale);
      f.index = kNoReg;
    }
  }
  return memory_of(f, size, stack);
}

// memory() once folded, in SS where `stack` (the operand's own segment,
// from its base as decoded).
Operand Translator::memory_of(const Insn& in, int size, bool stack) {
  stack_segment_ = stack;
  Operand o;
  o.kind = Operand::Mem;
  uint32_t last = static_cast<uint32_t>(size - 1);
  if (in.absolute) {
    uint64_t a = in.a32 ? static_cast<uint32_t>(in.disp) : static_cast<uint32_t>(in.disp) & 0xFFFF;
    if (a + last > 0xFFFF) stop_call(Routine::Fault);  // always out: the 386 faults here
    o.seg = segment(Seg::DS);
    o.disp = static_cast<int64_t>(a & 0xFFFF);
    return o;
  }
  if (!in.a32) {
    Base86 base = load16(in.rm);
    int16_t d = static_cast<int16_t>(in.disp);
    if (size > 1) {
      e(Op::Lea, 2, mem86(Pre86::None, d, base), kCX);
      e(Op::Cmp, 2, imm86(0x10000 - last), kCX);
      fault_unless(Cond::B);
    }
    bool stack = in.rm == 2 || in.rm == 3 || in.rm == 6;
    o.seg = segment(stack ? Seg::SS : Seg::DS);
    o.disp = d;
    o.base = base;
    return o;
  }
  if (in.base != kNoReg && in.index == kNoReg && proven(in, size, o)) return o;
  if (in.base != kNoReg && in.index == kNoReg && rg_->high_zero(k_, in.base)) {
    // The base has 16 bits: only the carry out of the low word's sum,
    // and the operand's end, can take it past FFFFh.
    const int32_t d = static_cast<int32_t>(in.disp) + (in.base == ESP ? bias_ : 0);
    e(Op::Mov, 2, base_word(in.base), kBX);
    const int32_t d386 = static_cast<int32_t>(in.disp);
    if (d != 0) {
      e(Op::Add, 2, imm86(static_cast<uint32_t>(d) & 0xFFFF), kBX);
      // A displacement up: a carry is past FFFFh; down: no carry is below 0.
      if (d386 > 0) fault_unless(Cond::AE);
      else if (d386 < 0) fault_unless(Cond::B);
    }
    if (size > 1 && !(d386 < 0 && -static_cast<int64_t>(d386) >= static_cast<int64_t>(last))) {
      e(Op::Cmp, 2, imm86(0x10000 - last), kBX);
      fault_unless(Cond::B);
    }
    o.seg = segment(stack_segment_ ? Seg::SS : Seg::DS);
    o.base = Base86::BX;
    return o;
  }
  if (in.base != kNoReg && in.index == kNoReg && in.disp == 0 && has_home(in.base)) {
    // EBP, ESI or EDI alone: its high word checked, then BP, SI or DI
    // addresses the operand itself.
    e(Op::Cmp, 2, imm86(0), reg(in.base, 2, 1));
    fault_unless(Cond::E);
    if (size > 1) {
      e(Op::Cmp, 2, imm86(0x10000 - last), reg86(home(in.base)));
      fault_unless(Cond::B);
    }
    o.seg = segment(stack_segment_ ? Seg::SS : Seg::DS);
    o.base = home_base(in.base);
    return o;
  }
  if (const auto sum = offset_interval(in); sum && sum->lo >= 0 && sum->hi + last <= 0xFFFF) {
    // Every register bounded, the whole operand inside the segment: the
    // low words' sum is the offset, with no check.
    address32(in, false);
    o.seg = segment(stack_segment_ ? Seg::SS : Seg::DS);
    o.base = Base86::BX;
    return o;
  }
  if (!address32(in, true)) {
    e(Op::Cmp, 2, imm86(0), reg(in.base, 2, 1));
  } else if (!zf_from_ax_) {
    e(Op::Test, 2, kAX, kAX);  // else the adc has just set ZF from AX
  }
  fault_unless(Cond::E);
  if (size > 1) {
    e(Op::Cmp, 2, imm86(0x10000 - last), kBX);
    fault_unless(Cond::B);
  }
  o.seg = segment(stack_segment_ ? Seg::SS : Seg::DS);
  o.base = Base86::BX;
  return o;
}

// The real BX, SI and DI that 16-bit form `rm` uses, loaded with the low
// words of the 386 registers it names; returns the form's base.  A form of
// BP takes EBP's low word in BX, which those forms leave free (BP holds the
// state): BP+SI, BP+DI and BP become BX+SI, BX+DI and BX, their segment
// still SS (the caller's).
Base86 Translator::load16(int rm) {
  static const Base86 via_bx[8] = {Base86::BX_SI, Base86::BX_DI, Base86::BX_SI, Base86::BX_DI,
                                   Base86::SI,    Base86::DI,    Base86::BX,    Base86::BX};
  if (rm == 0 || rm == 1 || rm == 7) e(Op::Mov, 2, reg(EBX, 2, 0), kBX);  // SI and DI are there already
  if (rm == 2 || rm == 3 || rm == 6) e(Op::Mov, 2, reg(EBP, 2, 0), kBX);
  return via_bx[rm];
}

// AX:BX = the 32-bit offset of `in`'s operand (base + index x scale +
// displacement, modulo 2^32).  Without `high`, BX alone (lea of a 16-bit
// destination).  With only a base and no displacement, AX is not loaded:
// returns false then.
bool Translator::address32(const Insn& in, bool high) {
  int64_t disp = in.disp + (in.base == ESP ? bias_ : 0);
  bool only_base = in.index == kNoReg && disp == 0 && in.base != ESP;
  zf_from_ax_ = false;
  if (in.index != kNoReg) {
    e(Op::Mov, 2, reg(in.index, 2, 0), kBX);
    if (high) e(Op::Mov, 2, reg(in.index, 2, 1), kAX);
    for (int k = 0; k < in.scale; ++k) {
      e(Op::Shl, 2, imm86(1), kBX);
      if (high) e(Op::Rcl, 2, imm86(1), kAX);
    }
    if (in.base != kNoReg) {
      e(Op::Add, 2, base_word(in.base), kBX);
      if (high) e(Op::Adc, 2, reg(in.base, 2, 1), kAX);
      zf_from_ax_ = high;
    }
  } else if (in.base != kNoReg) {
    e(Op::Mov, 2, base_word(in.base), kBX);
    if (high && !only_base) e(Op::Mov, 2, reg(in.base, 2, 1), kAX);
  }
  if (disp != 0) {
    uint32_t d = static_cast<uint32_t>(disp);
    e(Op::Add, 2, imm86(d & 0xFFFF), kBX);
    if (high) e(Op::Adc, 2, imm86(d >> 16), kAX);
    zf_from_ax_ = high;
  }
  return !only_base;
}

}  // namespace translate86::lower
