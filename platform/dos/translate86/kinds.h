// SPDX-License-Identifier: MIT
// One declaration for each kind of instruction (Kind, insn.h): what it
// reads and writes of the register words (liveness, flow.cpp), what its
// step does to the facts the ranges keep (ranges.cpp), and its generator
// (the emitter's rooms, lower.h).  Its forms' rows, and how they use the
// flags, are decode.cpp's kForms.  Each pass takes a kind's part from here,
// never from a switch of its own.
#ifndef DATELINE_TRANSLATE86_KINDS_H
#define DATELINE_TRANSLATE86_KINDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "flow.h"
#include "insn.h"
#include "ranges.h"

namespace translate86 {

namespace lower {
class Translator;
}

// The facts of the eight registers before or after an instruction (by Reg).
using State = RegValues;

// The bounds a merge may widen to: 2^k - 1, and each constant the code
// compares a register with, and that less 1 (under 10000h, ascending), so
// that a counter compared with one settles there.
using Thresholds = std::vector<uint32_t>;

// What a step needs to know of the rest of the program (the analysis of
// one function, of the others).
struct StepContext {
  const std::vector<Insn>& code;
  const std::map<uint32_t, size_t>& at;
  const std::set<size_t>& balanced;
  const std::map<size_t, unsigned>& writes;  // entry -> the registers it (or what it calls) writes, a bit each
  // The pops of a double word that only the push of a constant just before
  // them reaches (the compiler's pushl $n; popl %reg): index -> n.
  const std::map<size_t, uint32_t>& pushed;
  const Thresholds& thresholds;     // where merges may widen to (join)
  const std::set<uint32_t>& fl_targets;  // the addresses jumped to (Flow::targets)
};

// What an instruction does to memory (its data, the stack included), a bit
// each; the lockstep test holds the 386's run to it.
constexpr unsigned kMemRead = 1, kMemWrite = 2;

// A kind's declaration.
struct KindDecl {
  Kind kind;
  const char* what;                                       // the instructions of the kind
  // Without a memory operand it changes register words and flags alone (no
  // stack, segment, control or fault): where nothing reads what it writes,
  // it is left out.
  bool registers_only;
  unsigned (*memory)(const Insn& in);                     // kMemRead, kMemWrite: what it may do to memory
  WordEffect (*words)(const Insn& in);                    // the register words it reads and writes whole
  void (*step)(const Insn& in, State& s, const StepContext& cx);  // s before it -> s after it
  void (lower::Translator::*lower)(const Insn& in);       // appends its 8086 operations
};

// The declaration of kind k.
const KindDecl& declaration(Kind k);

// The kinds' parts, each defined in its pass.
WordEffect words_alu(const Insn& in);
WordEffect words_cbw(const Insn& in);
WordEffect words_cwd(const Insn& in);
WordEffect words_divide(const Insn& in);
WordEffect words_imul(const Insn& in);
WordEffect words_int(const Insn& in);
WordEffect words_lea(const Insn& in);
WordEffect words_mov(const Insn& in);
WordEffect words_mov_imm(const Insn& in);
WordEffect words_mov_seg(const Insn& in);
WordEffect words_movx(const Insn& in);
WordEffect words_nothing(const Insn& in);
WordEffect words_pop(const Insn& in);
WordEffect words_push(const Insn& in);
WordEffect words_push_mem(const Insn& in);
WordEffect words_string(const Insn& in);
WordEffect words_test(const Insn& in);
WordEffect words_to_rm(const Insn& in);
WordEffect words_unary(const Insn& in);
void step_alu(const Insn& in, State& s, const StepContext& cx);
void step_call(const Insn& in, State& s, const StepContext& cx);
void step_cbw(const Insn& in, State& s, const StepContext& cx);
void step_cwd(const Insn& in, State& s, const StepContext& cx);
void step_divide(const Insn& in, State& s, const StepContext& cx);
void step_imul(const Insn& in, State& s, const StepContext& cx);
void step_inc_dec(const Insn& in, State& s, const StepContext& cx);
void step_int(const Insn& in, State& s, const StepContext& cx);
void step_lea(const Insn& in, State& s, const StepContext& cx);
void step_mov(const Insn& in, State& s, const StepContext& cx);
void step_mov_imm(const Insn& in, State& s, const StepContext& cx);
void step_movx(const Insn& in, State& s, const StepContext& cx);
void step_neg(const Insn& in, State& s, const StepContext& cx);
void step_nothing(const Insn& in, State& s, const StepContext& cx);
void step_pop(const Insn& in, State& s, const StepContext& cx);
void step_push_any(const Insn& in, State& s, const StepContext& cx);
void step_shift(const Insn& in, State& s, const StepContext& cx);
void step_string(const Insn& in, State& s, const StepContext& cx);
void step_to_rm(const Insn& in, State& s, const StepContext& cx);

}  // namespace translate86

#endif
