// SPDX-License-Identifier: MIT
// The emitter's builder: operations, labels, the stop paths' stubs, and the
// code's end (the peephole pass, the output).
#include "lower.h"

#include "checks.h"

namespace translate86::lower {

// The label of the instruction at `addr`, where the next translation
// starts; joins: a jump may reach it; point: it is a lockstep point, with
// `words` the register words live there.
void Translator::mark(uint32_t addr, bool joins, bool point, unsigned words) {
  Op86 l = labelop(fast_ ? fast_label(addr) : label(addr), joins);
  l.point = point;
  l.words = words;
  code_.push_back(l);
}

// The code's end: the peephole pass over the whole, the allocation, the
// promotion, both passes again (a translation they would leave empty gets
// a nop, or its store back, so that no two points share a place) and the
// allocation's check, then the state's
// operands based on BP, then the stop paths placed, then t_code_end.
void Translator::finish() {
  peep_ = peephole(code_, sym_.regs);
  std::vector<unsigned> read_after;
  const int unstored = allocate(code_, sym_.regs, held_, &read_after).stores;
  const int runs = promote(code_, sym_.regs, read_after, held_, moved_);
  for (size_t& b : bodies_) b = moved_[b];
  peep_ += peephole(code_, sym_.regs);
  alloc_ = allocate(code_, sym_.regs, held_);
  alloc_.runs = runs;
  alloc_.coalesced = coalesce(code_, held_);
  peep_.zeroed = zero_by_xor(code_);
  alloc_.stores += unstored;
  for (size_t b : bodies_) {
    size_t k = b;
    bool live = false;
    for (; k < code_.size() && code_[k].op != Op::Label && !live; ++k) live = !code_[k].dead;
    if (live) continue;
    if (code_[b].unstored || code_[b].word >= 0) {
      code_[b].dead = code_[b].unstored = false;  // the store again (its register holds the word), or the move to one
    } else {
      code_[b] = op0(Op::Nop);  // (a load or constant taken out as needless: what the passes after knew of it is kept)
    }
  }
  const std::string misread = misread_word(code_, sym_.regs, held_);
  if (!misread.empty()) throw Failure("the allocation misreads a word: " + misread);
  base_state(code_, sym_.regs, sym_.state_end);
  place_stops();
  // No flag is read that the 8086 or a later CPU leaves undefined: the
  // same code must mean the same on every CPU.
  const std::string read = undefined_flag_read(final_);
  if (!read.empty()) throw Failure("the translation reads a flag that some CPU leaves undefined:" + read);
  share_far_jumps();
  final_.push_back(labelop(Label::of(Label::End, 0), true));
}

// The whole code, as assembler text.
std::string Translator::output() const {
  std::string s;
  for (const auto& o : final_)
    if (!o.dead) s += text(o) + "\n";
  return s;
}

// Whether any of these operations reads or writes SP by name (ESP's low
// word, or a base formed from it), which FLAGS kept on the stack move.
bool Translator::reads_sp(const std::vector<Op86>& ops) {
  for (const auto& o : ops)
    if (o.src == kSP || o.dst == kSP) return true;
  return false;
}

// Whether any of these 8086 operations may change FLAGS.
bool Translator::clobbers(const std::vector<Op86>& ops) {
  for (const auto& o : ops)
    if (writes_flags(o) || o.op == Op::Pushf) return true;
  return false;
}

// Operations with no operand, one (dst), two; a jump (Jmp, Call, Loop,
// or Jcc with its condition) to `target`; a label.
Op86 Translator::op0(Op op) {
  Op86 o;
  o.op = op;
  return o;
}

Op86 Translator::op1(Op op, int size, const Loc& dst) {
  Op86 o = op0(op);
  o.size = static_cast<uint8_t>(size);
  o.dst = dst;
  return o;
}

Op86 Translator::op2(Op op, int size, const Loc& src, const Loc& dst) {
  Op86 o = op1(op, size, dst);
  o.src = src;
  return o;
}

Op86 Translator::jump(Op op, const Label& target, Cond cc) {
  Op86 o = op1(op, 0, to86(target));
  o.cc = cc;
  return o;
}

Op86 Translator::labelop(const Label& name, bool joins) {
  Op86 o = op1(Op::Label, 0, to86(name));
  o.joins = joins;
  return o;
}

// A new local label within the instruction being translated; an
// operation of 8086 code (size 1 or 2, or 0 where it takes none); a
// label there.
Label Translator::local() { return Label::of(fast_ ? Label::FastLocal : Label::Local, in_->addr, static_cast<uint32_t>(++label_)); }

// The label a jump to `addr` goes to: in a fast copy, its own where the
// copy has it.
Label Translator::target(uint32_t addr) const {
  return fast_ && addr >= fast_from_ && addr <= fast_to_ ? fast_label(addr) : label(addr);
}

// The label of the instruction's stop path into `routine` (t_fault or
// t_refuse): a call of the routine, which reads the bytes after it (stop_data:
// the 386 address, high byte first, and the opcode)
// in place of a return address.  One path an instruction and routine,
// placed by place_stops where no control falls through.
Label Translator::stub(Routine stop) {
  const Label name = Label::of(Label::Stop, in_->addr, stop == Routine::Fault ? 0 : 1);
  if (stubs_.insert(name).second)
    stops_.push_back({labelop(name, true), jump(Op::Call, routine(stop)), stop_data(in_->addr, opcode_of(*in_))});
  return name;
}

// What a stop's message names, as the bytes after its call: the 386
// instruction's address, low byte first, then its opcode, 0Fh and the
// byte after it for a two-byte one (`opcode` holds them low byte first).
Op86 Translator::stop_data(uint32_t addr, uint32_t opcode) {
  Op86 o = op0(Op::Data);
  o.size = (opcode & 0xFF) == 0x0F ? 4 : 3;
  o.src = imm86((addr >> 8 & 0xFF) | (addr & 0xFF) << 8 | opcode << 16);  // the address high byte first, as printed
  return o;
}

// `size` bytes of v, low byte first, as data in the code.
void Translator::data(uint32_t v, int size) {
  Op86 o = op0(Op::Data);
  o.size = static_cast<uint8_t>(size);
  o.src = imm86(v);
  lines_.push_back(o);
}

// The opcode of `in`, past its prefixes: one byte, or 0Fh and the next
// (0Fh in the low byte).
uint32_t Translator::opcode_of(const Insn& in) { return in.esc ? 0x0F | uint32_t{in.op} << 8 : in.op; }

void Translator::refuse(const std::string& why) {
  throw Failure(hex(in_->addr) + ": " + in_->name + ": " + why);
}

}  // namespace translate86::lower
