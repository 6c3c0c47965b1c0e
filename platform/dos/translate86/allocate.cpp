// SPDX-License-Identifier: MIT
// The allocation pass: 386 register words kept in the 8086 registers that
// hold them, their slots' stores taken out where no path reads the slot
// before it is written again.  In three phases: what each register holds
// (forward), which words each point reads from a slot and which slots are
// read before they are written (backward), then the stores taken out and
// the points' registers named.
#include "allocate.h"

#include "facts.h"
#include "paths.h"

namespace translate86 {

namespace {

// The slot that word store `o` writes whole (a word move of a scratch
// register or an immediate into an absolute operand that starts a word of
// t_regs), or -1.
int stored_slot(const Op86& o, uint32_t regs) {
  if (o.op != Op::Mov || o.size != 2 || o.dead) return -1;
  if (!(o.src.kind == Loc::Imm || (o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0))) return -1;
  const int s = state_slot(o.dst, regs);
  return s >= 0 && o.dst.seg == Pre86::None ? s : -1;
}

// Phase 1: which words each of AX, CX, DX and BX holds, by word_bit's
// numbering: a load gives a register its slot's word, a store the word it
// stores; any other write to a register or a slot ends what it held.
// Also the words whose slots may not hold them (a store taken out, a
// promoted register's word), which a point must find in a register first.
struct Holds {
  unsigned reg[4] = {};
  unsigned stale = 0;
  void meet(const Holds& o) {
    for (int q = 0; q < 4; ++q) reg[q] &= o.reg[q];
    stale |= o.stale;
  }
  bool operator==(const Holds&) const = default;
  void drop(unsigned words) {
    for (auto& r : reg) r &= ~words;
  }
  // Word s stored from register q (or an immediate, q < 0): q holds it, and
  // so does each register that holds what q holds.
  void store(int s, int q) {
    stale &= ~(1u << s);
    if (q >= 0 && (reg[q] >> s & 1)) return;  // (it holds the word already: its value stays)
    const unsigned value = q >= 0 ? reg[q] : 0;
    drop(1u << s);
    for (auto& r : reg)
      if (r & value) r |= 1u << s;
    if (q >= 0) reg[q] |= 1u << s;
  }
};

void hold_effects(const Op86& o, Holds& h, uint32_t regs);

// What `o` does to h: its effects, then the word a promoted operand that
// it writes stands for (a promoted move the peephole found needless
// still gives it).
void hold_step(const Op86& o, Holds& h, uint32_t regs) {
  if (o.dead && o.unstored) {  // (a store an earlier round took out: its word in its register alone)
    h.store(state_slot(o.dst, regs), o.src.kind == Loc::Reg ? scratch(o.src.reg) : -1);
    h.stale |= 1u << state_slot(o.dst, regs);
    return;
  }
  hold_effects(o, h, regs);
  if (o.word >= 0 && o.word_in_dst && op_row(o.op).writes_dst && scratch(o.dst.reg) >= 0) {
    // A move: what holds the value it moves holds the word too.
    const int q = scratch(o.dst.reg);
    const bool move = o.op == Op::Mov && o.size == 2;
    const unsigned value = move ? h.reg[q] & ~(1u << o.word) : 0;
    const int from = move && o.src.kind == Loc::Reg ? scratch(o.src.reg) : -1;
    h.drop(1u << o.word);
    h.stale |= 1u << o.word;
    for (auto& r : h.reg)
      if (r & value) r |= 1u << o.word;
    if (from >= 0) h.reg[from] |= 1u << o.word;  // (the register moved from, whatever it held)
    h.reg[q] = value | 1u << o.word;
  }
}

void hold_effects(const Op86& o, Holds& h, uint32_t regs) {
  if (o.dead || o.op == Op::Label || o.op == Op::Data) return;
  const OpRow& row = op_row(o.op);
  Routine routine{};
  if (o.op == Op::Call && routine_of(o, routine)) {  // a run-time routine changes what its row says
    const RoutineRow& rr = routine_row(routine);
    h.drop(rr.writes);
    h.stale &= ~rr.writes;
    for (int q = 0; q < 4; ++q)
      if (rr.changes >> q & 1) h.reg[q] = 0;
    return;
  }
  if (o.op == Op::Call || o.op == Op::Int) {
    h = Holds{};  // the callee or DOS changed them, and left each live word in its slot
    return;
  }
  if (row.forgets && o.op != Op::Jmp && o.op != Op::Ret) {
    for (auto& q : h.reg) q = 0;  // a string operation
    return;
  }
  const int r = o.dst.kind == Loc::Reg ? scratch(o.dst.reg) : -1;
  if (o.op == Op::Mov && o.size == 2 && r >= 0) {
    const int s = state_slot(o.src, regs);
    if (s >= 0 && o.src.seg == Pre86::None) h.reg[r] = 1u << s;
    else if (o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0) h.reg[r] = h.reg[scratch(o.src.reg)];
    else h.reg[r] = 0;
    return;
  }
  const int s = stored_slot(o, regs);
  if (s >= 0) {
    h.store(s, o.src.kind == Loc::Reg ? scratch(o.src.reg) : -1);
    return;
  }
  if (row.writes_dst) {
    h.drop(absolute_words(o.dst, operand_size(o), regs));
    if (operand_size(o) == 2 && state_slot(o.dst, regs) >= 0) h.stale &= ~(1u << state_slot(o.dst, regs));
  }
  if (row.writes_dst && r >= 0) h.reg[r] = 0;
  for (int q = 0; q < 4; ++q)
    if (row.changes >> q & 1) h.reg[q] = 0;
}

// The words that point `o` may find in a register, given to registers one
// word each, those whose slots may not hold them first, then the lowest
// word first: `by[q]` the word register q is given
// (plus 1), or 0.  The map's 4 bits a register name words 0 to 14: EDI's
// high word is read from its slot.
struct Given {
  unsigned words = 0;
  unsigned by[4] = {};
};
Given give(const Op86& o, const Holds& h) {
  Given g;
  for (const unsigned words : {o.words & h.stale, o.words & ~h.stale})  // those whose slots may not hold them first
    for (int w = 0; w < kWords - 1; ++w) {
      if (!(words >> w & 1)) continue;
      for (int q = 0; q < 4; ++q)
        if (!g.by[q] && (h.reg[q] >> w & 1)) {
          g.by[q] = static_cast<unsigned>(w + 1);
          g.words |= 1u << w;
          break;
        }
    }
  return g;
}

// Phase 2: the slots read before they are written, at each operation's
// entry, to a fixed point backward: what operation i reads of them, and
// what of `after` (the slots read past it) it leaves so.
unsigned slots_in(const std::vector<Op86>& code, size_t i, const Paths& p, const std::vector<Given>& given, unsigned after,
                  uint32_t regs) {
  const Op86& o = code[i];
  if (o.dead || o.op == Op::Data) return after;
  if (o.op == Op::Label) {
    if (!o.point) return after;
    if (o.dst.target.kind == Label::Fast) return after | o.words;  // (the copy's BX word: its slot's store is kept)
    return after | (o.words & ~given[i].words & ~kHomeWords);
  }
  Routine r{};
  if (o.op == Op::Call && routine_of(o, r)) {
    const RoutineRow& row = routine_row(r);
    return row.reads | (row.returns ? after & ~row.writes : 0);
  }
  if (p.out[i] == Paths::Out::Elsewhere) return words_read_outside(code, p, i);  // (a callee passes on what it keeps)
  const OpRow& row = op_row(o.op);
  const int size = operand_size(o);
  unsigned reads = 0, kills = 0;
  if (row.reads_src) reads |= absolute_words(o.src, o.size, regs);
  if (reads_dst_value(o)) reads |= absolute_words(o.dst, size, regs);
  if (row.writes_dst && !reads_dst_value(o) && size == 2 && o.dst.seg == Pre86::None && state_slot(o.dst, regs) >= 0)
    kills = 1u << state_slot(o.dst, regs);
  return reads | (after & ~kills);
}

}  // namespace

AllocationStats allocate(std::vector<Op86>& code, uint32_t regs, HeldAt& held, std::vector<unsigned>* read_after) {
  const size_t n = code.size();
  held.clear();
  const Paths p = paths_of(code);
  // Phase 1.  Each round clears a bit of some jump's 64 or sets one of its
  // 16 stale words, so there are at most 80 rounds a jump, and one more.
  const std::vector<Holds> holds = walk_forward<Holds>(
      code, p, [](size_t) { return Holds{}; }, [&](size_t i, Holds& h) { hold_step(code[i], h, regs); }, 80 * n + 2);
  std::vector<Given> given(n);
  for (size_t i = 0; i < n; ++i)
    if (code[i].op == Op::Label && code[i].point && !code[i].dead) given[i] = give(code[i], holds[i]);
  // Phase 2: each round sets a bit of some operation's 16, so there are
  // at most 16 rounds an operation, and one more.
  std::vector<unsigned> in(n + 1, 0);
  const auto out_of = [&](size_t i) {
    unsigned after = p.falls[i] && i + 1 < n ? in[i + 1] : 0;
    if (p.target[i] != Paths::kNone) after |= in[p.target[i]];
    return after;
  };
  for (size_t round = 0, changed = 1; changed; ++round) {
    if (round > 16 * n + 2) throw Failure("allocate: no fixed point after " + std::to_string(round) + " rounds");
    changed = 0;
    for (size_t i = n; i-- > 0;) {
      const unsigned v = slots_in(code, i, p, given, out_of(i), regs);
      if (v != in[i]) in[i] = v, changed = 1;
    }
  }
  // Phase 3: the stores whose slot nothing reads after them go; a point
  // names the register of each word it is given whose slot nothing reads
  // after it.
  AllocationStats st;
  if (read_after) {
    read_after->resize(n);
    for (size_t i = 0; i < n; ++i) (*read_after)[i] = out_of(i);
  }
  for (size_t i = 0; i < n; ++i) {
    Op86& o = code[i];
    const int s = stored_slot(o, regs);
    if (s >= 0 && !(out_of(i) >> s & 1)) {
      o.dead = o.unstored = true;
      ++st.stores;
    } else if (o.dead && o.unstored && (out_of(i) >> state_slot(o.dst, regs) & 1)) {
      o.dead = o.unstored = false;  // an earlier round's, whose slot a point now reads (its register given to another word)
      --st.stores;
    }
    if (o.op != Op::Label || !o.point || o.dead || o.dst.target.kind == Label::Fast) continue;
    unsigned nibbles = 0;
    for (int q = 0; q < 4; ++q) {
      const unsigned w = given[i].by[q];
      if (w && !(out_of(i) >> (w - 1) & 1)) {
        nibbles |= w << (4 * q);
        ++st.held;
      }
    }
    if (nibbles) held[o.dst.target] = nibbles;
  }
  return st;
}

}  // namespace translate86
