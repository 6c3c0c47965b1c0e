// SPDX-License-Identifier: MIT
// The paths through the finished 8086 code.
#include "paths.h"

#include <map>

namespace translate86 {

bool routine_of(const Op86& o, Routine& r) {
  if (o.dst.kind != Loc::Target || o.dst.target.kind != Label::Routine) return false;
  r = static_cast<Routine>(o.dst.target.index);
  return true;
}

// Labels are indexed in a first pass, so that the second can resolve a jump or call forward as
// well as back.
Paths paths_of(const std::vector<Op86>& code) {
  const size_t n = code.size();
  Paths p;
  p.target.assign(n, Paths::kNone);
  p.out.assign(n, Paths::Out::None);
  p.falls.assign(n, true);
  p.from.resize(n);
  p.callee.assign(n, Paths::kNone);
  p.site.assign(n, Paths::kNone);
  p.owner.assign(n, Paths::kNone);
  std::map<Label, size_t> label_at;
  for (size_t i = 0; i < n; ++i)
    if (code[i].op == Op::Label && !code[i].dead) {
      // A dead label is left out, so a jump to it counts as leaving the code; of two equal labels,
      // emplace keeps the first.
      label_at.emplace(code[i].dst.target, i);
      if (p.first == Paths::kNone) p.first = i;
    }
  size_t owner = Paths::kNone, call = Paths::kNone;
  for (size_t i = 0; i < n; ++i) {
    const Op86& o = code[i];
    if (o.op == Op::Label && !o.dead) {
      // Only these two kinds start a new owner: a local label inside a translation keeps the
      // instruction's, whose label carries the live words.
      if (o.dst.target.kind == Label::Insn || o.dst.target.kind == Label::Fast) owner = i;
      if (call != Paths::kNone) p.site[call] = i, call = Paths::kNone;
    }
    // Set before dead operations are skipped, so they have an owner too, and keep falls true.
    p.owner[i] = owner;
    if (o.dead) continue;
    const bool jump = o.op == Op::Jcc || o.op == Op::Jmp || o.op == Op::Loop;
    Routine r{};
    const bool routine = routine_of(o, r);
    if (o.op == Op::Ret || o.op == Op::Int) p.out[i] = Paths::Out::Elsewhere;
    if (o.op == Op::Call) p.out[i] = routine ? Paths::Out::Routine : Paths::Out::Elsewhere;
    if (o.op == Op::Call && o.dst.kind == Loc::Target && label_at.count(o.dst.target)) {
      p.callee[i] = label_at.at(o.dst.target);
      call = i;
    }
    if (jump && o.dst.kind == Loc::Target) {
      auto it = label_at.find(o.dst.target);
      if (it != label_at.end()) {
        p.target[i] = it->second;
        p.from[it->second].push_back(i);
      } else {
        p.out[i] = o.dst.target.kind == Label::Stop ? Paths::Out::Stop : Paths::Out::Elsewhere;
      }
    }
    // A conditional jump or loop keeps falls true beside its target; a call does too, unless its
    // routine never returns.
    if (o.op == Op::Jmp || o.leaves || o.op == Op::Ret || (routine && !routine_row(r).returns)) p.falls[i] = false;
  }
  return p;
}

unsigned words_read_outside(const std::vector<Op86>& code, const Paths& p, size_t i) {
  constexpr unsigned every = ((1u << kWords) - 1) & ~kHomeWords;
  if (p.out[i] == Paths::Out::Stop) return 0;
  // Tested ahead of the general case because a call within the code is also marked Elsewhere,
  // which would otherwise give every word.
  if (p.callee[i] != Paths::kNone) return code[p.callee[i]].words & every;
  if (code[i].op == Op::Ret && p.owner[i] != Paths::kNone) return code[p.owner[i]].words & every;
  if (code[i].op == Op::Int) return code[i].words & every;  // the end of the run: what it reads
  return every;
}

}  // namespace translate86
