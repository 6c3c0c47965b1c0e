// SPDX-License-Identifier: MIT
// A pass between the ranges and emission: the loops worth a second
// translation in which some registers' high words are known to be 0.  A
// pointer or counter that a loop only steps keeps a high word of 0 while
// its low word does not carry; the second copy drops that word's work and
// the address checks it makes unnecessary, and leaves for the first copy
// at the first carry.  The first copy is the translation as always.
#ifndef DATELINE_TRANSLATE86_LOOPS_H
#define DATELINE_TRANSLATE86_LOOPS_H

#include <cstddef>
#include <vector>

#include "flow.h"
#include "insn.h"
#include "ranges.h"

namespace translate86 {

// Instructions head to tail (indices), the last a jump back to the first.
// regs: the registers (bit r for Reg r) whose high words the fast copy
// takes to be 0 throughout; checked, on entry, at the end of the
// translation of the instruction before head, which falls through to it.
struct FastLoop {
  size_t head = 0, tail = 0;
  unsigned regs = 0;
};

// The longest loop given a fast copy, in instructions: a bound on the
// bytes the copies add.
constexpr size_t kFastLoopMax = 12;
// The fewest operations a round a fast copy must save to be made.
constexpr size_t kFastLoopGain = 4;

// The loops of `code` that get a fast copy, in address order, none inside
// another.  A loop qualifies when control enters it only by falling into
// its head from the instruction before (no call, whose return would skip
// the entry's check), with no flag live there; when it holds no call,
// return or interrupt; and when some register r (not ESP) has its high
// word read in the loop, live at the head, and written whole only by an
// inc, dec, or add or sub of an immediate under 10000h with no flag read
// after it, or by a value the ranges bound to 16 bits.
std::vector<FastLoop> find_fast_loops(const std::vector<Insn>& code, const Flow& flow, const Ranges& ranges);

// Ranges for the fast copy of `loop`: those of `ranges`, with each of the
// loop's registers at most FFFFh before and after each of its instructions
// where nothing better is known.
Ranges fast_ranges(const Ranges& ranges, const FastLoop& loop);

// Whether `in` is a step the fast copy takes with a check of the carry: a
// 32-bit inc or dec of register r, or an add or sub of an immediate under
// 10000h to it.  step: +1 for inc and add, -1 for dec and sub.
bool is_step(const Insn& in, Reg r, int* step = nullptr);

// The loops of find_fast_loops whose fast copy pays, each tried on an
// emitter of its own: the copy takes at least kFastLoopGain fewer
// operations a round than the loop's translation (the ways out on a carry
// apart).
struct Symbols;
std::vector<FastLoop> choose_fast_loops(const std::vector<Insn>& code, const Flow& flow, const Ranges& ranges,
                                        const Symbols& symbols);

}  // namespace translate86

#endif
