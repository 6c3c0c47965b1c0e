// SPDX-License-Identifier: MIT
// The kinds' declarations (kinds.h), in the order of Kind.
#include "kinds.h"

#include "lower.h"

namespace translate86 {

using lower::Translator;

namespace {

// What the kinds may do to memory (KindDecl::memory): their ModRM operand
// where it is memory, the stack, or the string instructions' operands.
// int 21h, whose DOS functions read and write buffers, may do both.
unsigned no_memory(const Insn&) { return 0; }
unsigned reads_memory(const Insn&) { return kMemRead; }
unsigned writes_memory(const Insn&) { return kMemWrite; }
unsigned reads_and_writes(const Insn&) { return kMemRead | kMemWrite; }
unsigned pushes(const Insn&) { return kMemWrite; }
unsigned pops(const Insn&) { return kMemRead; }
unsigned reads_and_pushes(const Insn&) { return kMemRead | kMemWrite; }
unsigned reads_operand(const Insn& in) { return in.mem ? kMemRead : 0; }
unsigned writes_operand(const Insn& in) { return in.mem ? kMemWrite : 0; }
unsigned updates_operand(const Insn& in) { return in.mem ? kMemRead | kMemWrite : 0; }
// An ALU operation reads its memory operand, and writes it unless it is a
// cmp or the destination is the register.
unsigned alu_memory(const Insn& in) {
  if (!in.mem) return 0;
  return in.dir || in.alu == Alu::Cmp ? kMemRead : kMemRead | kMemWrite;
}
// A mov loads from memory into the register (dir), else stores into it.
unsigned mov_memory(const Insn& in) { return in.mem ? (in.dir ? kMemRead : kMemWrite) : 0; }

}  // namespace

const KindDecl& declaration(Kind k) {
  // (Inside a friend of the Translator, whose generators are its own.)
  static constexpr KindDecl kKinds[] = {
      {Kind::Alu, "add or adc sbb and sub xor cmp", Control::Falls, true, alu_memory, words_alu, step_alu, &Translator::alu},  // lower_alu.cpp
      {Kind::Test, "test", Control::Falls, true, reads_operand, words_test, step_nothing, &Translator::test},  // lower_compare.cpp
      {Kind::IncDec, "inc dec", Control::Falls, true, updates_operand, words_unary, step_inc_dec, &Translator::incdec},  // lower_alu.cpp
      {Kind::Push, "push of a register", Control::Falls, false, pushes, words_push, step_push_any, &Translator::push_reg},  // lower_move.cpp
      {Kind::Pop, "pop into a register", Control::Falls, false, pops, words_pop, step_pop, &Translator::pop_reg},  // lower_move.cpp
      {Kind::PushImm, "push of an immediate", Control::Falls, false, pushes, words_nothing, step_push_any, &Translator::push_imm},  // lower_move.cpp
      {Kind::PushMem, "push of memory", Control::Falls, false, reads_and_pushes, words_push_mem, step_push_any, &Translator::push_mem},  // lower_move.cpp
      {Kind::Nop, "nop", Control::Falls, true, no_memory, words_nothing, step_nothing, &Translator::nop},  // emit.cpp
      {Kind::Cbw, "cbtw cwtl", Control::Falls, true, no_memory, words_cbw, step_cbw, &Translator::cbw},  // lower_move.cpp
      {Kind::Imul, "imul by a constant", Control::Falls, true, reads_operand, words_imul, step_imul, &Translator::imul},  // lower_muldiv.cpp
      {Kind::Mov, "mov", Control::Falls, true, mov_memory, words_mov, step_mov, &Translator::move},  // lower_move.cpp
      {Kind::MovImm, "mov of an immediate", Control::Falls, true, writes_operand, words_mov_imm, step_mov_imm, &Translator::move_imm},  // lower_move.cpp
      {Kind::Lea, "lea", Control::Falls, true, no_memory, words_lea, step_lea, &Translator::lea},  // lower_move.cpp
      {Kind::MovSeg, "mov to ES FS GS", Control::Falls, false, reads_operand, words_mov_seg, step_nothing, &Translator::move_to_segment},  // lower_move.cpp
      {Kind::MovFromSeg, "mov from ES", Control::Falls, true, writes_operand, words_to_rm, step_to_rm, &Translator::move_from_segment},  // lower_move.cpp
      {Kind::Cwd, "cwtd cltd", Control::Falls, true, no_memory, words_cwd, step_cwd, &Translator::cwd},  // lower_move.cpp
      {Kind::Stos, "stos", Control::Falls, false, writes_memory, words_string, step_string, &Translator::stos},  // lower_string.cpp
      {Kind::Movs, "movs", Control::Falls, false, reads_and_writes, words_string, step_string, &Translator::movs},  // lower_string.cpp
      {Kind::Scas, "scas", Control::Falls, false, reads_memory, words_string, step_string, &Translator::scas},  // lower_string.cpp
      {Kind::Shift, "shl shr sar by a constant", Control::Falls, true, updates_operand, words_unary, step_shift, &Translator::shift},  // lower_shift.cpp
      {Kind::Ret, "ret", Control::Returns, false, pops, words_nothing, step_nothing, &Translator::ret},  // lower_control.cpp
      {Kind::Int, "int 21h", Control::Falls, false, reads_and_writes, words_int, step_int, &Translator::interrupt},  // lower_control.cpp
      {Kind::Call, "call", Control::Calls, false, pushes, words_nothing, step_call, &Translator::call},  // lower_control.cpp
      {Kind::Jmp, "jmp", Control::Jumps, false, no_memory, words_nothing, step_nothing, &Translator::unconditional},  // lower_control.cpp
      {Kind::Jcc, "jcc", Control::Branches, false, no_memory, words_nothing, step_nothing, &Translator::conditional},  // lower_control.cpp
      {Kind::Setcc, "setcc", Control::Falls, true, writes_operand, words_to_rm, step_to_rm, &Translator::setcc},  // lower_control.cpp
      {Kind::Movx, "movzx movsx", Control::Falls, true, reads_operand, words_movx, step_movx, &Translator::movx},  // lower_move.cpp
      {Kind::Neg, "neg", Control::Falls, true, updates_operand, words_unary, step_neg, &Translator::neg},  // lower_alu.cpp
      {Kind::Div, "div", Control::Falls, false, reads_operand, words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
      {Kind::Idiv, "idiv", Control::Falls, false, reads_operand, words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
  };
  static_assert(std::size(kKinds) == static_cast<size_t>(Kind::Idiv) + 1, "a declaration for every kind");
  static_assert(in_order(kKinds, &KindDecl::kind), "the declarations in the order of Kind");
  return kKinds[static_cast<size_t>(k)];
}

}  // namespace translate86
