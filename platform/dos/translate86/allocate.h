// SPDX-License-Identifier: MIT
// The allocation pass over the finished 8086 code: which 386 register
// words live only in the 8086 registers that hold them, with their slots'
// stores taken out, and the points map's word of where each one is.
#ifndef DATELINE_TRANSLATE86_ALLOCATE_H
#define DATELINE_TRANSLATE86_ALLOCATE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ops.h"

namespace translate86 {

// What the allocation did.
struct AllocationStats {
  int runs = 0;    // runs of code that reach a word in a register in place of its slot (promote)
  int coalesced = 0;  // moves through a register that nothing read after taken out (coalesce)
  int stores = 0;  // stores into a slot taken out: the word lives in a register until the slot is written again
  int held = 0;    // words that a lockstep point finds in a register, its slot not read again before it is written
};

// For each lockstep point (its label), which 386 word each of AX, CX, DX
// and BX holds in place of its slot, as the points map's `held` gives it
// (points.h); points not named hold none.
using HeldAt = std::map<Label, unsigned>;

// Moves through a scratch register that nothing reads after them: one
// into such a register taken out, and two word moves in a row made one
// (`mov X, R1; mov R1, R2` becomes `mov X, R2`, and `mov R1, R2; mov R2, Y`
// becomes `mov R1, Y`).  A point reads the registers `held` names there.
// Returns how many moves were taken out.
int coalesce(std::vector<Op86>& code, const HeldAt& held);

// The promotion, before the allocation and the peephole pass's second
// round: where a run of straight-line code (no label that a jump
// reaches, no jump but to a stop path, no call) reaches a slot of t_regs
// (`regs`) several times and one of AX, CX, DX and BX is free over it,
// the run reaches the word in that register instead: a load before the
// run where its first access reads the word, a store after it where the
// run writes it (which allocate takes out where nothing reads it).  Each
// rewritten operand names its word (Op86::word).  Runs are taken where they
// save bytes, net of the load and stores (a store whose slot no path reads
// after it, by `read_after` (allocate's), counted as none), the most
// first, each with the register that saves the most: one whose value
// nothing reads after the run's start, a point of `held` (allocate's)
// reading the registers it names.  `moved[i]` becomes where what stood at
// operation i starts (its load, if one goes before it).  Returns the runs taken.
int promote(std::vector<Op86>& code, uint32_t regs, const std::vector<unsigned>& read_after, const HeldAt& held,
            std::vector<size_t>& moved);


// Takes out of `code` the word stores into t_regs (`regs`) whose slot no
// path reads before it is written again (marks them dead and `unstored`),
// and fills `held`.  Each point of the map reads each word live there
// (its `words`) from its slot, or from a register that holds the word;
// a register holds one word at a point, given to the lowest word it holds
// (a fast copy's points read all their live words from their slots, but
// the one their copy keeps in BX, which emit_program names).  Calls,
// returns and interrupts read every slot; a run-time routine's call its
// row's; a stop path none.  Assumes what the peephole pass assumes, and
// runs after it, before base_state.  `read_after`, where given, gets for
// each operation the slots some path reads after it before they are
// written.
AllocationStats allocate(std::vector<Op86>& code, uint32_t regs, HeldAt& held,
                         std::vector<unsigned>* read_after = nullptr);

}  // namespace translate86

#endif
