// SPDX-License-Identifier: MIT
// Moves, extensions and lea.
#include "lower.h"

namespace translate86::lower {

// d = s, size bytes, a word at a time through AX (or AL) unless
// either is a register or s an immediate; FLAGS kept.
void Translator::mov(const Operand& d, const Operand& s, int size) {
  for (int k = 0; k < words(size); ++k) {
    if (k == 1 && dead_hi(d)) break;
    if (s.kind == Operand::Imm && d.kind == Operand::Reg && !in_register(d, size, k)) {  // a register's slot
      store_imm(part(s, size, k), part(d, size, k), size);
      continue;
    }
    if (direct(d, s, size, k)) {
      e(Op::Mov, sz(size), part(s, size, k), part(d, size, k));
    } else {
      e(Op::Mov, sz(size), part(s, size, k), acc(size));
      e(Op::Mov, sz(size), acc(size), part(d, size, k));
    }
  }
}

// The two words of v pushed, high then low, through AX (the 8086 has no
// push of an immediate), FLAGS kept.  Where the high word is the low word's
// sign (0 or FFFFh: a return address, a small constant), cwd makes it in DX:
// mov, cwd, push, push, 6 bytes (5 where both words are alike, pushed from
// AX twice) against 8; else a word of 0 from t_zero, one instruction.
void Translator::push_imm32(uint32_t v) {
  const uint32_t lo = v & 0xFFFF, hi = v >> 16;
  if (hi == (lo & 0x8000 ? 0xFFFFu : 0u)) {
    e(Op::Mov, 2, imm86(lo), kAX);
    if (hi != lo) e(Op::Cwd);
    e(Op::Push, 2, hi != lo ? kDX : kAX);
    e(Op::Push, 2, kAX);
    return;
  }
  for (int k = 1; k >= 0; --k) {
    const uint32_t w = (v >> (16 * k)) & 0xFFFF;
    if (w == 0) {
      e(Op::Push, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.zero)));
      continue;
    }
    e(Op::Mov, 2, imm86(w), kAX);
    e(Op::Push, 2, kAX);
  }
}

// The slot m of a 386 register's word (or byte, for size 1) = immediate
// v.  A word of 0, where no flag must be kept, is an and with 0: one byte
// shorter.  (Only in the translation's own state: the and reads what it
// writes, and the 386 program's memory is read only where the 386 reads.)
void Translator::store_imm(const Loc& v, const Loc& m, int size) {
  if (v.imm == 0 && size > 1 && !keep_) e(Op::And, 2, imm86(0), m);
  else e(Op::Mov, sz(size), v, m);
}

// lea of each addressing kind into a 16- or 32-bit register; no check, as
// the 386 reads no memory.
void Translator::lea(const Insn& in) {
  Operand d = arg(in, 0);
  if (!in.a32) {
    if (in.absolute) {
      e(Op::Mov, 2, imm86(static_cast<uint32_t>(in.disp) & 0xFFFF), kBX);
    } else {
      Base86 base = load16(in.rm);
      e(Op::Lea, 2, mem86(Pre86::None, static_cast<int16_t>(in.disp), base), kBX);
    }
    e(Op::Mov, 2, kBX, part(d, 2, 0));
    if (in.size == 4 && !dead_hi(d)) zero_hi(d);
    return;
  }
  if (in.index == kNoReg && in.base != kNoReg && in.disp == 0 && in.base != ESP) {
    mov(d, regop(in.base), in.size);
    return;
  }
  if (in.absolute) {
    mov(d, immop(static_cast<uint32_t>(in.disp)), in.size);
    return;
  }
  if (in.index == kNoReg && in.base != kNoReg) {
    // A base the ranges bound, whose sum they keep inside 16 bits: one
    // value, or the low words' sum with a high word of 0.
    if (auto b = rg_->interval(k_, in.base)) {
      const int64_t lo = b->lo + static_cast<int32_t>(in.disp), hi = b->hi + static_cast<int32_t>(in.disp);
      if (lo == hi && lo >= 0 && lo <= 0xFFFFFFFF) {
        mov(d, immop(static_cast<uint32_t>(lo)), in.size);
        return;
      }
      if (lo >= 0 && hi <= 0xFFFF) {
        const int64_t bias = in.base == ESP ? bias_ : 0;
        e(Op::Mov, 2, base_word(in.base), kBX);
        e(Op::Lea, 2, mem86(Pre86::None, static_cast<int16_t>(static_cast<uint16_t>(in.disp + bias)), Base86::BX), kBX);
        e(Op::Mov, 2, kBX, part(d, 2, 0));
        if (in.size == 4 && !dead_hi(d)) zero_hi(d);
        return;
      }
    }
  }
  if (const auto sum = offset_interval(in); sum && sum->lo >= 0 && sum->hi <= 0xFFFF) {
    // Every register bounded, the sum inside 16 bits: the low words' sum,
    // with a high word of 0.
    address32(in, false);
    e(Op::Mov, 2, kBX, part(d, 2, 0));
    if (in.size == 4 && !dead_hi(d)) zero_hi(d);
    return;
  }
  bool high = in.size == 4 && !dead_hi(d);
  address32(in, high);  // (a base alone, which leaves AX unloaded, is a mov above)
  e(Op::Mov, 2, kBX, part(d, 2, 0));
  if (high) e(Op::Mov, 2, kAX, part(d, 4, 1));
}

// movzx and movsx from 8 or 16 bits into 16 or 32.
void Translator::movx(const Insn& in) {
  Operand d = arg(in, 0), s = arg(in, 1);
  if (!in.sx && in.size == 4 && !dead_hi(d) && !keep_ && in.srcsize == 2 && in_register(s, 2, 0)) {
    // A word of SI, DI or BP, where no flag must be kept: the high word
    // and-ed with 0, the low one moved.
    e(Op::And, 2, imm86(0), part(d, 4, 1));
    e(Op::Mov, 2, part(s, 2, 0), part(d, 4, 0));
    return;
  }
  if (!in.sx && in.size == 4 && !dead_hi(d) && !keep_ && in.srcsize == 1) {
    // Where no flag must be kept: AX zeroed first, then the high word
    // stored from it, 3 bytes shorter than an immediate 0; then the low
    // word from AL.
    e(Op::Xor, 2, kAX, kAX);
    e(Op::Mov, 2, kAX, part(d, 4, 1));
    e(Op::Mov, 1, part(s, 1, 0), kAL);
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    return;
  }
  if (in.srcsize == 1) {
    e(Op::Mov, 1, part(s, 1, 0), kAL);
    if (in.sx) e(Op::Cbw);
    else e(Op::Mov, 1, imm86(0), kAH);
  } else {
    e(Op::Mov, 2, part(s, 2, 0), kAX);
  }
  e(Op::Mov, 2, kAX, part(d, 2, 0));
  if (in.size == 4 && !dead_hi(d)) {
    if (in.sx) {
      e(Op::Cwd);
      e(Op::Mov, 2, kDX, part(d, 4, 1));
    } else {
      zero_hi(d);
    }
  }
}

// push of a register: its words from the high one down.
// In a run of the callee-saved pushes (EBP, EDI, ESI, EBX as a function
// pushes them, its last n), the last calls the run-time's routine that
// pushes all n from the run's first (3 bytes against 4 or 6 a register);
// the others are left empty.
void Translator::push_reg(const Insn& in) {
  if (pushes_ < 0) return;
  if (pushes_ > 0) {
    static const Routine from[4] = {Routine::PushEbx, Routine::PushEsi, Routine::PushEdi, Routine::PushEbp};
    jmp(Op::Call, routine(from[pushes_ - 1]));
    return;
  }
  for (int k = words(in.size) - 1; k >= 0; --k) e(Op::Push, 2, reg(in.r_rm(), 2, k));
}

// pop into a register: its words from the low one up (a dead high word
// popped into AX).
void Translator::pop_reg(const Insn& in) {
  for (int k = 0; k < words(in.size); ++k) e(Op::Pop, 2, k == 1 && dead_hi(regop(in.r_rm())) ? kAX : reg(in.r_rm(), 2, k));
}

// push of a memory operand, whose address is formed before the first push
// moves SP.
void Translator::push_mem(const Insn& in) {
  Operand m = arg(in, 0);
  for (int k = words(in.size) - 1; k >= 0; --k) e(Op::Push, 2, part(m, 2, k));
}

// cbtw and cwtl: AL into AX, or AX into EAX (nothing where EAX's high
// word is dead).
void Translator::cbw(const Insn& in) {
  if (in.size == 4) {
    if (dead_hi(regop(EAX))) return;  // cwtl writes nothing else
    e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
    e(Op::Cwd);
    e(Op::Mov, 2, kDX, reg(EAX, 2, 1));
  } else {
    e(Op::Mov, 1, reg(EAX, 1, 0), kAL);
    e(Op::Cbw);
    e(Op::Mov, 2, kAX, reg(EAX, 2, 0));
  }
}

// push of an immediate: its words from the high one down (a zero word
// from t_zero, as the 8086 has no push of an immediate).
void Translator::push_imm(const Insn& in) {
  if (in.size == 4) {
    push_imm32(in.imm);
    return;
  }
  for (int k = words(in.size) - 1; k >= 0; --k) {
    uint32_t w = (in.imm >> (16 * k)) & 0xFFFF;
    if (w == 0) {
      e(Op::Push, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.zero)));  // the 8086 has no push of an immediate
      continue;
    }
    e(Op::Mov, 2, imm86(w), kAX);
    e(Op::Push, 2, kAX);
  }
}

// mov between a register and a register or memory.
void Translator::move(const Insn& in) {
  const Operand d = arg(in, 0), s = src(in, 1);
  mov(d, s, in.size);
}

// mov of an immediate into a register or memory.
void Translator::move_imm(const Insn& in) {
  const Operand d = arg(in, 0);
  // ESP set to what the ranges show it is already (the start's stack top,
  // where the start-up put SP, its high word 0): nothing to do.
  if (d.kind == Operand::Reg && d.reg == ESP && in.size == 4) {
    const auto now = rg_->interval(k_, ESP);
    if (now && now->lo == now->hi && now->lo == static_cast<int64_t>(in.imm)) return;
  }
  mov(d, arg(in, 1), in.size);
}

// mov to ES, FS or GS: the word into its place in the state (and into ES
// itself for ES).
void Translator::move_to_segment(const Insn& in) {
  Operand s = arg(in, 0);
  e(Op::Mov, 2, part(s, 2, 0), kAX);
  uint32_t place = in.reg == slash(Seg::ES) ? sym_.es : in.reg == slash(Seg::FS) ? sym_.fs : sym_.gs;
  e(Op::Mov, 2, kAX, mem86(Pre86::None, static_cast<int32_t>(place)));
  if (in.reg == slash(Seg::ES)) e(Op::Mov, 2, kAX, kES);
}

// cwtd and cltd: EDX (or DX) the sign of EAX (or AX); EDX's high word
// left out where it is dead.
void Translator::cwd(const Insn& in) {
  e(Op::Mov, 2, reg(EAX, 2, words(in.size) - 1), kAX);
  e(Op::Cwd);
  for (int k = 0; k < words(in.size) - (in.size == 4 && dead_hi(regop(EDX))); ++k) e(Op::Mov, 2, kDX, reg(EDX, 2, k));
}

// mov from ES into a register or memory.
void Translator::move_from_segment(const Insn& in) {
  Operand d = arg(in, 0);
  e(Op::Mov, 2, kES, part(d, 2, 0));
}

}  // namespace translate86::lower
