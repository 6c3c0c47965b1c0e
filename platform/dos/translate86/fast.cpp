// SPDX-License-Identifier: MIT
// The fast copies of loops (loops.h): the check on entry, the copy's bounds,
// its steps, and the allocation of a register word to BX through it.
#include "lower.h"

namespace translate86::lower {

// The entry check of a fast copy (loops.h), after the translation of the
// instruction before its head: the high word of each register of `regs`
// 0, to the fast copy's head; else on into the translation's.  Flags are
// dead there.
void Translator::guard(unsigned regs, uint32_t head) {
  for (Reg r : kRegs) {
    if (!(regs >> num(r) & 1)) continue;
    code_.push_back(op2(Op::Cmp, 2, imm86(0), reg(r, 2, 1)));
    const bool last = !(regs >> (num(r) + 1));
    code_.push_back(last ? jump(Op::Jcc, entry_label(head), Cond::E) : jump(Op::Jcc, label(head), Cond::NE));
  }
}

// The fast copy of instructions from..to (addresses) follows, with the
// high words of `regs` 0: its jumps within stay in it, and its steps of
// those registers leave it on a carry.
void Translator::begin_fast(unsigned regs, uint32_t from, uint32_t to) {
  fast_ = regs;
  fast_from_ = from;
  fast_to_ = to;
  code_.push_back(labelop(entry_label(from), true));
  fast_start_ = code_.size();
}

// Its end: where the tail falls through (`falls`), a jump to the
// translation at `next`; then the exits its steps made; then the
// copy's allocation (allocate_bx).  Returns the register word that lives
// in BX through the copy (word_bit's numbering), or -1.
int Translator::end_fast(uint32_t next, bool falls) {
  if (falls) code_.push_back(jump(Op::Jmp, label(next)));
  code_.insert(code_.end(), exits_.begin(), exits_.end());
  exits_.clear();
  fast_ = 0;
  return allocate_bx(fast_start_);
}

// The fast copy's allocation, over its operations from `from` on: the low
// word of one of EAX, ECX, EDX and EBX that the copy names at least twice
// (a load into BX, a memory operand, or a byte of it), where nothing else
// writes BX, nothing calls and nothing writes the word but its steps,
// lives in BX through the copy.  Its loads into BX are left out, its
// other uses take BX (or BL, BH); it is loaded at the copy's entry and
// stored back on every way out but the stop paths, which end the run.
// Returns the word, or -1 (nothing changed).
int Translator::allocate_bx(size_t from) {
  const size_t end = code_.size();
  std::set<Label> inside;
  for (size_t i = from; i < end; ++i)
    if (code_[i].op == Op::Label) inside.insert(code_[i].dst.target);
  auto is_word = [](const Loc& l, int32_t at) {
    return l.kind == Loc::Mem && l.base == Base86::None && l.seg == Pre86::None && (l.disp & 0xFFFF) == (at & 0xFFFF);
  };
  auto writes_bx = [](const Op86& o) {
    const bool to_bx = o.dst.kind == Loc::Reg && (o.dst.reg == R86::BX || o.dst.reg == R86::BL || o.dst.reg == R86::BH);
    return to_bx && o.op != Op::Cmp && o.op != Op::Test && o.op != Op::Push;
  };
  int best = -1, best_uses = 1;
  for (Reg r : {EAX, ECX, EDX, EBX}) {
    const int32_t at = static_cast<int32_t>(sym_.word(r, 0));
    int uses = 0;
    bool ok = true;
    for (size_t i = from; i < end && ok; ++i) {
      const Op86& o = code_[i];
      if (o.dead) continue;
      if (o.op == Op::Call || o.op == Op::Int) ok = false;
      if (o.op == Op::Mov && o.size == 2 && is_word(o.src, at) && o.dst == kBX) {
        ++uses;
        continue;
      }
      if (writes_bx(o)) ok = false;
      for (const Loc* l : {&o.src, &o.dst})
        if (is_word(*l, at) || (o.size == 1 && is_word(*l, at + 1))) ++uses;
      // A write of the word other than a step in place (add, sub, inc or
      // dec of a constant) is left to the slot: an address formed in BX
      // from the word's old value may still be in use after it.
      const bool written = (is_word(o.dst, at) || (o.size == 1 && is_word(o.dst, at + 1))) && o.op != Op::Cmp &&
                           o.op != Op::Test && o.op != Op::Push;
      const bool step = (o.op == Op::Add || o.op == Op::Sub || o.op == Op::Adc || o.op == Op::Sbb ||
                         o.op == Op::Inc || o.op == Op::Dec) &&
                        (o.src.kind == Loc::Imm || o.src.kind == Loc::None);
      if (written && !step) ok = false;
    }
    if (ok && uses > best_uses) {
      best = num(r);
      best_uses = uses;
    }
  }
  if (best < 0) return -1;
  const int32_t at = static_cast<int32_t>(sym_.word(reg_of(best), 0));
  const Loc slot = mem86(Pre86::None, at);
  // The copy made again: the load on entry, the uses in BX, a store before
  // each jump out and through a store for each conditional one.
  std::vector<Op86> out = {op2(Op::Mov, 2, slot, kBX)}, stores;
  std::vector<size_t> moved(end - from);  // old index - from -> new index
  for (size_t i = from; i < end; ++i) {
    Op86 o = code_[i];
    if (!o.dead && o.op == Op::Mov && o.size == 2 && is_word(o.src, at) && o.dst == kBX) {
      o = op0(Op::Nop);  // (left out; a nop, not the load, should a translation need reviving)
      o.dead = true;
    }
    for (Loc* l : {&o.src, &o.dst}) {
      if (is_word(*l, at)) *l = o.size == 1 ? reg86(R86::BL) : kBX;
      else if (o.size == 1 && is_word(*l, at + 1)) *l = reg86(R86::BH);
    }
    const bool leaves = !o.dead && (o.op == Op::Jcc || o.op == Op::Jmp) && o.dst.kind == Loc::Target &&
                        !inside.count(o.dst.target) && o.dst.target.kind != Label::Stop;
    if (leaves && o.op == Op::Jcc) {
      const Label through = Label::through(static_cast<uint32_t>(stores.size() / 3), o.dst.target);
      stores.push_back(labelop(through, true));
      stores.push_back(op2(Op::Mov, 2, kBX, slot));
      stores.push_back(jump(Op::Jmp, o.dst.target));
      o.dst = to86(through);
    } else if (leaves) {
      out.push_back(op2(Op::Mov, 2, kBX, slot));
    }
    moved[i - from] = from + out.size();
    out.push_back(o);
  }
  out.insert(out.end(), stores.begin(), stores.end());
  for (size_t& b : bodies_)
    if (b >= from) b = moved[b - from];
  code_.resize(from);
  code_.insert(code_.end(), out.begin(), out.end());
  return 2 * best;
}

// In a fast copy, a step of one of its registers (is_step), whose high
// word is 0 before: the low word's add or sub, and on a carry (the high
// word becomes 1, or FFFFh) out to the translation of the next
// instruction, that word stored.  No flag is live after a step (loops.h).
bool Translator::fast_step(const Insn& in, const Operand& d) {
  int step = 0;
  if (d.kind != Operand::Reg || !(fast_ >> num(d.reg) & 1) || !is_step(in, d.reg, &step)) return false;
  if (need_ || keep_) throw Failure("at " + hex(in.addr) + ", emit: a flag is live after a fast copy's step");
  if (dead_hi(d)) return false;
  const Label out = local();
  const uint32_t amount = in.kind == Kind::IncDec ? 1 : in.imm;
  e(step > 0 ? Op::Add : Op::Sub, 2, imm86(amount), part(d, 4, 0));
  jcc(Cond::B, out);
  way_out(labelop(out, true));
  way_out(op2(Op::Mov, 2, imm86(step > 0 ? 1 : 0xFFFF), part(d, 4, 1)));
  way_out(jump(Op::Jmp, label(in.addr + in.len)));
  return true;
}

}  // namespace translate86::lower
