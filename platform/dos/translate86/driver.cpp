// SPDX-License-Identifier: MIT
// The last pass's driver: each instruction's translation, its FLAGS kept around
// work that changes them, the EBP check after a call, and the dispatch by kind.
#include "lower.h"
#include "steps.h"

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
  pushes_ = context.pushes;
  FlagEffect f = effect(in);
  need_ = live_out & f.defs;  // the flags this instruction must compute
  keep_ = live_out & ~f.defs & ~f.undefs;  // the flags it must leave as they are
  label_ = 0;
  if (reaches_return_address(in))
    refuse("an operand in its function's return address, which the 8086's calls keep as their own");
  const bool left_out = unread(in);
  if (left_out) ++stats_.unread;
  std::vector<Op86> body = left_out ? std::vector<Op86>{} : generate(in, 0);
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
  keep_known(body, context.words_in, context.live_in);
  if (body.empty() && context.target_next) body.push_back(op0(Op::Nop));
  const bool empty = body.empty();
  code_.insert(code_.end(), body.begin(), body.end());
  if (!empty) bodies_.push_back(code_.size() - body.size());
  if (context.last && !ends_flow(in)) {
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


// Whether `in`'s memory operand may lie in the 4 bytes of its function's
// own return address (offsets 0 to 3 of its entry stack): by a base the
// ranges give as an offset of that stack, and no index.  (The start, entry
// 0, is called by nothing: its stack holds no return address.)
bool Translator::reaches_return_address(const Insn& in) const {
  if (!in.mem || !in.a32 || in.base == kNoReg || in.index != kNoReg || rg_->function[k_] == 0) return false;
  const Value& base = rg_->before[k_][in.base];
  if (base.kind != Value::Stack) return false;
  const int64_t at = static_cast<int32_t>(base.c + static_cast<uint32_t>(in.disp));
  return at < 4 && at + in.size > 0;
}

// Whether nothing reads what `in` writes, so that it is left out: a kind
// that changes register words and flags alone (registers_only), with no
// memory operand, no flag it sets read, and every register word it writes
// (in whole or in part) dead after it.
bool Translator::unread(const Insn& in) const {
  const KindDecl& d = declaration(in.kind);
  if (!d.registers_only || d.memory(in) != 0 || need_ != 0) return false;
  unsigned written = word_effect(in).defs;
  const unsigned regs = registers_written(in);
  for (Reg r : kRegs)
    if (regs >> num(r) & 1) written |= word_bit(r, 0) | word_bit(r, 1);
  return !(written & (words_out_ | kESPWords));
}

// Keeps t_regs right for `body`, the translation of the instruction at
// k_, where liveness took the words the ranges give as no use of it
// (refine_word_liveness): the slot of a word not live before it
// (`words_in`) may hold anything.  A read of such a slot whose value the
// ranges give, ahead of any label and of any store to it, becomes that
// value where the operation takes an immediate; any other read of it, and
// such a word that the instruction also writes and a later one reads but
// that no store ahead of a label made, get the value stored first.  A
// routine's call reads and writes what its row says.  `flags_in`:
// the flags live before it, which a store made first keeps.  Fails where
// a word it reads is neither live nor given by the ranges.
void Translator::keep_known(std::vector<Op86>& body, unsigned words_in, unsigned flags_in) {
  const WordEffect we = word_effect(*in_);
  // The words it reads that were not live before it: those liveness took
  // from the ranges.
  const unsigned stale = we.uses & ~words_in & ~kESPWords;
  const auto value = [&](int w) { return rg_->word_before(k_, reg_of(w / 2), w % 2); };
  const auto slot_of = [&](int w) {
    const Reg r = reg_of(w / 2);
    return w % 2 == 0 && has_home(r) ? reg86(home(r))
                                     : mem86(Pre86::None, static_cast<int32_t>(sym_.word(w)));
  };
  unsigned written = 0, need = 0;  // stored ahead of the first label; to be stored first
  bool straight = true;            // no label yet
  for (Op86& o : body) {
    if (o.op == Op::Label) straight = false;
    StateAccess a = state_access(o, sym_.regs);
    if (o.op == Op::Call && o.dst.target.kind == Label::Routine) {
      const RoutineRow& row = routine_row(static_cast<Routine>(o.dst.target.index));
      a = {row.reads, row.writes};
    }
    for (int w = 0; w < 16; ++w) {
      if (!((a.reads & stale & ~written) >> w & 1)) continue;
      const auto v = value(w);
      if (!v) throw Failure("at " + hex(in_->addr) + ", emit: a word read that is neither live nor known");
      const bool takes_imm = op_row(o.op).takes_imm;
      const bool whole = o.src.kind == Loc::Mem ? state_words(o.src, o.size, sym_.regs) == 1u << w : o.src == slot_of(w);
      if (straight && takes_imm && whole && !(state_access(op1(o.op, o.size, o.dst), sym_.regs).reads >> w & 1)) {
        const uint32_t byte = o.src.kind == Loc::Mem ? (static_cast<uint32_t>(o.src.disp) - sym_.regs) & 1 : 0;
        o.src = imm86(o.size == 1 ? (static_cast<uint32_t>(*v) >> (8 * byte)) & 0xFFu : *v);
        ++stats_.taken_known;
        continue;
      }
      need |= 1u << w;
    }
    if (straight) written |= a.writes;
  }
  need |= we.defs & words_out_ & stale & ~written;  // as the translation takes it to be on its way in
  std::vector<Op86> first;
  for (int w = 0; w < 16; ++w)
    if (need >> w & 1) {
      // (A 0 into a slot where no flag is live is an and, a byte shorter.)
      const bool zero = *value(w) == 0 && flags_in == 0 && slot_of(w).kind == Loc::Mem;
      first.push_back(op2(zero ? Op::And : Op::Mov, 2, imm86(*value(w)), slot_of(w)));
      ++stats_.stored_known;
    }
  body.insert(body.begin(), first.begin(), first.end());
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
  c.live_in = fl.live_in[k];
  c.live_out = fl.live_out[k];
  c.words_in = fl.words_in[k];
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
const AllocationStats& Emitter::allocation_stats() const { return impl_->t.alloc_; }
size_t Emitter::moved(size_t i) const {
  const auto& m = impl_->t.moved_;
  return i < m.size() ? m[i] : impl_->t.code_.size();
}
unsigned Emitter::held_at(uint32_t addr) const {
  const auto it = impl_->t.held_.find(Translator::label(addr));
  return it == impl_->t.held_.end() ? 0 : it->second;
}
unsigned Emitter::routines_used() const { return impl_->t.used_; }
std::string Emitter::label(uint32_t addr) { return translate86::text(Translator::label(addr)); }

}  // namespace translate86
