// SPDX-License-Identifier: MIT
// The passes over the finished 8086 code that rewrite it: the peephole
// pass, which keeps 386 register words in the 8086 registers that already
// hold them, and the state's operands made BP-based.
#ifndef DATELINE_TRANSLATE86_PEEPHOLE_H
#define DATELINE_TRANSLATE86_PEEPHOLE_H

#include <cstdint>
#include <vector>

#include "ops.h"

namespace translate86 {

// What the peephole pass took out.
struct PeepholeStats {
  int loads = 0;   // loads of a 386 register word that a register already held
  int moves = 0;   // loads turned into moves from the register that held it
  int stores = 0;  // stores of a word into the slot that already held it
  int constants = 0;  // stores and moves of a constant that a register held, made from it
  int operands = 0;   // other reads of a slot made from the register that held it
  int zeroed = 0;     // moves of 0 into a register made its xor with itself

  // Another round's figures added.
  PeepholeStats& operator+=(const PeepholeStats& o) {
    loads += o.loads, moves += o.moves, stores += o.stores;
    constants += o.constants, operands += o.operands, zeroed += o.zeroed;
    return *this;
  }
};

// Takes out of `code` the loads and stores of the 386 registers' slots in
// t_regs (`regs`, 32 bytes) that an 8086 register already holds (marks them
// dead), and makes a load from a slot that another register holds a move.
// What the registers hold is followed forward over the whole code: at a
// label that a jump may reach, it is what every jump to it and the
// fall-through into it carry (nothing at the first label, where the
// run-time enters); a call and an interrupt end it.  Assumes that only the
// code's own jumps reach its labels, but for the first, and that no store
// through a base register or SP reaches the state (t_regs lies past the
// program's variables and its stack's top, below the copy of TZ, com.ld);
// and that it runs before base_state.
// Fails (Failure) where the fixed point is not reached within its bound.
PeepholeStats peephole(std::vector<Op86>& code, uint32_t regs);

// Makes each move of 0 into a word register (AX to DI) of `code` an xor of
// the register with itself, a byte shorter, where no flag it changes is
// read: the operations after it in a straight line, up to the first that
// sets CF, PF, ZF, SF and OF (or leaves them undefined), read none (a label,
// a jump, a call, an interrupt, a pushf or a shift by CL before that one
// keeps the move).  AF, which
// the xor leaves undefined, nothing of the translation reads.  Returns how
// many.
int zero_by_xor(std::vector<Op86>& code);

// Makes every absolute operand of `code` in DS that lies in the state,
// [from, to) (at most 128 bytes), and every one in SS within a byte's
// displacement of `from` (the stack's top lies just below the state), an
// operand based on BP: the byte's displacement from `from`, which BP holds
// for the whole translation (the run-time's t_start sets it), saves the
// address's second byte, and SS's prefix.  BP's form reads SS, where the
// state lives (it is DS in a .COM, and the translation never loads it).
void base_state(std::vector<Op86>& code, uint32_t from, uint32_t to);

}  // namespace translate86

#endif
