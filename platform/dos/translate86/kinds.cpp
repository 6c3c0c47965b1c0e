// SPDX-License-Identifier: MIT
// The kinds' declarations (kinds.h), in the order of Kind.
#include "kinds.h"

#include "lower.h"

namespace translate86 {

using lower::Translator;

const KindDecl& declaration(Kind k) {
  // (Inside a friend of the Translator, whose generators are its own.)
  static constexpr KindDecl kKinds[] = {
      {Kind::Alu, "add or adc sbb and sub xor cmp", words_alu, step_alu, &Translator::alu},  // lower_alu.cpp
      {Kind::Test, "test", words_test, step_nothing, &Translator::test},  // lower_compare.cpp
      {Kind::IncDec, "inc dec", words_unary, step_inc_dec, &Translator::incdec},  // lower_alu.cpp
      {Kind::Push, "push of a register", words_push, step_push_any, &Translator::push_reg},  // lower_move.cpp
      {Kind::Pop, "pop into a register", words_pop, step_pop, &Translator::pop_reg},  // lower_move.cpp
      {Kind::PushImm, "push of an immediate", words_nothing, step_push_any, &Translator::push_imm},  // lower_move.cpp
      {Kind::PushMem, "push of memory", words_push_mem, step_push_any, &Translator::push_mem},  // lower_move.cpp
      {Kind::Nop, "nop", words_nothing, step_nothing, &Translator::nop},  // emit.cpp
      {Kind::Cbw, "cbtw cwtl", words_cbw, step_cbw, &Translator::cbw},  // lower_move.cpp
      {Kind::Imul, "imul by a constant", words_imul, step_imul, &Translator::imul},  // lower_muldiv.cpp
      {Kind::Mov, "mov", words_mov, step_mov, &Translator::move},  // lower_move.cpp
      {Kind::MovImm, "mov of an immediate", words_mov_imm, step_mov_imm, &Translator::move_imm},  // lower_move.cpp
      {Kind::Lea, "lea", words_lea, step_lea, &Translator::lea},  // lower_move.cpp
      {Kind::MovSeg, "mov to ES FS GS", words_mov_seg, step_nothing, &Translator::move_to_segment},  // lower_move.cpp
      {Kind::MovFromSeg, "mov from ES", words_to_rm, step_to_rm, &Translator::move_from_segment},  // lower_move.cpp
      {Kind::Cwd, "cwtd cltd", words_cwd, step_cwd, &Translator::cwd},  // lower_move.cpp
      {Kind::Stos, "stos", words_string, step_string, &Translator::stos},  // lower_string.cpp
      {Kind::Movs, "movs", words_string, step_string, &Translator::movs},  // lower_string.cpp
      {Kind::Scas, "scas", words_string, step_string, &Translator::scas},  // lower_string.cpp
      {Kind::Shift, "shl shr sar by a constant", words_unary, step_shift, &Translator::shift},  // lower_shift.cpp
      {Kind::Ret, "ret", words_nothing, step_nothing, &Translator::ret},  // lower_control.cpp
      {Kind::Int, "int 21h", words_int, step_int, &Translator::interrupt},  // lower_control.cpp
      {Kind::Call, "call", words_nothing, step_call, &Translator::call},  // lower_control.cpp
      {Kind::Jmp, "jmp", words_nothing, step_nothing, &Translator::unconditional},  // lower_control.cpp
      {Kind::Jcc, "jcc", words_nothing, step_nothing, &Translator::conditional},  // lower_control.cpp
      {Kind::Setcc, "setcc", words_to_rm, step_to_rm, &Translator::setcc},  // lower_control.cpp
      {Kind::Movx, "movzx movsx", words_movx, step_movx, &Translator::movx},  // lower_move.cpp
      {Kind::Neg, "neg", words_unary, step_neg, &Translator::neg},  // lower_alu.cpp
      {Kind::Div, "div", words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
      {Kind::Idiv, "idiv", words_divide, step_divide, &Translator::divide},  // lower_muldiv.cpp
  };
  static_assert(std::size(kKinds) == static_cast<size_t>(Kind::Idiv) + 1, "a declaration for every kind");
  static_assert([] {
    for (size_t i = 0; i < std::size(kKinds); ++i)
      if (kKinds[i].kind != static_cast<Kind>(i)) return false;
    return true;
  }(), "the declarations in the order of Kind");
  return kKinds[static_cast<size_t>(k)];
}

}  // namespace translate86
