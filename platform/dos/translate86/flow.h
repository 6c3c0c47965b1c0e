// SPDX-License-Identifier: MIT
// The second pass: control flow over the decoded instructions (successors,
// basic blocks, functions, what the start reaches, return sites) and the
// liveness of the flags and, over the whole program, of the register words.
#ifndef DATELINE_TRANSLATE86_FLOW_H
#define DATELINE_TRANSLATE86_FLOW_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "facts.h"
#include "insn.h"

namespace translate86 {

struct Flow {
  // Indices into the instruction list.
  std::vector<std::vector<size_t>> succ;  // where control goes next, within the function
  std::vector<size_t> leaders;            // the first instruction of each basic block, in order
  std::set<size_t> entries;               // the start and every call's target
  std::vector<std::set<size_t>> owners;   // the functions (entries) each instruction belongs to
  std::vector<bool> reached;              // run from the start, through its calls
  std::map<size_t, std::vector<uint32_t>> sites;  // entry -> the return addresses of its reached calls
  std::set<uint32_t> targets;             // addresses control reaches other than by falling through
  std::vector<unsigned> live_in, live_out;  // the flags live before and after each instruction
  // The register words live before and after each instruction, a bit each
  // (word_bit); ESP's are always live.
  std::vector<unsigned> words_in, words_out;

  // The addresses instruction k, a return, may go back to.
  std::vector<uint32_t> returns(size_t k) const;
};

// The register words `in` reads and those it writes whole, as the 386 does
// it (the translation reads and writes no other).
WordEffect word_effect(const Insn& in);

// The flow of `code`, decoded in address order; marks the int 21h that
// end the run (Insn::terminates).  Fails the build on a jump
// or call to what is not an instruction, on a call as the last instruction,
// on a read of a flag an instruction leaves undefined, and on a function
// that reads flags at its entry (unless `start_flags`: the start's are
// given, in the tests' small programs).  `whole_end`: the end of the run
// reads every register word (Insn::whole_end).
Flow analyse(std::vector<Insn>& code, bool start_flags, bool whole_end = false);

// Whether `in` is an `or $imm, %ah` (80h /1 on AH), which with AH known
// to be 0 before it gives AH its immediate.
bool ors_into_ah(const Insn& in);

// The word liveness of `fl` again, where `known` (by instruction, word_bit)
// names the words an instruction takes from the ranges rather than read:
// those are no use of it (a return site's read of EBP, which its check
// makes, apart).  The translation must then take every such word that it
// reads from the ranges, or store it first (driver.cpp's keep_known).
void refine_word_liveness(const std::vector<Insn>& code, Flow& fl, const std::vector<unsigned>& known);

}  // namespace translate86

#endif
