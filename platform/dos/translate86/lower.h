// SPDX-License-Identifier: MIT
// The emitter's files share this: the operand of an instruction as the 8086
// reaches it, the 8086 registers and conditions the lowerings use, and the
// Translator, whose member functions each file defines (the file beside
// each group of declarations).  Nothing else uses it but the kinds' table
// (kind_table.cpp), whose rows name the generators; the driver sees emit.h's
// Emitter alone.
//
// How the translation keeps the 386's state is described in runtime86.S.
// The registers live in t_regs, ESP's low word in SP.  Only the flags that
// liveness finds read are computed; the signed conditions read SF and OF
// only as SF xor OF (LT), which a double-word compare gives without either.
#ifndef DATELINE_TRANSLATE86_LOWER_H
#define DATELINE_TRANSLATE86_LOWER_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/state86.h"
#include "emit.h"
#include "allocate.h"
#include "flow.h"
#include "kinds.h"
#include "loops.h"
#include "ops.h"
#include "ranges.h"

namespace translate86::lower {

// An operand as the 8086 reaches it.
struct Operand {
  enum { Reg, Mem, Imm } kind = Reg;
  translate86::Reg reg = EAX;  // Reg: the 386 register
  uint32_t imm = 0;      // Imm
  Pre86 seg = Pre86::None;      // Mem: an override prefix, or none
  int64_t disp = 0;             // Mem: the displacement (the address, when absolute)
  Base86 base = Base86::None;   // Mem: BX and the like, or None when absolute
  bool hi_zero = false;  // Reg, read as a source: its high word is proven 0 ($0)
};

// The 8086 registers the emitter works with, as operands.
const Loc kAX = reg86(R86::AX), kCX = reg86(R86::CX), kDX = reg86(R86::DX), kBX = reg86(R86::BX);
const Loc kSP = reg86(R86::SP), kSI = reg86(R86::SI), kES = reg86(R86::ES);
const Loc kAL = reg86(R86::AL), kAH = reg86(R86::AH), kCL = reg86(R86::CL), kDL = reg86(R86::DL);
const Loc kDH = reg86(R86::DH);

// The 8086 code of each 386 form, as typed operations (ops.h), appended to
// code_ one instruction at a time.
class Translator {
  // The kinds' declarations name the generators below.
  friend const KindDecl& translate86::declaration(Kind);

 public:
  explicit Translator(const Symbols& s) : sym_(s) {}

  // The driver: one instruction at a time (driver.cpp).
  bool translate(const Insn& in, const InsnContext& context);

  // The builder: operations, labels, stubs, the end (builder.cpp).
  void mark(uint32_t addr, bool joins, bool point, unsigned words);
  void finish();
  std::string output() const;

  // The fast copies and their allocation (fast.cpp).
  void guard(unsigned regs, uint32_t head);
  void begin_fast(unsigned regs, uint32_t from, uint32_t to);
  int end_fast(uint32_t next, bool falls);

  static Label label(uint32_t addr) { return Label::of(Label::Insn, addr); }
  static Label fast_label(uint32_t addr) { return Label::of(Label::Fast, addr); }

  std::vector<Op86> code_;   // the translations, in order, with their labels
  std::vector<Op86> final_;  // the same with the stop paths placed (finish)
  EmitStats stats_;
  PeepholeStats peep_;
  AllocationStats alloc_;
  HeldAt held_;  // the words each point finds in a register (allocate)
  std::vector<size_t> moved_;  // where what stood at each operation of code_ starts after the promotion
  unsigned used_ = 0;  // the run-time's routines called, bit r for Routine r (routine())

 private:
  // The driver: one instruction at a time (driver.cpp).
  std::vector<Op86> generate(const Insn& in, int bias);
  void keep_known(std::vector<Op86>& body, unsigned words_in, unsigned flags_in);
  bool unread(const Insn& in) const;
  bool reaches_return_address(const Insn& in) const;
  void nop(const Insn&) {}

  // The builder: operations, labels, stubs, the end (builder.cpp).
  static bool reads_sp(const std::vector<Op86>& ops);
  static bool clobbers(const std::vector<Op86>& ops);
  static Op86 op0(Op op);
  static Op86 op1(Op op, int size, const Loc& dst);
  static Op86 op2(Op op, int size, const Loc& src, const Loc& dst);
  static Op86 jump(Op op, const Label& target, Cond cc = Cond::O);
  static Op86 labelop(const Label& name, bool joins);
  Label local();
  Label target(uint32_t addr) const;
  Label stub(Routine stop);
  static Op86 stop_data(uint32_t addr, uint32_t opcode);
  void data(uint32_t v, int size);
  static uint32_t opcode_of(const Insn& in);
  // The label of run-time routine r, at its address.
  // A routine of the run-time as a jump's target, counted as used; the
  // translation fails where the link left it out.
  Label routine(Routine r) {
    const unsigned bit = 1u << static_cast<unsigned>(r);
    if (!(sym_.present & bit)) throw Failure(std::string("the run-time lacks ") + routine_name(r));
    used_ |= bit;
    return Label::of(Label::Routine, sym_.at(r), static_cast<uint32_t>(r));
  }
  [[noreturn]] void refuse(const std::string& why);

  // The layout of the stop paths (stops.cpp).
  void place_stops();
  void share_far_jumps();

  // The fast copies and their allocation (fast.cpp).
  int allocate_bx(size_t from);
  bool fast_step(const Insn& in, const Operand& d);

  // Memory operands (address.cpp).
  Pre86 segment(Seg def);
  std::vector<Op86> ebp_guard(uint32_t delta, unsigned live_out, const FlagEffect& f);
  bool proven(const Insn& in, int size, Operand& o);
  Operand memory(const Insn& in, int size);
  Operand memory_of(const Insn& in, int size, bool stack);
  Base86 load16(int rm);
  bool address32(const Insn& in, bool high);
  std::optional<Interval> offset_interval(const Insn& in) const;

  // The decoded operands (operands.cpp).
  Operand arg(const Insn& in, int i);
  Operand src(const Insn& in, int i);

  // Register operands (operands.cpp).
  Loc reg(Reg r, int size, int k);
  Loc part(const Operand& o, int size, int k);
  Operand source(Reg r, int size) const;
  static Operand regop(Reg r);
  static Operand immop(uint32_t v);
  bool high_zero_operand(const Operand& o) const;
  bool hi_stays_zero(const Operand& d) const;
  bool dead_hi(const Operand& d) const;
  static bool in_register(const Operand& o, int size, int k);
  static bool direct(const Operand& d, const Operand& s, int size, int k);

  // ALU and flags (lower_alu.cpp).
  void pair32(const Operand& d, const Operand& s, Op lo, Op hi);
  void fix32(bool logic);
  void alu(const Insn& in);
  void incdec(const Insn& in);
  void neg(const Insn& in);

  // Compare and test (lower_compare.cpp).
  void compare32(const Operand& d, const Operand& s);
  void test(const Insn& in);

  // Moves, extensions, lea (lower_move.cpp).
  void mov(const Operand& d, const Operand& s, int size);
  void push_imm32(uint32_t v);
  void store_imm(const Loc& v, const Loc& m, int size);
  void lea(const Insn& in);
  void movx(const Insn& in);
  void push_reg(const Insn& in);
  void pop_reg(const Insn& in);
  void push_mem(const Insn& in);
  void push_imm(const Insn& in);
  void cbw(const Insn& in);
  void cwd(const Insn& in);
  void move(const Insn& in);
  void move_imm(const Insn& in);
  void move_to_segment(const Insn& in);
  void move_from_segment(const Insn& in);

  // Shifts (lower_shift.cpp).
  void shift(const Insn& in);

  // Multiply and divide (lower_muldiv.cpp).
  void imul(const Insn& in);
  void divide(const Insn& in);
  bool divide_by_shifted(uint32_t d);

  // String instructions (lower_string.cpp).
  void string_op(bool uses_al, bool repeated, const std::vector<Op86>& body);
  void movs(const Insn& in);
  void scas(const Insn& in);
  void stos(const Insn& in);

  // Control: setcc, jumps, calls, returns, int 21h (lower_control.cpp).
  void setcc(const Insn& in);
  void conditional(const Insn& in);
  void unconditional(const Insn& in);
  void call(const Insn& in);
  void ret(const Insn& in);
  void interrupt(const Insn& in);

  // Where the entry check enters the fast copy of the loop at `addr`.
  static Label entry_label(uint32_t addr) { return Label::of(Label::Entry, addr); }
  void e(Op op) { lines_.push_back(op0(op)); }
  void e(Op op, int size, const Loc& dst) { lines_.push_back(op1(op, size, dst)); }
  void e(Op op, int size, const Loc& src, const Loc& dst) { lines_.push_back(op2(op, size, src, dst)); }
  void jmp(Op op, const Label& target) { lines_.push_back(jump(op, target)); }
  void jcc(Cond cc, const Label& target) { lines_.push_back(jump(Op::Jcc, target, cc)); }
  void at(const Label& l) { lines_.push_back(labelop(l, true)); }
  // Operations appended as they stand; one appended after the instruction's
  // own (restoring ES after FS or GS), and those, now; an operation of a fast
  // copy's ways out, placed at the copy's end.
  void append(const std::vector<Op86>& ops) { lines_.insert(lines_.end(), ops.begin(), ops.end()); }
  void after(const Op86& o) { after_.push_back(o); }
  void flush_after() {
    append(after_);
    after_.clear();
  }
  void way_out(const Op86& o) { exits_.push_back(o); }
  // The operations emitted since `mark` (the builder's own), taken out:
  // a sequence made apart, to go elsewhere than where it was made.
  size_t mark_lines() const { return lines_.size(); }
  std::vector<Op86> take_lines(size_t mark) {
    std::vector<Op86> taken(lines_.begin() + static_cast<std::ptrdiff_t>(mark), lines_.end());
    lines_.resize(mark);
    return taken;
  }
  // The run stops: unconditionally; or when condition `stop_cc` holds on
  // the FLAGS just set.
  void stop_call(Routine stop) { jmp(Op::Jmp, stub(stop)); }
  void stop_if(Cond stop_cc, Routine stop) { jcc(stop_cc, stub(stop)); }
  // The run stops with an address fault unless condition `ok_cc` holds.
  void fault_unless(Cond ok_cc) { stop_if(inverse(ok_cc), Routine::Fault); }
  // The 8086 register that holds word 0 of 386 register r for the whole
  // translation, or none: ESI's and EDI's low words live in SI and DI,
  // which the 8086 addresses through as the 386 does through them.  (BP
  // holds the state's address, ops.h's base_state; EBP lives in t_regs.)
  static bool has_home(Reg r) { return r == ESI || r == EDI; }
  static R86 home(Reg r) { return r == ESI ? R86::SI : R86::DI; }
  static Base86 home_base(Reg r) { return r == ESI ? Base86::SI : Base86::DI; }
  // The low word of base register r, where an address is formed from it
  // (SP itself for ESP).
  Loc base_word(Reg r) { return r == ESP ? kSP : reg(r, 2, 0); }
  static int sz(int size) { return size == 1 ? 1 : 2; }  // the 8086 operation's size
  static const Loc& acc(int size) { return size == 1 ? kAL : kAX; }
  static int words(int size) { return size == 4 ? 2 : 1; }
  // Word k = 1 of 386 register operand d = 0 (a result proven to have 16
  // bits), as store_imm does it.
  void zero_hi(const Operand& d) { store_imm(imm86(0), part(d, 4, 1), 4); }

  const Symbols& sym_;
  const Ranges* rg_ = nullptr;
  size_t k_ = 0;  // the instruction's index, for its ranges
  int pushes_ = 0;  // the context's pushes: a run of callee-saved pushes
  unsigned words_out_ = 0;  // the register words live after it (word_bit)
  bool zf_from_ax_ = false;  // address32's last step was an adc into AX, whose ZF it set
  bool stack_segment_ = false;  // the memory operand being formed is in SS by its own form
  const Insn* in_ = nullptr;
  std::vector<Op86> lines_, after_;
  unsigned need_ = 0, keep_ = 0;
  int bias_ = 0, label_ = 0;
  unsigned fast_ = 0;                 // in a fast copy: its registers (loops.h), else 0
  size_t fast_start_ = 0;             // where its operations start in code_
  uint32_t fast_from_ = 0, fast_to_ = 0;  // its first and last instructions' addresses
  std::vector<Op86> exits_;           // its steps' ways out on a carry, placed at its end
  std::vector<std::vector<Op86>> stops_;  // the stop paths, in the order made
  std::set<Label> stubs_;           // their labels
  std::vector<size_t> bodies_;   // where each translation that is not empty starts in code_
};

}  // namespace translate86::lower

#endif
