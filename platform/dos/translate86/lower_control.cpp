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

// call: a call of t_call, given the 386's return address and the callee's
// translation as the words after it (7 bytes, against 9 for the pushes
// and a jump): it pushes the 32-bit return address as the 386 does, its
// high word 0 (the 386 code lies below 10000h), and goes on at the callee,
// which is entered from there.
void Translator::call(const Insn& in) {
  call_leaving(Routine::Call);
  entry(in.addr + in.len, label(in.target));
}

// ret: to the translation of the return address, one of the places that
// a call of this function returns to, else the run stops.  A call of
// t_ret, which pops the address and looks it up in the table after the
// call: the return's stop data (as a stop path's, for the refusal), the
// number of sites, then each site's 386 address and its translation's.
// 4 bytes a site against the 5 to 8 of a compare and a jump.
void Translator::ret(const Insn& in) {
  const auto& sites = *return_sites_;
  if (sites.size() > 127) refuse("more than 127 places to return to");  // (t_ret counts them in a signed byte)
  routine(Routine::Refuse);  // (t_ret ends there)
  call_leaving(Routine::Ret);
  lines_.push_back(stop_data(in.addr, opcode_of(in)));
  data(static_cast<uint32_t>(sites.size()), 1);
  for (uint32_t site : sites) entry(site, label(site));
}

// int 21h: natively, by t_int21, with the low halves of the registers going
// in and coming back; the end of the run needs only AX.
void Translator::interrupt(const Insn& in) {
  if (in.terminates) {
    e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
    e(Op::Int, 0, imm86(DOS_INT));
  } else {
    // Where the ranges know AH, a routine that moves only what that
    // function reads and returns.
    const Value& eax = rg_->before[k_][EAX];
    const uint32_t ah = eax.kind == Value::Const ? (eax.c >> 8) & 0xFF : 0x100;
    jmp(Op::Call, routine(ah == DOS_GET_DATE || ah == DOS_GET_TIME ? Routine::Int21Clock
                          : ah == DOS_WRITE                        ? Routine::Int21Write
                                                                   : Routine::Int21));
  }
}

}  // namespace translate86::lower
