// SPDX-License-Identifier: MIT
// One declaration for each kind of instruction (Kind, insn.h): where
// control goes after it, whether it changes registers and flags alone, what
// it may do to memory, what it reads and writes of the register words
// (liveness, flow.cpp), what its step does to the facts the ranges keep
// (ranges.cpp), and its generator (the emitter's files, lower.h).  Its forms' rows, and how they use the
// flags, are forms.cpp's kForms.  Each pass takes a kind's part from here,
// never from a switch of its own.
#ifndef DATELINE_TRANSLATE86_KINDS_H
#define DATELINE_TRANSLATE86_KINDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "facts.h"
#include "insn.h"

namespace translate86 {

namespace lower {
class Translator;
}

// Where control goes after an instruction of a kind.
enum class Control : uint8_t {
  Falls,     // on to the next (int 21h too, but for the one that ends the run: Insn::terminates)
  Jumps,     // to its target alone (jmp)
  Branches,  // to its target or on to the next (jcc)
  Calls,     // into its target, then back to the next (call)
  Returns,   // back to a return site of its function's callers (ret)
};

// A kind's declaration.
struct KindDecl {
  Kind kind;
  const char* what;                                       // the instructions of the kind
  Control control;
  // Without a memory operand it changes register words and flags alone (no
  // stack, segment, control or fault): where nothing reads what it writes,
  // it is left out.
  bool registers_only;
  unsigned (*memory)(const Insn& in);                     // kMemRead, kMemWrite: what it may do to memory
  WordEffect (*words)(const Insn& in);                    // the register words it reads and writes whole
  void (*step)(const Insn& in, RegValues& s, const StepContext& cx);  // s before it -> s after it
  void (lower::Translator::*lower)(const Insn& in);       // appends its 8086 operations
};

// The declaration of kind k.
const KindDecl& declaration(Kind k);

// Where control goes after `in`, by its kind's row (kind_table.cpp).
Control control(const Insn& in);
bool calls(const Insn& in);
bool returns(const Insn& in);
bool branches(const Insn& in);
// Whether control may go to `target`.
bool jumps(const Insn& in);
// Whether control never passes to the next instruction.
bool ends_flow(const Insn& in);

// The kinds' parts, each defined in its pass.  Those whose effect is
// their operands' (Insn::args) share one generic part each; the rest are
// the kinds' own.

// What it may do to memory (kind_table.cpp): its memory operand's roles.
unsigned memory_operands(const Insn& in);
// The register words it reads and writes (flow.cpp): its operands' roles.
WordEffect words_operands(const Insn& in);
// Its step (ranges.cpp): the registers its operands write, the destination
// taking result(in, the destination's fact before, the source's).
template <Value (*result)(const Insn&, const Value&, const Value&)>
void step_operands(const Insn& in, RegValues& s, const StepContext& cx);
Value moved(const Insn&, const Value&, const Value& src);
Value extended(const Insn& in, const Value&, const Value&);
Value unknown(const Insn&, const Value&, const Value&);
Value alu_result(const Insn& in, const Value& d, const Value& src);
Value inc_dec_result(const Insn& in, const Value& d, const Value&);
Value neg_result(const Insn&, const Value& d, const Value&);
Value shift_result(const Insn& in, const Value& d, const Value&);

// The kinds' own: the effects that are not their operands'.
WordEffect words_cbw(const Insn& in);
WordEffect words_cwd(const Insn& in);
WordEffect words_divide(const Insn& in);
WordEffect words_int(const Insn& in);
WordEffect words_string(const Insn& in);
void step_call(const Insn& in, RegValues& s, const StepContext& cx);
void step_cbw(const Insn& in, RegValues& s, const StepContext& cx);
void step_cwd(const Insn& in, RegValues& s, const StepContext& cx);
void step_divide(const Insn& in, RegValues& s, const StepContext& cx);
void step_int(const Insn& in, RegValues& s, const StepContext& cx);
void step_pop(const Insn& in, RegValues& s, const StepContext& cx);
void step_push_any(const Insn& in, RegValues& s, const StepContext& cx);
void step_setcc(const Insn& in, RegValues& s, const StepContext& cx);
void step_string(const Insn& in, RegValues& s, const StepContext& cx);

}  // namespace translate86

#endif
