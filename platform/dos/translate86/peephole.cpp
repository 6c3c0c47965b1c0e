// SPDX-License-Identifier: MIT
// The peephole pass over the finished code, which keeps 386 register words
// in the 8086 registers that already hold them, and the state's operands
// made BP-based.
#include "peephole.h"

#include "paths.h"

#include <map>
#include <string>

namespace translate86 {

namespace {

// The peephole's knowledge: for each word of t_regs (the 16 words of the
// eight registers, by word_bit's numbering), the scratch registers AX, CX,
// DX and BX that hold its value now (bits 0-3, by R86), and those whose
// low byte (AL, CL, DL, BL) holds its low byte, the word apart.
// Also the value each of the four holds, where it is a known constant.
struct Held {
  uint8_t by[16] = {};
  uint8_t low[16] = {};
  bool known[4] = {};
  uint16_t value[4] = {};

  void forget() {
    for (auto& b : by) b = 0;
    for (auto& b : low) b = 0;
    for (auto& k : known) k = false;
  }
  // Register r (of the four) gets another value.
  void overwrite(int r) {
    for (auto& b : by) b = static_cast<uint8_t>(b & ~(1u << r));
    for (auto& b : low) b = static_cast<uint8_t>(b & ~(1u << r));
    known[r] = false;
  }
  // The registers whose low byte holds word w's low byte.
  uint8_t low_of(int w) const { return static_cast<uint8_t>(by[w] | low[w]); }
  // What both this and o know.
  void meet(const Held& o) {
    for (int w = 0; w < 16; ++w) by[w] = static_cast<uint8_t>(by[w] & o.by[w]);
    for (int w = 0; w < 16; ++w) low[w] = static_cast<uint8_t>(low_of(w) & o.low_of(w) & ~by[w]);
    for (int r = 0; r < 4; ++r) known[r] = known[r] && o.known[r] && value[r] == o.value[r];
  }
  bool operator==(const Held& o) const {
    for (int w = 0; w < 16; ++w)
      if (by[w] != o.by[w] || low[w] != o.low[w]) return false;
    for (int r = 0; r < 4; ++r)
      if (known[r] != o.known[r] || (known[r] && value[r] != o.value[r])) return false;
    return true;
  }
  // The register of the four that holds constant v, or -1.
  int holding(uint32_t v) const {
    for (int r = 0; r < 4; ++r)
      if (known[r] && value[r] == v) return r;
    return -1;
  }
};

// What a write of `size` bytes to memory operand l may change of t_regs:
// the words it overlaps when it is absolute (in any segment, as SS or ES
// may be DS).  A based one is a 386 instruction's store, and the state
// lies where the program writes nothing (past its variables and its
// stack's top, below the copy of TZ, com.ld): none.
void clobber_memory(const Loc& l, int size, uint32_t regs, Held& h) {
  if (l.base != Base86::None) return;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  for (int64_t b = off; b < off + (size ? size : 2); ++b)
    if (b >= 0 && b < 2 * kWords) {
      const int w = static_cast<int>(b / 2);
      h.low[w] = b % 2 ? h.low_of(w) : 0;  // a write of the high byte keeps the low one
      h.by[w] = 0;
    }
}

// The register of the four (its word, or its low byte for a byte) that
// holds what operand l of `size` bytes reads, or -1.
int holder(const Loc& l, int size, uint32_t regs, const Held& h) {
  const int w = size == 1 || size == 2 ? state_slot(l, regs) : -1;
  if (w < 0) return -1;
  const uint8_t mask = size == 2 ? h.by[w] : h.low_of(w);
  for (int q = 0; q < 4; ++q)
    if (mask & (1u << q)) return q;
  return -1;
}

// Scratch register q (0-3) as an operand of `size` bytes: AX or AL, and so on.
Loc scratch_loc(int q, int size) {
  return reg86(static_cast<R86>(size == 1 ? static_cast<int>(R86::AL) + q : q));
}

// The moves step() takes apart, each true where it has done all of o.

// A word move of a constant that a register holds: made a move of that
// register, which is shorter, or dropped where it is the register.
bool held_constant(Op86& o, Held& h, PeepholeStats& st) {
  if (o.size != 2 || o.src.kind != Loc::Imm || h.holding(o.src.imm) < 0) return false;
  const int q = h.holding(o.src.imm);
  if (o.dst == reg86(static_cast<R86>(q))) {
    o.dead = true;
    ++st.loads;
    return true;
  }
  o.src = reg86(static_cast<R86>(q));
  ++st.constants;
  return false;
}

// A word load into AX..DX: dropped where the register holds the slot's
// value already, a move from another register that holds it; what the
// register then holds.
bool word_load(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  if (o.size != 2 || o.dst.kind != Loc::Reg || scratch(o.dst.reg) < 0) return false;
  const int r = scratch(o.dst.reg), s = state_slot(o.src, regs);
  if (s >= 0 && (h.by[s] & (1u << r))) {  // r holds it already
    o.dead = true;
    ++st.loads;
    return true;
  }
  h.overwrite(r);
  if (s >= 0) {
    for (int q = 0; q < 4; ++q)
      if (h.by[s] & (1u << q)) {  // another register holds it: a move from that one
        o.src = reg86(static_cast<R86>(q));
        o.word = static_cast<int8_t>(s), o.word_in_dst = false;
        ++st.moves;
        break;
      }
    h.by[s] = static_cast<uint8_t>(h.by[s] | (1u << r));
  } else if (o.src.kind == Loc::Reg && o.src.reg <= R86::BX) {
    const int q = scratch(o.src.reg);  // r now holds what q holds
    for (auto& b : h.by)
      if (b & (1u << q)) b = static_cast<uint8_t>(b | (1u << r));
    h.known[r] = h.known[q];
    h.value[r] = h.value[q];
  } else if (o.src.kind == Loc::Imm) {
    h.known[r] = true;
    h.value[r] = static_cast<uint16_t>(o.src.imm);
  }
  return true;
}

// A word store of AX..DX into a slot: dropped where the slot holds that
// value already.
bool word_store(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  if (o.size != 2 || o.src.kind != Loc::Reg || scratch(o.src.reg) < 0) return false;
  const int r = scratch(o.src.reg), s = state_slot(o.dst, regs);
  if (s < 0) return false;
  if (h.by[s] & (1u << r)) {  // the slot holds that value already
    o.dead = true;
    ++st.stores;
  } else {
    h.by[s] = static_cast<uint8_t>(1u << r);
    h.low[s] = 0;
  }
  return true;
}

// A byte load into AL, CL, DL or BL: from the low byte of a slot that the
// register's low byte holds already, nothing to do.
bool byte_load(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  if (o.size != 1 || o.dst.kind != Loc::Reg || o.dst.reg < R86::AL || o.dst.reg > R86::BL) return false;
  const int r = scratch(o.dst.reg), s = state_slot(o.src, regs);
  if (s >= 0 && (h.low_of(s) & (1u << r))) {
    o.dead = true;
    ++st.loads;
    return true;
  }
  h.overwrite(r);
  if (s >= 0) h.low[s] = static_cast<uint8_t>(h.low[s] | (1u << r));
  return true;
}

// A byte store of AL, CL, DL or BL into a slot: dropped where the slot's
// low byte holds it already.
bool byte_store(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  if (o.size != 1 || o.src.kind != Loc::Reg || o.src.reg < R86::AL || o.src.reg > R86::BL) return false;
  const int r = scratch(o.src.reg), s = state_slot(o.dst, regs);
  if (s < 0) return false;
  if (h.low_of(s) & (1u << r)) {  // the slot's low byte holds it already
    o.dead = true;
    ++st.stores;
    return true;
  }
  clobber_memory(o.dst, 1, regs, h);
  h.low[s] = static_cast<uint8_t>(1u << r);
  return true;
}

// What operation o (not dead) does to h: where a register holds what it
// loads or stores, o is dropped or made a move (counted in st).  A label's
// merge of the paths into it is the caller's; here only a point's dead words.
void step(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  const OpRow& row = op_row(o.op);
  if (o.op == Op::Label) {
    if (o.point)
      for (int w = 0; w < kWords; ++w)  // a dead word's slot may be given any value there
        if (!(o.words & (1u << w))) h.by[w] = h.low[w] = 0;
    return;
  }
  if (o.op == Op::Data) return;  // bytes a stop's call reads, never run
  Routine r{};
  if (o.op == Op::Call && routine_of(o, r)) {
    // A run-time routine changes what its row says: the registers it
    // changes, the slots it writes.
    const RoutineRow& row_of = routine_row(r);
    for (int q = 0; q < 4; ++q)
      if (row_of.changes >> q & 1) h.overwrite(q);
    for (int w = 0; w < kWords; ++w)
      if (row_of.writes >> w & 1) h.by[w] = h.low[w] = 0;
    return;
  }
  if (row.forgets) {
    // What follows is reached by a label, the callee or DOS changed the
    // state, or a string operation wrote ES:DI (and changed CX).
    h.forget();
    return;
  }
  if (o.op == Op::Mov && (held_constant(o, h, st) || word_load(o, h, regs, st) || word_store(o, h, regs, st) ||
                          byte_load(o, h, regs, st) || byte_store(o, h, regs, st)))
    return;
  if (row.via_register) {
    // A slot read where a register holds its value: that register,
    // which is the shorter operand.
    const int q = holder(o.src, o.size, regs, h);
    if (q >= 0) {
      if (o.size == 2) o.word = static_cast<int8_t>(state_slot(o.src, regs)), o.word_in_dst = false;
      o.src = scratch_loc(q, o.size);
      ++st.operands;
    } else if (!row.writes_dst) {  // cmp, test and push read dst alone
      const int size = operand_size(o);
      const int p = holder(o.dst, size, regs, h);
      if (p >= 0 && o.src.kind != Loc::Mem) {
        if (size == 2) o.word = static_cast<int8_t>(state_slot(o.dst, regs)), o.word_in_dst = true;
        o.dst = scratch_loc(p, size);
        ++st.operands;
      }
    }
  }
  // Any other operation: forget what it may overwrite.
  if (row.writes_dst && o.dst.kind == Loc::Reg && scratch(o.dst.reg) >= 0) h.overwrite(scratch(o.dst.reg));
  if (o.op == Op::Xor && o.size == 2 && o.dst.kind == Loc::Reg && o.src == o.dst && scratch(o.dst.reg) >= 0) {
    h.known[scratch(o.dst.reg)] = true;  // the idiom for zero
    h.value[scratch(o.dst.reg)] = 0;
  }
  if (row.writes_dst && o.dst.kind == Loc::Mem) clobber_memory(o.dst, o.size, regs, h);
  for (int q = 0; q < 4; ++q)
    if (row.changes >> q & 1) h.overwrite(q);
}

// Whether the jump o goes to a label (of the code, or of a stop path).
bool jumps_to_label(const Op86& o) {
  return (o.op == Op::Jcc || o.op == Op::Jmp || o.op == Op::Loop) && o.dst.kind == Loc::Target;
}

}  // namespace

int zero_by_xor(std::vector<Op86>& code) {
  constexpr unsigned kFive = kCF | kPF | kZF | kSF | kOF;
  int made = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    Op86& o = code[i];
    if (o.dead || o.op != Op::Mov || o.size != 2 || !(o.src == imm86(0)) || o.dst.kind != Loc::Reg ||
        o.dst.reg > R86::DI || o.dst.reg == R86::SP || o.dst.reg == R86::BP)
      continue;
    bool free = false;  // the flags are written before any is read
    for (size_t j = i + 1; j < code.size(); ++j) {
      const Op86& n = code[j];
      if (n.dead || n.op == Op::Nop) continue;
      if (n.op == Op::Label || n.op == Op::Data || n.op == Op::Jcc || n.op == Op::Jmp || n.op == Op::Loop ||
          n.op == Op::Call || n.op == Op::Ret || n.op == Op::Int || n.op == Op::Pushf)
        break;
      if (op_row(n.op).count_in_cl && !(n.src.kind == Loc::Imm)) break;  // (by CL, which may be 0: no flag written)
      const FlagUse86 u = flag_use(n);
      if (u.reads) break;
      if (((u.sets | u.leaves) & kFive) == kFive) {
        free = true;
        break;
      }
    }
    if (!free) continue;
    o.op = Op::Xor;
    o.src = o.dst;
    ++made;
  }
  return made;
}

void base_state(std::vector<Op86>& code, uint32_t from, uint32_t to) {
  for (auto& o : code)
    for (Loc* l : {&o.src, &o.dst}) {
      if (l->kind != Loc::Mem || l->base != Base86::None) continue;
      const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(l->disp) & 0xFFFF) - static_cast<int32_t>(from);
      const bool state = l->seg == Pre86::None && d >= 0 && d < static_cast<int32_t>(to - from);
      const bool stack = l->seg == Pre86::SS && d >= -128 && d <= 127;
      if (!state && !stack) continue;
      l->base = Base86::BP;
      l->seg = Pre86::None;
      l->disp = d;
    }
}

PeepholeStats peephole(std::vector<Op86>& code, uint32_t regs) {
  const size_t n = code.size();
  // The paths into each label that a jump reaches: the jumps to it, and the
  // operation before it where that one falls through.  The first label is
  // where the run-time enters the code: nothing is known there.
  std::map<Label, size_t> label_at;
  for (size_t i = 0; i < n; ++i)
    if (code[i].op == Op::Label && !code[i].dead) label_at.emplace(code[i].dst.target, i);
  std::vector<std::vector<size_t>> from(n);
  size_t jumps = 0;
  for (size_t i = 0; i < n; ++i) {
    if (code[i].dead || !jumps_to_label(code[i])) continue;
    auto it = label_at.find(code[i].dst.target);
    if (it != label_at.end()) from[it->second].push_back(i), ++jumps;
  }
  size_t first = n;
  for (size_t i = 0; i < n && first == n; ++i)
    if (code[i].op == Op::Label && !code[i].dead) first = i;
  // Forward, to a fixed point: what each jump carries to its label, the
  // jumps not yet reached taken to carry anything (so each round only
  // narrows what they carry).  Each narrowing clears a bit of a jump's
  // state (64 word bits, 64 byte bits, 4 constants), or moves a byte bit
  // to its word's, so there are at most (64 + 64 + 64 + 4 + 1) rounds a
  // jump, and one more.
  std::vector<Held> carried(n);
  std::vector<bool> reached(n, false);
  const auto pass = [&](bool apply, PeepholeStats& st) {
    bool changed = false;
    Held h;
    bool falls = true;
    for (size_t i = 0; i < n; ++i) {
      if (code[i].dead) continue;
      Op86 copy = code[i];
      Op86& o = apply ? code[i] : copy;
      if (o.op == Op::Label && o.joins) {
        Held m;
        bool any = false;
        if (falls) {
          m = h;
          any = true;
        }
        for (size_t j : from[i]) {
          if (!reached[j]) continue;
          if (any) m.meet(carried[j]);
          else m = carried[j];
          any = true;
        }
        if (i == first || !any) m.forget();
        h = m;
      }
      const Held before = h;
      step(o, h, regs, st);
      if (jumps_to_label(o) && !o.dead) {
        const Held& with = o.op == Op::Jmp ? before : h;  // (jmp: as it goes; loop: CX changed first)
        if (!reached[i] || !(carried[i] == with)) changed = true;
        carried[i] = with;
        reached[i] = true;
      }
      if (!o.dead && o.op != Op::Label && o.op != Op::Data) falls = o.op != Op::Jmp && !o.leaves;
    }
    return changed;
  };
  PeepholeStats counted, ignored;
  const size_t bound = 197 * jumps + 2;
  for (size_t round = 0; pass(false, ignored); ++round)
    if (round > bound) throw Failure("peephole: no fixed point after " + std::to_string(bound) + " rounds");
  pass(true, counted);
  return counted;
}

}  // namespace translate86
