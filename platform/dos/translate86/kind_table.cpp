// SPDX-License-Identifier: MIT
// The kinds' declarations (kinds.h), in the order of Kind.
#include "kinds.h"

#include "lower.h"

namespace translate86 {

using lower::Translator;

namespace {

// What the kinds whose memory is not an operand may do to it
// (KindDecl::memory): the stack, or the string instructions' operands.
// int 21h, whose DOS functions read and write buffers, may do both.
unsigned reads_memory(const Insn&) { return kMemRead; }
// The instruction is ignored here and in the functions below: the access follows from the kind
// alone, but KindDecl::memory is a function pointer, so each constant answer needs a function.
unsigned writes_memory(const Insn&) { return kMemWrite; }
// Shared by movs, which loads an element and stores it elsewhere, and int 21h.
unsigned reads_and_writes(const Insn&) { return kMemRead | kMemWrite; }
// Used for call as well as the pushes, because the return address is a store to the stack.
unsigned pushes(const Insn&) { return kMemWrite; }
// Used for ret as well as pop, because the return address is loaded from the stack.
unsigned pops(const Insn&) { return kMemRead; }
// A push of memory loads its operand and stores to the stack, so it needs both bits;
// memory_operands would report only the roles of the operands listed.
unsigned reads_and_pushes(const Insn&) { return kMemRead | kMemWrite; }

// The steps of the kinds whose operands say all.
constexpr auto step_moved = step_operands<moved>;
// Names an instantiation of step_operands whose result function is `extended`, so the movx row can
// give it as a plain function pointer.
constexpr auto step_extended = step_operands<extended>;

}  // namespace

// Gathers the roles of the memory operands into one mask. An instruction with register or
// immediate operands alone gets 0, so a row can use this for both the register and the memory
// forms of its kind.
unsigned memory_operands(const Insn& in) {
  unsigned m = 0;
  for (const Arg& a : args_of(in))
    if (a.what == Arg::Mem) m |= (a.role & kRead ? kMemRead : 0u) | (a.role & kWrite ? kMemWrite : 0u);
  // An operand both read and written, such as the destination of an add to memory, sets both bits;
  // register operands are passed over whatever their role.
  return m;
}

// The table is indexed by the kind's number, so a row's place matters as much as its contents; the
// two assertions below hold it to the enum. The reference returned is to static storage and stays
// valid for the whole run.
const KindDecl& declaration(Kind k) {
  // (Inside a friend of the Translator, whose generators are its own.)
  static constexpr KindDecl kKinds[] = {
      {Kind::Alu, "add or adc sbb and sub xor cmp", Control::Falls, true, memory_operands, words_operands, step_operands<alu_result>, &Translator::alu},  // lower_alu.cpp
      {Kind::Test, "test", Control::Falls, true, memory_operands, words_operands, step_operands<unknown>, &Translator::test},  // lower_compare.cpp
      {Kind::IncDec, "inc dec", Control::Falls, true, memory_operands, words_operands, step_operands<inc_dec_result>, &Translator::incdec},  // lower_alu.cpp
      {Kind::Push, "push of a register", Control::Falls, false, pushes, words_operands, step_push_any, &Translator::push_reg},  // lower_move.cpp
      {Kind::Pop, "pop into a register", Control::Falls, false, pops, words_operands, step_pop, &Translator::pop_reg},  // lower_move.cpp
      {Kind::PushImm, "push of an immediate", Control::Falls, false, pushes, words_operands, step_push_any, &Translator::push_imm},  // lower_move.cpp
      {Kind::PushMem, "push of memory", Control::Falls, false, reads_and_pushes, words_operands, step_push_any, &Translator::push_mem},  // lower_move.cpp
      {Kind::Nop, "nop", Control::Falls, true, memory_operands, words_operands, step_operands<unknown>, &Translator::nop},  // driver.cpp
      {Kind::Cbw, "cbtw cwtl", Control::Falls, true, memory_operands, words_cbw, step_cbw, &Translator::cbw},  // lower_move.cpp
      {Kind::Imul, "imul by a constant", Control::Falls, true, memory_operands, words_operands, step_operands<unknown>, &Translator::imul},  // lower_muldiv.cpp
      {Kind::Mov, "mov", Control::Falls, true, memory_operands, words_operands, step_moved, &Translator::move},  // lower_move.cpp
      {Kind::MovImm, "mov of an immediate", Control::Falls, true, memory_operands, words_operands, step_moved, &Translator::move_imm},  // lower_move.cpp
      {Kind::Lea, "lea", Control::Falls, true, memory_operands, words_operands, step_moved, &Translator::lea},  // lower_move.cpp
      {Kind::MovSeg, "mov to ES FS GS", Control::Falls, false, memory_operands, words_operands, step_operands<unknown>, &Translator::move_to_segment},  // lower_move.cpp
      {Kind::MovFromSeg, "mov from ES", Control::Falls, true, memory_operands, words_operands, step_operands<unknown>, &Translator::move_from_segment},  // lower_move.cpp
      {Kind::Cwd, "cwtd cltd", Control::Falls, true, memory_operands, words_cwd, step_cwd, &Translator::cwd},  // lower_move.cpp
      {Kind::Stos, "stos", Control::Falls, false, writes_memory, words_string, step_string, &Translator::stos},  // lower_string.cpp
      {Kind::Movs, "movs", Control::Falls, false, reads_and_writes, words_string, step_string, &Translator::movs},  // lower_string.cpp
      {Kind::Scas, "scas", Control::Falls, false, reads_memory, words_string, step_string, &Translator::scas},  // lower_string.cpp
      {Kind::Shift, "shl shr sar by a constant", Control::Falls, true, memory_operands, words_operands, step_operands<shift_result>, &Translator::shift},  // lower_shift.cpp
      {Kind::Ret, "ret", Control::Returns, false, pops, words_operands, step_operands<unknown>, &Translator::ret},  // lower_control.cpp
      {Kind::Int, "int 21h", Control::Falls, false, reads_and_writes, words_int, step_int, &Translator::interrupt},  // lower_control.cpp
      {Kind::Call, "call", Control::Calls, false, pushes, words_operands, step_call, &Translator::call},  // lower_control.cpp
      {Kind::Jmp, "jmp", Control::Jumps, false, memory_operands, words_operands, step_operands<unknown>, &Translator::unconditional},  // lower_control.cpp
      {Kind::Jcc, "jcc", Control::Branches, false, memory_operands, words_operands, step_operands<unknown>, &Translator::conditional},  // lower_control.cpp
      {Kind::Setcc, "setcc", Control::Falls, true, memory_operands, words_operands, step_setcc, &Translator::setcc},  // lower_control.cpp
      {Kind::Movx, "movzx movsx", Control::Falls, true, memory_operands, words_operands, step_extended, &Translator::movx},  // lower_move.cpp
      {Kind::Neg, "neg", Control::Falls, true, memory_operands, words_operands, step_operands<neg_result>, &Translator::neg},  // lower_alu.cpp
      {Kind::Div, "div", Control::Falls, false, memory_operands, words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
      {Kind::Idiv, "idiv", Control::Falls, false, memory_operands, words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
  };
  // Idiv stands for the last kind here. A kind added after it needs its own row and must take
  // Idiv's place in this count, or the lookup would read past the table.
  static_assert(std::size(kKinds) == static_cast<size_t>(Kind::Idiv) + 1, "a declaration for every kind");
  // The count alone would not notice two rows exchanged, which would give each of the two kinds
  // the other's generator and effects.
  static_assert(in_order(kKinds, &KindDecl::kind), "the declarations in the order of Kind");
  // There is no check at run time: k must be one of the enumerators.
  return kKinds[static_cast<size_t>(k)];
}

// The predicates below all go through this, so a change to a row's control reaches each of them.
// It knows the kind only, not the single instruction's `terminates`.
Control control(const Insn& in) { return declaration(in.kind).control; }
bool calls(const Insn& in) { return control(in) == Control::Calls; }
bool returns(const Insn& in) { return control(in) == Control::Returns; }
bool branches(const Insn& in) { return control(in) == Control::Branches; }
// Takes in jmp and jcc but not call, although a call has a target too; code that must also treat
// calls asks calls() separately, as find_fast_loops does.
bool jumps(const Insn& in) { return control(in) == Control::Jumps || branches(in); }
// Tests Control::Jumps directly, not jumps(), because a jcc may still pass to the next
// instruction. An int 21h that ends the run is declared Falls, so only `terminates` catches it; a
// call does not end the flow, since it comes back.
bool ends_flow(const Insn& in) { return control(in) == Control::Jumps || returns(in) || in.terminates; }

}  // namespace translate86
