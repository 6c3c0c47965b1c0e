// SPDX-License-Identifier: MIT
// The checks of the finished 8086 code that fail the build.
#include "checks.h"

#include "facts.h"
#include "paths.h"

namespace translate86 {

std::string undefined_flag_read(const std::vector<Op86>& code) {
  unsigned undefined = 0;
  for (const Op86& o : code) {
    if (o.dead) continue;
    if (o.op == Op::Label) {
      undefined = 0;
      continue;
    }
    const FlagUse86 f = flag_use(o);
    if (f.reads & undefined) return text(o);
    undefined = (undefined & ~(f.sets | f.leaves)) | f.leaves;
  }
  return "";
}

namespace {

constexpr unsigned kEvery = (1u << kWords) - 1;  // every word of t_regs

// The checker's knowledge: which 386 words (word_bit's numbering) each of
// AX, CX, DX and BX and each slot of t_regs holds the value of now.
struct Holding {
  unsigned reg[4] = {};
  unsigned slot[kWords] = {};
  // Where the run-time enters, or a function, or a call returns: each slot
  // holds its own word, of the words given (those live there).
  static Holding entry(unsigned words) {
    Holding h;
    for (int w = 0; w < kWords; ++w) h.slot[w] = words & 1u << w;
    return h;
  }
  void meet(const Holding& o) {
    for (int q = 0; q < 4; ++q) reg[q] &= o.reg[q];
    for (int w = 0; w < kWords; ++w) slot[w] &= o.slot[w];
  }
  bool operator==(const Holding&) const = default;
  // Word w takes a new value: nothing holds it but what the caller sets.
  void define(int w) {
    for (auto& r : reg) r &= ~(1u << w);
    for (auto& s : slot) s &= ~(1u << w);
  }
};

const char* const kScratchNames[4] = {"AX", "CX", "DX", "BX"};

// The name of word w, as the messages give it.
std::string word_name(int w) {
  static const char* const names[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
  return std::string(w % 2 ? "the high word of " : "the low word of ") + names[w / 2];
}

// What `o` does to h, with its reads checked where `error` is given (the
// first misread kept there, `at` the label it follows).
class Checker {
 public:
  Checker(uint32_t regs, std::string* error, const std::string& at) : regs_(regs), error_(error), at_(at) {}
  // What operation i does to h: a promoted operand that it reads must
  // hold its word (a byte written into it too, the rest of the word kept);
  // one that it writes holds the word after it (a promoted move the
  // peephole found needless still gives it).
  void step(const std::vector<Op86>& code, const Paths& p, size_t i, Holding& h) {
    const Op86& o = code[i];
    const Loc& at = o.word_in_dst ? o.dst : o.src;
    const int q = o.word >= 0 && at.kind == Loc::Reg ? scratch(at.reg) : -1;
    const OpRow& row = op_row(o.op);
    const bool writes = o.word_in_dst && row.writes_dst;
    if (q >= 0 && !o.dead && ((o.word_in_dst ? reads_dst_value(o) : row.reads_src) || (writes && o.size == 1)) &&
        !(h.reg[q] >> o.word & 1))
      fail("`" + text(o).substr(4) + "` reads " + word_name(o.word) + " in " + kScratchNames[q] + ", which holds " +
           holds(h.reg[q]));
    effects(code, p, i, h);
    if (q >= 0 && writes) {
      // A move: what holds the value it moves holds the word too.
      const bool move = o.op == Op::Mov && o.size == 2;
      const unsigned value = move ? h.reg[q] & ~(1u << o.word) : 0;
      const int from = move && o.src.kind == Loc::Reg ? scratch(o.src.reg) : -1;
      const int slot = move ? state_slot(o.src, regs_) : -1;
      h.define(o.word);
      for (auto& r : h.reg)
        if (r & value) r |= 1u << o.word;
      for (auto& m : h.slot)
        if (m & value) m |= 1u << o.word;
      if (from >= 0) h.reg[from] |= 1u << o.word;  // (the register or slot moved from, whatever it held)
      if (slot >= 0 && o.src.seg == Pre86::None) h.slot[slot] |= 1u << o.word;
      h.reg[q] = value | 1u << o.word;
    }
  }
  void effects(const std::vector<Op86>& code, const Paths& p, size_t i, Holding& h) {
    const Op86& o = code[i];
    const Paths::Out out = p.out[i];
    if (o.op == Op::Label || o.op == Op::Data) return;
    if (o.dead) {
      if (o.unstored) store(o, h, false);
      else if (o.op == Op::Mov && o.size == 2) dropped(o, h);
      return;
    }
    const OpRow& row = op_row(o.op);
    const int size = operand_size(o);
    if (row.reads_src) reads(o, absolute_words(o.src, o.size, regs_), h);
    if (reads_dst_value(o)) reads(o, absolute_words(o.dst, size, regs_), h);
    Routine r{};
    if (o.op == Op::Call && routine_of(o, r)) {
      const RoutineRow& rr = routine_row(r);
      reads(o, rr.reads, h);
      for (int w = 0; w < kWords; ++w)
        if (rr.writes >> w & 1) h.define(w), h.slot[w] = 1u << w;
      for (int q = 0; q < 4; ++q)
        if (rr.changes >> q & 1) h.reg[q] = 0;
      return;
    }
    if (out == Paths::Out::Elsewhere) {  // a call, return, interrupt or jump out
      reads(o, words_read_outside(code, p, i), h);
      if (o.op == Op::Call || o.op == Op::Int) h = Holding::entry(p.site[i] == Paths::kNone ? kEvery : code[p.site[i]].words);
      return;
    }
    if (row.forgets && o.op != Op::Jmp) {
      for (auto& q : h.reg) q = 0;
      return;
    }
    const int d = o.dst.kind == Loc::Reg ? scratch(o.dst.reg) : -1;
    if (o.op == Op::Mov && o.size == 2 && d >= 0) {
      const int s = state_slot(o.src, regs_);
      if (s >= 0 && o.src.seg == Pre86::None) h.reg[d] = h.slot[s];
      else if (o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0) h.reg[d] = h.reg[scratch(o.src.reg)];
      else h.reg[d] = 0;
      return;
    }
    if (o.op == Op::Mov && o.size == 2 && state_slot(o.dst, regs_) >= 0 && o.dst.seg == Pre86::None &&
        (o.src.kind == Loc::Imm || (o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0))) {
      store(o, h, true);
      return;
    }
    if (row.writes_dst) written(o.dst, size, !reads_dst_value(o), h);
    if (row.writes_dst && d >= 0) h.reg[d] = 0;
    for (int q = 0; q < 4; ++q)
      if (row.changes >> q & 1) h.reg[q] = 0;
  }
  // The words a point reads, each from the register `held` names for it
  // or from its slot.
  void point(const Op86& o, unsigned held, const Holding& h) {
    for (int w = 0; w < kWords; ++w) {
      if (!((o.words & ~kHomeWords) >> w & 1)) continue;
      int q = 0;
      while (q < 4 && (held >> (4 * q) & 15) != static_cast<unsigned>(w + 1)) ++q;
      if (q < 4 ? !(h.reg[q] >> w & 1) : !(h.slot[w] >> w & 1))
        fail("the point " + text(o.dst.target) + " finds " + word_name(w) + (q < 4 ? " in " : " in its slot") +
             (q < 4 ? kScratchNames[q] : "") + ", which holds " + holds(q < 4 ? h.reg[q] : h.slot[w]));
    }
  }

 private:
  // A word load or store that the peephole pass took out, as needless: the
  // register holds the slot's word already (the load's register must hold
  // it); the store's register holds its word already, or the slot holds
  // what the register does (and the store defines its word so).
  void dropped(const Op86& o, Holding& h) {
    const int s = state_slot(o.src, regs_), d = state_slot(o.dst, regs_);
    if (o.dst.kind == Loc::Reg && scratch(o.dst.reg) >= 0 && s >= 0 && o.src.seg == Pre86::None) {
      const int q = scratch(o.dst.reg);
      if (!(h.reg[q] >> s & 1))
        fail("`" + text(o).substr(4) + "`, taken out, needs " + word_name(s) + " in " + kScratchNames[q] +
             ", which holds " + holds(h.reg[q]));
    } else if (o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0 && d >= 0 && o.dst.seg == Pre86::None) {
      const int q = scratch(o.src.reg);
      if (h.reg[q] >> d & 1) return;  // the register holds the word already: the store changes nothing
      if (!(h.reg[q] & h.slot[d]))
        fail("`" + text(o).substr(4) + "`, taken out, needs the slot to hold what " + kScratchNames[q] +
             " holds: " + holds(h.reg[q]) + ", not " + holds(h.slot[d]));
      store(o, h, true);
    }
  }
  // A word store (`stored`) or one that the allocation took out: its word
  // is what the register holds, or a new value, in the slot or not.
  void store(const Op86& o, Holding& h, bool stored) {
    const int s = state_slot(o.dst, regs_), q = o.src.kind == Loc::Reg ? scratch(o.src.reg) : -1;
    if (q >= 0 && (h.reg[q] >> s & 1)) {  // the register holds the word already: its value stays
      if (stored) h.slot[s] = h.reg[q];
      return;
    }
    const unsigned value = q >= 0 ? h.reg[q] : 0;
    h.define(s);
    // What holds a word that the register holds holds its value: the word too.
    for (auto& r : h.reg)
      if (r & value) r |= 1u << s;
    for (auto& m : h.slot)
      if (m & value) m |= 1u << s;
    if (q >= 0) h.reg[q] = value | 1u << s;
    if (stored) h.slot[s] = value | 1u << s;
  }
  // A write of `size` bytes at l that is no word store (`anew`: whose
  // value reads nothing of what l held): a slot it covers whole holds its
  // word's new value, one it covers in part only where it held the word
  // before.
  void written(const Loc& l, int size, bool anew, Holding& h) {
    const unsigned words = absolute_words(l, size, regs_);
    const int s = state_slot(l, regs_);
    for (int w = 0; w < kWords; ++w) {
      if (!(words >> w & 1)) continue;
      const bool whole = (w == s && size == 2 && anew) || (h.slot[w] >> w & 1);
      h.define(w);
      h.slot[w] = whole ? 1u << w : 0;
    }
  }
  void reads(const Op86& o, unsigned words, const Holding& h) {
    for (int w = 0; w < kWords; ++w)
      if ((words >> w & 1) && !(h.slot[w] >> w & 1))
        fail("`" + text(o).substr(4) + "` reads " + word_name(w) + " from its slot, which holds " + holds(h.slot[w]));
  }
  static std::string holds(unsigned words) {
    std::string s;
    for (int w = 0; w < kWords; ++w)
      if (words >> w & 1) s += (s.empty() ? "" : ", ") + word_name(w);
    return s.empty() ? "no word" : s;
  }
  void fail(const std::string& what) {
    if (error_ && error_->empty()) *error_ = "after " + at_ + ": " + what;
  }
  uint32_t regs_;
  std::string* error_;
  const std::string& at_;
};

}  // namespace

std::string misread_word(const std::vector<Op86>& code, uint32_t regs, const HeldAt& held) {
  const Paths p = paths_of(code);
  std::string none;
  Checker walk(regs, nullptr, none);
  const auto entry = [&](size_t i) {
    return Holding::entry(i == p.first || code[i].op != Op::Label ? kEvery : code[i].words);
  };
  // Each round clears a bit of some jump's 20 words of 16 bits, so there
  // are at most 320 rounds a jump, and one more.
  const std::vector<Holding> before = walk_forward<Holding>(
      code, p, entry, [&](size_t i, Holding& h) { walk.step(code, p, i, h); },
      320 * code.size() + 2);
  std::string error, at = "the start";
  Checker check(regs, &error, at);
  for (size_t i = 0; i < code.size() && error.empty(); ++i) {
    const Op86& o = code[i];
    Holding h = before[i];
    if (o.op == Op::Label && !o.dead) {
      if (o.dst.target.kind == Label::Insn || o.dst.target.kind == Label::Fast) at = text(o.dst.target);
      if (o.point && o.dst.target.kind != Label::Fast) {
        const auto it = held.find(o.dst.target);
        check.point(o, it == held.end() ? 0 : it->second, h);
      }
    }
    check.step(code, p, i, h);
  }
  return error;
}

}  // namespace translate86
