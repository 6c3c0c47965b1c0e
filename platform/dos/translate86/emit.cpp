// SPDX-License-Identifier: MIT
// The last pass's driver: each instruction's translation, its FLAGS kept around
// work that changes them, the EBP check after a call, and the dispatch by kind.
#include "lower.h"

namespace translate86::lower {

// The translation of `in`, appended to the code, in its context (emit.h).
// Returns false when the translation is empty (it then starts where the
// next one does).
bool Translator::translate(const Insn& in, const InsnContext& context) {
  in_ = &in;
  rg_ = context.ranges;
  k_ = context.index;
  words_out_ = context.words_out;
  const unsigned live_out = context.live_out;
  return_sites_ = &context.returns;
  pushes_ = context.pushes;
  FlagEffect f = effect(in);
  need_ = live_out & f.defs;  // the flags this instruction must compute
  keep_ = live_out & ~f.defs & ~f.undefs;  // the flags it must leave as they are
  label_ = 0;
  std::vector<Op86> body = generate(in, 0);
  if (keep_ && !f.defs && clobbers(body)) {  // (inc and dec keep CF themselves)
    // The work changes FLAGS that a later instruction reads: keep them on
    // the stack around it (the word below SP is free, as on the 386).
    // Made again with SP 2 lower only where it reads SP.
    if (reads_sp(body)) body = generate(in, 2);
    body.insert(body.begin(), op0(Op::Pushf));
    body.push_back(op0(Op::Popf));
  }
  auto guard = rg_->ebp_guard.find(k_);
  if (guard != rg_->ebp_guard.end()) {
    const std::vector<Op86> check = ebp_guard(guard->second, live_out, f);
    body.insert(body.begin(), check.begin(), check.end());
  }
  if (body.empty() && context.target_next) body.push_back(op0(Op::Nop));
  const bool empty = body.empty();
  code_.insert(code_.end(), body.begin(), body.end());
  if (!empty) bodies_.push_back(code_.size() - body.size());
  if (context.last && !in.ends_flow()) {
    // Past the end of the 386 part: what follows is not code.
    code_.push_back(jump(Op::Call, routine(Routine::Refuse)));
    code_.push_back(stop_data(in.addr + in.len, sym_.byte_past_end));
  }
  if (f.defs && !(live_out & f.defs)) ++stats_.dead;
  if (f.defs) ++stats_.setters;
  stats_.tokens += __builtin_popcount(f.defs);
  stats_.live_tokens += __builtin_popcount(live_out & f.defs);
  return !empty;
}

// The operations of `in`, by its kind's generator (kinds.h), then what it
// appended after them; `bias`: what SP is below the 386's (2 where FLAGS
// is kept on the stack around the work).
std::vector<Op86> Translator::generate(const Insn& in, int bias) {
  lines_.clear();
  after_.clear();
  bias_ = bias;
  (this->*declaration(in.kind).lower)(in);
  for (auto& o : after_) lines_.push_back(o);
  return lines_;
}

}  // namespace translate86::lower

namespace translate86 {

using lower::Translator;

InsnContext context_at(const Flow& fl, const Ranges& r, size_t k, bool target_next) {
  InsnContext c;
  c.live_out = fl.live_out[k];
  c.words_out = fl.words_out[k];
  c.ranges = &r;
  c.index = k;
  c.target_next = target_next;
  return c;
}

// The runs of callee-saved pushes that the run-time's t_push_ routines
// make at once: 32-bit pushes of EBP, EDI, ESI and EBX in that order, as a
// function's entry pushes them, or of its last three, two or one; each
// reached, none after the first jumped to or a loop's head, none with the
// EBP check of a return site, and no flag live after any (the pushes go
// through a call, around which no FLAGS could be kept).  For each
// instruction: the run's length at its last push, -1 at the others, else 0.
std::vector<int> pushes_runs(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                             const std::vector<FastLoop>& loops) {
  static const Reg order[4] = {EBP, EDI, ESI, EBX};
  // The bytes of t_push_ebp to t_push_ebx's end (runtime86.S), which go
  // into the file with the first run; the bytes of each run's pushes made
  // inline, by its first register (6 for EBP's and EBX's, whose words both
  // lie in the state, 4 for EDI's and ESI's), which a run saves less its
  // call's 3.
  constexpr int kPushRoutineBytes = 32;
  static const int inline_bytes[4] = {20, 14, 10, 6};
  int saved = 0;
  std::vector<int> runs(code.size(), 0);
  const auto fits = [&](size_t k, bool first) {
    const Insn& in = code[k];
    if (in.kind != Kind::Push || in.size != 4 || !fl.reached[k] || fl.live_out[k] != 0 || rg.ebp_guard.count(k)) return false;
    if (first) return true;
    if (fl.targets.count(in.addr)) return false;
    for (const FastLoop& loop : loops)
      if (loop.head == k) return false;
    return true;
  };
  for (size_t k = 0; k < code.size(); ++k) {
    if (!fits(k, true)) continue;
    int from = 0;
    while (from < 4 && order[from] != code[k].r_rm()) ++from;
    if (from == 4) continue;
    const size_t n = static_cast<size_t>(4 - from);
    bool whole = k + n <= code.size();
    for (size_t i = 1; whole && i < n; ++i) whole = fits(k + i, false) && code[k + i].r_rm() == order[static_cast<size_t>(from) + i];
    if (!whole) continue;
    for (size_t i = 0; i + 1 < n; ++i) runs[k + i] = -1;
    runs[k + n - 1] = static_cast<int>(n);
    saved += inline_bytes[from] - 3;
    k += n - 1;
  }
  // The routines cost their own bytes once: none is used unless the runs
  // save more than that.
  if (saved <= kPushRoutineBytes) runs.assign(code.size(), 0);
  return runs;
}

struct Emitter::Impl {
  explicit Impl(const Symbols& s) : t(s) {}
  Translator t;
};

Emitter::Emitter(const Symbols& s) : impl_(std::make_unique<Impl>(s)) {}
Emitter::~Emitter() = default;
bool Emitter::translate(const Insn& in, const InsnContext& context) { return impl_->t.translate(in, context); }
void Emitter::mark(uint32_t addr, bool joins, bool point, unsigned words) { impl_->t.mark(addr, joins, point, words); }
void Emitter::guard(unsigned regs, uint32_t head) { impl_->t.guard(regs, head); }
void Emitter::begin_fast(unsigned regs, uint32_t from, uint32_t to) { impl_->t.begin_fast(regs, from, to); }
int Emitter::end_fast(uint32_t next, bool falls) { return impl_->t.end_fast(next, falls); }
std::string Emitter::fast_label(uint32_t addr) { return translate86::text(Translator::fast_label(addr)); }
size_t Emitter::size() const { return impl_->t.code_.size(); }
void Emitter::finish() { impl_->t.finish(); }
std::string Emitter::output() const { return impl_->t.output(); }
std::string Emitter::text(size_t from, size_t to) const {
  std::string s;
  const auto& code = impl_->t.code_;
  for (size_t k = from; k < to && k < code.size(); ++k)
    if (!code[k].dead) s += translate86::text(code[k]) + "\n";
  return s;
}
const EmitStats& Emitter::stats() const { return impl_->t.stats_; }
const PeepholeStats& Emitter::peephole_stats() const { return impl_->t.peep_; }
unsigned Emitter::routines_used() const { return impl_->t.used_; }
std::string Emitter::label(uint32_t addr) { return translate86::text(Translator::label(addr)); }

}  // namespace translate86
