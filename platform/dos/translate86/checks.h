// SPDX-License-Identifier: MIT
// The checks of the finished 8086 code that fail the build.
#ifndef DATELINE_TRANSLATE86_CHECKS_H
#define DATELINE_TRANSLATE86_CHECKS_H

#include <string>
#include <vector>

#include "allocate.h"
#include "ops.h"

namespace translate86 {

// The first operation of `code` (not dead) that reads a flag (CF, PF, ZF,
// SF or OF) that the operation before it in straight-line code leaves
// undefined on the 8086, or on some later CPU, as its text; "" when there
// is none.  What each operation reads, sets and leaves is flag_use's (a
// routine's call: its row); a label starts afresh (the paths into it are
// not followed).
std::string undefined_flag_read(const std::vector<Op86>& code);

// The allocation's checker: walks every path of `code` (after allocate,
// before base_state) in the abstract, following which 386 words each of
// AX, CX, DX and BX and each slot of t_regs holds: a word's store defines
// it (one that allocate took out, in its register alone), a load or a
// move copies what its source holds, any other write holds no word.
// Returns, for the first read that finds anything but the word the 386
// reads, where and what: a slot operand, a routine's slots (its row), every
// slot at a call, a return or an interrupt, and each word live at a point
// where `held` says it is; "" when there is none.
std::string misread_word(const std::vector<Op86>& code, uint32_t regs, const HeldAt& held);

}  // namespace translate86

#endif
