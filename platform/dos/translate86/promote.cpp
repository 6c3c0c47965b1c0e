// SPDX-License-Identifier: MIT
// The promotion: a slot's word kept in a scratch register over a run of
// code that reaches the slot several times, where that makes the code
// smaller.  In three phases: each slot's runs of accesses, each run's
// register and what it saves, then the runs chosen, best first, and the
// code rewritten.
#include <algorithm>
#include <array>

#include "allocate.h"
#include "facts.h"
#include "paths.h"

namespace translate86 {

namespace {

// Whether a run ends at operation `o`: control leaves the code (a call but
// of a run-time routine that comes back, a return, an interrupt, a jump out
// of the code but to a stop path), or
// `o` changes what the registers hold behind the code's back (a string
// operation).  A fast copy's labels end one too: its points read the
// slots.  (A label that a jump reaches, and a jump within the code, are
// the run's to weigh: runs_of and exits.)
bool barrier(const Op86& o, size_t i, const Paths& p) {
  Routine r{};
  if (o.op == Op::Call && routine_of(o, r)) return !routine_row(r).returns;  // (its words end their runs: runs_of)
  if (o.op == Op::Label) return o.dst.target.kind == Label::Fast || o.dst.target.kind == Label::FastLocal ||
                                o.dst.target.kind == Label::Entry || o.dst.target.kind == Label::Through;
  if (o.op == Op::Jcc || o.op == Op::Jmp || o.op == Op::Loop) return p.target[i] == Paths::kNone && p.out[i] != Paths::Out::Stop;
  return o.op == Op::Data || op_row(o.op).forgets;
}

// The scratch registers (bit q for AX..BX) that `o` names or uses: its
// register operands, BX as a base, and its row's implicit ones.
unsigned referenced(const Op86& o) {
  const OpRow& row = op_row(o.op);
  unsigned r = (row.uses | row.changes) & regs86::Scratch;
  Routine routine{};
  if (o.op == Op::Call && routine_of(o, routine))
    r |= static_cast<unsigned>((routine_row(routine).takes | routine_row(routine).changes) & regs86::Scratch);
  for (const Loc* l : {&o.src, &o.dst}) {
    if (l->kind == Loc::Reg && scratch(l->reg) >= 0) r |= 1u << scratch(l->reg);
    if (based_on_bx(*l)) r |= regs86::BX;
  }
  return r;
}

// Which of the four scratch registers operation i reads (its register
// operands, a base, its row's implicit ones; a routine's what its row
// takes; an interrupt or a jump out of the code all four; a point those
// that `held` names there, which hold a word in place of its slot) and
// which it writes whole (a word register as its dst, the xor of one with
// itself).
struct ScratchUse {
  unsigned reads = 0, kills = 0;
};
ScratchUse scratch_use(const Op86& o, size_t i, const Paths& p, const HeldAt& held) {
  ScratchUse u;
  if (o.op == Op::Label && o.point && !o.dead) {  // a point reads the registers the map names there
    const auto it = held.find(o.dst.target);
    for (int q = 0; q < 4 && it != held.end(); ++q)
      if (it->second >> (4 * q) & 15) u.reads |= 1u << q;
    return u;
  }
  if (o.dead && o.op == Op::Mov && o.size == 2) {
    // A load or store taken out as needless, or a store taken out: its
    // register holds the word there, as the checker holds it to.
    const Loc& r = o.dst.kind == Loc::Reg ? o.dst : o.src;
    if (r.kind == Loc::Reg && scratch(r.reg) >= 0) return {1u << scratch(r.reg), 0u};
  }
  if (o.dead || o.op == Op::Label || o.op == Op::Data) return u;
  const OpRow& row = op_row(o.op);
  Routine r{};
  if (o.op == Op::Call && routine_of(o, r)) return {static_cast<unsigned>(routine_row(r).takes & regs86::Scratch), 0u};
  if (o.op == Op::Int || (p.out[i] == Paths::Out::Elsewhere && o.op != Op::Call && o.op != Op::Ret))
    return {regs86::Scratch, 0u};
  const auto bit = [](const Loc& l) { return l.kind == Loc::Reg && scratch(l.reg) >= 0 ? 1u << scratch(l.reg) : 0u; };
  const bool zeroes = o.op == Op::Xor && o.src == o.dst && o.dst.kind == Loc::Reg;
  if (row.reads_src && !zeroes) u.reads |= bit(o.src);
  if (reads_dst_value(o) && !zeroes) u.reads |= bit(o.dst);
  for (const Loc* l : {&o.src, &o.dst})
    if (based_on_bx(*l)) u.reads |= regs86::BX;
  u.reads |= row.uses & regs86::Scratch;
  if (row.writes_dst && o.dst.kind == Loc::Reg && o.dst.reg <= R86::BX && (zeroes || !reads_dst_value(o)))
    u.kills = bit(o.dst);
  return u;
}

// The scratch registers live at each operation's entry (their values read
// before they are written), to a fixed point backward.
std::vector<unsigned> scratch_live(const std::vector<Op86>& code, const Paths& p, const HeldAt& held) {
  const size_t n = code.size();
  std::vector<unsigned> in(n + 1, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      unsigned after = p.falls[i] && i + 1 < n ? in[i + 1] : 0;
      if (p.target[i] != Paths::kNone) after |= in[p.target[i]];
      const ScratchUse u = scratch_use(code[i], i, p, held);
      const unsigned v = u.reads | (after & ~u.kills);
      if (v != in[i]) in[i] = v, changed = true;
    }
  }
  return in;
}

// One access of operation `o` to a slot: which word, through which
// operand, and how (`byte`: the word's low byte, or with `high` its high
// one); `whole`: it writes the word whole without reading it.  `bad`:
// o reaches the word some other way (a lea, another segment, a word across
// two slots), which ends a run.
struct Access {
  int word = -1;
  bool in_dst = false, byte = false, high = false, reads = false, writes = false, whole = false, bad = false;
};
Access access_of(const Op86& o, uint32_t regs) {
  Access a;
  const OpRow& row = op_row(o.op);
  const int size = operand_size(o);
  for (int which = 0; which < 2; ++which) {
    const Loc& l = which ? o.dst : o.src;
    const unsigned words = absolute_words(l, size ? size : 2, regs);
    if (!words) continue;
    const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
    a.word = static_cast<int>(off / 2);
    a.in_dst = which == 1;
    a.byte = size == 1;
    a.high = off % 2 == 1;
    a.bad = o.op == Op::Lea || l.seg != Pre86::None || (size == 2 && a.high) || size == 0;
    a.reads = which ? reads_dst_value(o) : row.reads_src;
    a.writes = which == 1 && row.writes_dst;
    a.whole = a.writes && !a.reads && size == 2;
  }
  return a;
}

// The operand that stands for the word in scratch register q: the word
// register, or its low or high byte.
Loc promoted(int q, const Access& a) {
  if (!a.byte) return reg86(static_cast<R86>(q));
  return reg86(static_cast<R86>(static_cast<int>(a.high ? R86::AH : R86::AL) + q));
}

// The bytes `o` takes once base_state has made its slot operands BP-based
// (a byte's displacement): size86 of it so.
int bp_size(const Op86& o, uint32_t regs) {
  Op86 c = o;
  for (Loc* l : {&c.src, &c.dst})
    if (l->kind == Loc::Mem && l->base == Base86::None && absolute_words(*l, 1, regs)) {
      l->disp = static_cast<int32_t>((static_cast<uint32_t>(l->disp) & 0xFFFF) - regs);
      l->base = Base86::BP;
    }
  return size86(c);
}

// A run of one word's accesses, [first, last] by index, with no barrier
// between, and the register chosen for it with what that saves.  Control
// enters it only at its first access: every label within it that a jump
// reaches is reached only from within it.  It leaves by falling past its
// last, or by its jumps to labels outside it (`exits`), which store the
// word first where the run writes it.
struct Run {
  int word = -1;
  size_t first = 0, last = 0;
  std::vector<size_t> at;      // its accesses
  std::vector<size_t> labels;  // the labels within it that a jump reaches
  std::vector<size_t> exits;
  int stores = 0;              // the stores after it and at its exits whose slot is read after them
  int reg = -1, saves = 0;
  bool load = false, store = false;
};

// The jumps of run r that leave it: to a label before its first access
// or past its last.
std::vector<size_t> exits(const Run& r, const std::vector<Op86>& code, const Paths& p) {
  std::vector<size_t> out;
  for (size_t i = r.first; i <= r.last; ++i)
    if (!code[i].dead && p.target[i] != Paths::kNone && (p.target[i] < r.first || p.target[i] > r.last))
      out.push_back(i);
  return out;
}

// Whether control enters run r only at its first access: every label
// within it that a jump reaches is reached only from within it.
bool entered_once(const Run& r, const Paths& p) {
  for (size_t l : r.labels)
    if (l > r.first && l <= r.last)
      for (size_t j : p.from[l])
        if (j < r.first || j > r.last) return false;
  return true;
}

// The runs within a word's accesses `at` (with `labels` the labels that a
// jump reaches among them): each stretch of consecutive accesses that
// control enters only at its first.  Its load: where its first access
// reads the word; its store: where any access writes it.
void stretches(const std::vector<size_t>& at, const std::vector<size_t>& labels, int word,
               const std::vector<Op86>& code, const Paths& p, uint32_t regs, std::vector<Run>& runs) {
  for (size_t a = 0; a < at.size(); ++a) {
    Run r;
    r.word = word;
    r.first = at[a];
    r.labels = labels;
    r.load = !access_of(code[at[a]], regs).whole;
    for (size_t b = a; b < at.size(); ++b) {
      r.at.push_back(at[b]);
      r.last = at[b];
      r.store = r.store || access_of(code[at[b]], regs).writes;
      if (!entered_once(r, p)) continue;
      r.exits = exits(r, code, p);
      runs.push_back(r);
    }
  }
}

// Phase 1: each word's runs of accesses: between two barriers, each
// stretch of its accesses that control enters only at its first.  Word 15 (EDI's high word, which
// the points map cannot name in a register) ends a run at each point
// where it is live.
std::vector<Run> runs_of(const std::vector<Op86>& code, const Paths& p, uint32_t regs) {
  std::vector<Run> runs;
  std::array<Run, kWords> open;
  const auto close = [&](int w) {
    Run& r = open[static_cast<size_t>(w)];
    stretches(r.at, r.labels, w, code, p, regs, runs);
    r = Run{};
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const Op86& o = code[i];
    if (o.dead) continue;
    if (barrier(o, i, p)) {
      for (int w = 0; w < kWords; ++w) close(w);
      continue;
    }
    if (o.op == Op::Label) {
      if (o.point && (o.words >> (kWords - 1) & 1)) close(kWords - 1);
      if (o.joins)
        for (Run& r : open) r.labels.push_back(i);
      continue;
    }
    Routine routine{};
    if (o.op == Op::Call && routine_of(o, routine)) {  // the slots a routine reads or writes end their words' runs
      const RoutineRow& rr = routine_row(routine);
      for (int w = 0; w < kWords; ++w)
        if ((rr.reads | rr.writes) >> w & 1) close(w);
      continue;
    }
    const Access a = access_of(o, regs);
    if (a.word < 0) continue;
    if (a.bad || (kHomeWords >> a.word & 1)) {
      close(a.word);
      continue;
    }
    Run& r = open[static_cast<size_t>(a.word)];
    if (r.at.empty()) r.word = a.word, r.first = i, r.load = !a.whole, r.labels.clear();
    r.at.push_back(i);
    r.last = i;
  }
  for (int w = 0; w < kWords; ++w) close(w);
  return runs;
}

// Phase 2: the register of the four free over the whole of run r (none of
// its operations names or uses it, and what it held before is not read
// after) that saves the most bytes, net of the load before it and the
// store after it; saves 0 where none pays.
void choose(Run& r, const std::vector<Op86>& code, uint32_t regs, const std::vector<unsigned>& taken,
            const std::vector<unsigned>& live, const std::vector<unsigned>& read_after, const Paths& p) {
  r.stores = (read_after[r.last] >> r.word & 1) ? 1 : 0;
  for (size_t i : r.exits) r.stores += (read_after[p.target[i]] >> r.word & 1) || p.target[i] < r.first ? 1 : 0;
  unsigned busy = live[r.first];
  for (size_t i = r.first; i <= r.last; ++i)
    if (!code[i].dead) busy |= referenced(code[i]) | taken[i];
  constexpr int kMove = 3;  // mov between a scratch register and a BP-based slot: opcode, ModRM, displacement
  r.reg = -1, r.saves = 0;
  for (int q = 0; q < 4; ++q) {
    if (busy >> q & 1) continue;
    int saves = -(r.load ? kMove : 0) - (r.store ? kMove * r.stores : 0);
    for (size_t i : r.at) {
      Op86 c = code[i];
      const Access a = access_of(c, regs);
      (a.in_dst ? c.dst : c.src) = promoted(q, a);
      saves += bp_size(code[i], regs) - size86(c);
    }
    if (saves > r.saves) r.saves = saves, r.reg = q;
  }
}

}  // namespace

int promote(std::vector<Op86>& code, uint32_t regs, const std::vector<unsigned>& read_after, const HeldAt& held,
            std::vector<size_t>& moved) {
  const Paths p = paths_of(code);
  std::vector<Run> runs = runs_of(code, p, regs);
  std::vector<unsigned> taken(code.size(), 0);  // the registers given to runs over each operation
  const std::vector<unsigned> live = scratch_live(code, p, held);
  for (Run& r : runs) choose(r, code, regs, taken, live, read_after, p);
  // Phase 3: the runs that pay, best first, each where its register is
  // still free over it.
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.saves > b.saves; });
  std::vector<const Run*> chosen;
  std::vector<bool> promoted_at(code.size(), false);  // an access that a run taken rewrites
  for (Run& r : runs) {
    if (r.saves <= 0) break;
    if (std::any_of(r.at.begin(), r.at.end(), [&](size_t i) { return promoted_at[i]; })) continue;
    const int q = r.reg;
    choose(r, code, regs, taken, live, read_after, p);
    if (r.reg != q || r.saves <= 0) continue;  // (an earlier run took its register: it waits for none)
    for (size_t i = r.first; i <= r.last; ++i) taken[i] |= 1u << q;
    for (size_t i : r.at) promoted_at[i] = true;
    chosen.push_back(&r);
  }
  std::vector<std::vector<Op86>> before(code.size()), after(code.size());
  for (const Run* r : chosen) {
    const Loc slot = mem86(Pre86::None, static_cast<int32_t>(regs + 2 * static_cast<uint32_t>(r->word)));
    const Loc reg = reg86(static_cast<R86>(r->reg));
    for (size_t i : r->at) {
      const Access a = access_of(code[i], regs);
      (a.in_dst ? code[i].dst : code[i].src) = promoted(r->reg, a);
      code[i].word = static_cast<int8_t>(r->word);
      code[i].word_in_dst = a.in_dst;
    }
    Op86 move;
    move.op = Op::Mov;
    move.size = 2;
    if (r->load) {
      move.src = slot, move.dst = reg;
      before[r->first].push_back(move);
    }
    if (r->store) {
      move.src = reg, move.dst = slot;
      after[r->last].push_back(move);
      for (size_t i : r->exits) before[i].push_back(move);
    }
  }
  std::vector<Op86> out;
  out.reserve(code.size() + 2 * chosen.size());
  moved.assign(code.size(), 0);
  for (size_t i = 0; i < code.size(); ++i) {
    moved[i] = out.size();
    out.insert(out.end(), before[i].begin(), before[i].end());
    out.push_back(code[i]);
    out.insert(out.end(), after[i].begin(), after[i].end());
  }
  code = std::move(out);
  return static_cast<int>(chosen.size());
}

namespace {

// Whether `o` is a word move into a scratch register (not dead), with the
// scratch register it writes in `to`.
bool move_into_scratch(const Op86& o, int& to) {
  if (o.dead || o.op != Op::Mov || o.size != 2 || o.dst.kind != Loc::Reg) return false;
  to = scratch(o.dst.reg);
  return to >= 0;
}

// Whether operation `op` may take any word register as its src: the
// two-operand arithmetic and logic, and a move.
bool takes_register_src(Op op) {
  switch (op) {
    case Op::Add: case Op::Or: case Op::Adc: case Op::Sbb: case Op::And: case Op::Sub: case Op::Xor:
    case Op::Cmp: case Op::Test: case Op::Mov:
      return true;
    default:
      return false;
  }
}

// What stands in a move's place once it is taken out: no operation (not
// a dead move, which the checker reads as a load or store the peephole
// pass found needless).
Op86 taken_out() {
  Op86 o;
  o.op = Op::Nop;
  o.dead = true;
  return o;
}

}  // namespace

int coalesce(std::vector<Op86>& code, const HeldAt& held) {
  const Paths p = paths_of(code);
  const std::vector<unsigned> live = scratch_live(code, p, held);
  int taken = 0;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    Op86 &a = code[i], &b = code[i + 1];
    if (!a.dead && a.op == Op::Mov && a.word < 0 && a.dst.kind == Loc::Reg && scratch(a.dst.reg) >= 0 &&
        !(live[i + 1] >> scratch(a.dst.reg) & 1)) {
      a = taken_out();  // a move into a register that nothing reads after it
      ++taken;
      continue;
    }
    int between = -1, r2 = -1;  // the register a writes and b reads; the one b writes
    if (!move_into_scratch(a, between) || b.dead || b.size != 2) continue;
    if (a.word >= 0 && a.word_in_dst) continue;  // (a promoted register's word: kept where it is)
    if (b.op == Op::Mov && b.src == a.dst && move_into_scratch(b, r2) && r2 != between && !(live[i + 2] >> between & 1) && !(a.src == b.dst) &&
        !(b.word >= 0 && !b.word_in_dst)) {
      // mov X, R1; mov R1, R2 (R1 read no more): mov X, R2.
      a.dst = b.dst;
      if (b.word >= 0) a.word = b.word, a.word_in_dst = true;
      b = taken_out();
    } else if (b.op == Op::Mov && a.src.kind == Loc::Reg && scratch(a.src.reg) >= 0 && b.src == a.dst && !(b.dst == a.src) &&
               b.dst.kind != Loc::Imm && !(live[i + 2] >> between & 1)) {
      // mov R1, R2; mov R2, Y (R2 read no more): mov R1, Y.
      b.src = a.src;
      a = taken_out();
    } else if (a.src.kind == Loc::Reg && (scratch(a.src.reg) >= 0 || a.src.reg == R86::SI || a.src.reg == R86::DI) &&
               takes_register_src(b.op) && b.src == a.dst && !(b.dst == a.dst) &&
               !(between == 3 && based_on_bx(b.dst)) && !(live[i + 2] >> between & 1)) {
      // mov R1, R2; op R2, Y (R2 read no more): op R1, Y, which reads the
      // same value (also where R1 is SI or DI, whose word the checker does
      // not follow: then unannotated).
      b.src = a.src;
      if (scratch(a.src.reg) < 0) b.word = -1;
      a = taken_out();
    } else {
      continue;
    }
    ++taken;
    ++i;
  }
  return taken;
}

}  // namespace translate86
