// SPDX-License-Identifier: MIT
// Control: setcc and the jumps, calls, returns and int 21h.
#include "lower.h"

namespace translate86::lower {

// setcc: the condition's 0 or 1 into a byte, through DL; into a register's
// byte that the ranges prove 0 already (the xor before a compare), a 1
// stored past a jump alone (6 bytes against 9).
void Translator::setcc(const Insn& in) {
  const Label done = local();
  if (in.mod == 3) {
    const int b = num(in.r_rm());  // AL CL DL BL AH CH DH BH
    const Value& v = rg_->before[k_][reg_of(b & 3)];
    if (v.kind == Value::Const && (v.c >> (8 * (b >> 2)) & 0xFF) == 0) {
      jcc(inverse(in.cc), done);
      e(Op::Mov, 1, imm86(1), reg(in.r_rm(), 1, 0));
      at(done);
      return;
    }
  }
  e(Op::Mov, 1, imm86(0), kDL);
  jcc(inverse(in.cc), done);
  e(Op::Mov, 1, imm86(1), kDL);
  at(done);
  Operand d = arg(in, 0);
  e(Op::Mov, 1, kDL, part(d, 1, 0));
}

// jcc: the condition's jump to the target's translation.
void Translator::conditional(const Insn& in) {
  jcc(in.cc, target(in.target));
}

// jmp to the target's translation.
void Translator::unconditional(const Insn& in) {
  jmp(Op::Jmp, target(in.target));
}

// call: a pad word pushed and a near call of the callee's translation (4
// bytes), so that the frame keeps the 386's layout: where a 386 keeps its
// return address, the 8086's return address and the pad (AX, whatever it
// holds), which no code of the program reads.
void Translator::call(const Insn& in) {
  e(Op::Push, 2, kAX);
  jmp(Op::Call, label(in.target));
}

// ret: the 8086's return address popped, and the pad after it (ret 2),
// back to the translation of the instruction after the call.  A return
// the ranges put anywhere but at its function's entry stack, where its
// caller's call left that address, fails the build.  (Code that more than
// one function runs has no ranges: its returns are taken as they come.)
void Translator::ret(const Insn&) {
  const Value& esp = rg_->before[k_][ESP];
  if (esp.kind == Value::Const || (esp.kind == Value::Stack && esp.c != 0))
    refuse("a return from other than its function's entry stack, where no call left its return address");
  Op86 r = op1(Op::Ret, 0, imm86(2));
  r.leaves = true;
  lines_.push_back(r);
}

// int 21h: natively, by t_int21, with the low halves of the registers going
// in and coming back; the end of the run needs only AX.
void Translator::interrupt(const Insn& in) {
  if (in.terminates) {
    e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
    e(Op::Int, 0, imm86(DOS_INT));
    lines_.back().words = word_effect(in).uses;  // what the end reads
  } else {
    // Where the ranges know AH, a routine that moves only what that
    // function reads and returns.
    const int ah = known_ah(rg_->before[k_][EAX]);
    jmp(Op::Call, routine(ah == DOS_GET_DATE || ah == DOS_GET_TIME ? Routine::Int21Clock
                          : ah == DOS_WRITE                        ? Routine::Int21Write
                                                                   : Routine::Int21));
  }
}

}  // namespace translate86::lower
