// SPDX-License-Identifier: MIT
// The analyses that take the ranges' results: the int 21h that end the
// run where only the ranges show it, the runs of callee-saved pushes that
// the run-time makes at once, and the liveness of the register words
// again, with what the ranges give taken as no use.
#ifndef DATELINE_TRANSLATE86_REFINE_H
#define DATELINE_TRANSLATE86_REFINE_H

#include <vector>

#include "flow.h"
#include "insn.h"
#include "loops.h"
#include "ranges.h"

namespace translate86 {

// The runs of callee-saved pushes that the run-time's t_push_ routines
// make at once (a function's entry pushing EBP, EDI, ESI and EBX, or its
// last three, two or one): for each instruction, the run's length at its
// last push, -1 at the others, else 0 (InsnContext::pushes).
std::vector<int> pushes_runs(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                             const std::vector<FastLoop>& loops);

// Marks each int 21h that ends the run as the ranges `rg` show it, where
// the flow's own look (analyse) did not: EAX a constant whose AH is 4Ch, or
// an `or $4Ch, %ah` right before it (which control only falls from, it being
// no target) with EAX at most FFh there.  Whether it marked any (then the
// flow and the ranges are to be found again).
bool terminations_from_ranges(std::vector<Insn>& code, const std::set<uint32_t>& targets, const Ranges& rg,
                              bool whole_end);

// Liveness again, with the words the ranges give before an instruction
// taken as no use of it (flow.h's refine_word_liveness), which the
// translation keeps to (keep_known, driver.cpp): a word that every later
// read takes from the ranges needs no store.  Not at the callee-saved
// pushes that may go through the run-time at once (pushes_runs), which
// read the whole run's slots where its last push is.
void refine_liveness(const std::vector<Insn>& code, Flow& fl, const Ranges& rg);

}  // namespace translate86

#endif
