// SPDX-License-Identifier: MIT
// The string instructions, run natively.
#include "lower.h"

namespace translate86::lower {

// A string instruction run natively (SI and DI are ESI's and EDI's low
// words already): CX loaded from the state when repeated, AL where it
// stores or compares it, then `body`, then CX stored back.
void Translator::string_op(bool uses_al, bool repeated, const std::vector<Op86>& body) {
  if (repeated) e(Op::Mov, 2, reg(ECX, 2, 0), kCX);
  if (uses_al) e(Op::Mov, 1, reg(EAX, 1, 0), kAL);
  append(body);
  if (repeated) e(Op::Mov, 2, kCX, reg(ECX, 2, 0));
}

// movs (rep movs): the source segment, when not DS, put in DS for the
// one instruction.
// The 8086 loses a segment override when an interrupt ends a
// repetition early: the source segment goes into DS instead, for the
// one instruction, once SI, DI and CX are loaded from the state.
// ES CS SS as they stand, FS and GS from their places.
void Translator::movs(const Insn& in) {
  const Loc sources[6] = {kES, reg86(R86::CS), reg86(R86::SS), reg86(R86::DS),
                          mem86(Pre86::None, static_cast<int32_t>(sym_.fs)),
                          mem86(Pre86::None, static_cast<int32_t>(sym_.gs))};
  const Loc ds = reg86(R86::DS);
  std::vector<Op86> body;
  bool other = in.seg != Seg::None && in.seg != Seg::DS;
  if (other) body = {op1(Op::Push, 2, ds), op1(Op::Push, 2, sources[index_of(in.seg)]), op1(Op::Pop, 2, ds)};
  Op86 move = op0(Op::Movsb);
  move.rep = in.rep ? Rep86::Rep : Rep86::None;
  body.push_back(move);
  if (other) body.push_back(op1(Op::Pop, 2, ds));
  string_op(false, in.rep, body);
}

// scas (repne scas) of AL.
void Translator::scas(const Insn& in) {
  Op86 scan = op0(Op::Scasb);
  scan.rep = in.repne ? Rep86::Repne : Rep86::None;
  string_op(true, in.repne, {scan});
}

// stos (rep stos) of AL.
void Translator::stos(const Insn& in) {
  Op86 store = op0(Op::Stosb);
  store.rep = in.rep ? Rep86::Rep : Rep86::None;
  string_op(true, in.rep, {store});
}

}  // namespace translate86::lower
