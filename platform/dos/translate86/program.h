// SPDX-License-Identifier: MIT
// The emission pass over the whole program: each reached instruction in
// its context, the fast copies, the lockstep points map.  The translator's
// command and the tests run it alike.
#ifndef DATELINE_TRANSLATE86_PROGRAM_H
#define DATELINE_TRANSLATE86_PROGRAM_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emit.h"
#include "flow.h"
#include "insn.h"
#include "loops.h"
#include "ranges.h"

namespace translate86 {

// An instruction --dump shows, and its operations.
struct Dumped {
  size_t k, from, to;  // the instruction, and its operations in the emitter
  unsigned fast;       // the registers of the fast copy it is in, or 0
};

// The emission pass over the reached instructions, in address order, each
// loop's fast copy placed after the translation's next end of flow: the
// translation's text and points map; `dumped`, the instructions in
// [dump_from, dump_to]; in_bx_of, each loop's head -> the word its copy
// keeps in BX, or -1.
std::string emit_program(Emitter& t, const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                         const std::vector<FastLoop>& loops, uint32_t dump_from, uint32_t dump_to,
                         std::vector<Dumped>& dumped, std::map<size_t, int>& in_bx_of);

}  // namespace translate86

#endif
