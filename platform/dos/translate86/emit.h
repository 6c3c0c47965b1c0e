// SPDX-License-Identifier: MIT
// The last pass: each reached 386 instruction as typed 8086 operations,
// given the flags live after it and, for a return, where it may go back to;
// then the peephole pass, and the GNU as text.
#ifndef DATELINE_TRANSLATE86_EMIT_H
#define DATELINE_TRANSLATE86_EMIT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "facts.h"
#include "insn.h"
#include "ops.h"
#include "allocate.h"
#include "peephole.h"

namespace translate86 {

struct Ranges;

// The liveness figures of the forms list.
struct EmitStats {
  int setters = 0, dead = 0, tokens = 0, live_tokens = 0;
  // Reads of a word not live before, whose value the ranges give: made
  // immediates, or the value stored ahead of the translation (keep_known).
  int taken_known = 0, stored_known = 0;
  int unread = 0;  // instructions left out: nothing reads what they write
};

// What the emitter is told of an instruction besides the instruction: what
// liveness finds after it, where a return may go back to, the ranges (and
// its index there), and what follows it.
struct InsnContext {
  unsigned live_in = 0;    // the flags live before it
  unsigned live_out = 0;   // the flags live after it
  unsigned words_in = 0;   // the register words live before it (word_bit)
  unsigned words_out = 0;  // the register words live after it (word_bit)
  const Ranges* ranges = nullptr;
  size_t index = 0;          // its index in the ranges (and the code)
  bool last = false;         // it is the 386 part's last instruction
  bool target_next = false;  // the next one is jumped to: it starts a translation of its own
  // A push of a run of the callee-saved pushes (pushes_runs below):
  // the run's length at its last push, which pushes them all through the
  // run-time; -1 at the others, whose translations are empty; else 0.
  int pushes = 0;
};

// Instruction k's context as flow `fl` gives it, with the ranges `r` (the
// program's, or a fast copy's); target_next: the next one is jumped to.
// (A return's sites and the last instruction are the caller's to add.)
struct Flow;
InsnContext context_at(const Flow& fl, const Ranges& r, size_t k, bool target_next);

class Emitter {
 public:
  explicit Emitter(const Symbols& s);
  ~Emitter();

  // Appends the translation of `in`, in its context.  Returns false when
  // the translation is empty (it then starts where the next one does).
  bool translate(const Insn& in, const InsnContext& context);
  // Appends the label of the instruction at `addr`; joins: a jump may reach
  // it; point: it is a lockstep point, `words` the register words live there.
  void mark(uint32_t addr, bool joins, bool point, unsigned words);
  // A loop's fast copy (loops.h): the check on entry, appended to the
  // translation of the instruction before `head`; then begin_fast, the
  // copy's instructions (marked and translated as any, with the copy's
  // ranges), and end_fast, with `next` the address after the loop's last
  // instruction and `falls` whether that one goes on to it.  end_fast
  // returns the register word (word_bit's numbering) that lives in BX
  // through the copy, or -1.
  void guard(unsigned regs, uint32_t head);
  void begin_fast(unsigned regs, uint32_t from, uint32_t to);
  int end_fast(uint32_t next, bool falls);
  // How many operations there are so far (for text's ranges).
  size_t size() const;
  // Ends the code: runs the peephole pass over it, places the stop paths
  // (inside the part that the build disassembles as 8086 code), then
  // t_code_end.
  void finish();
  // The GNU as text of the whole code, once finished.
  std::string output() const;
  // The GNU as text of operations [from, to) of the translations (the stop
  // paths apart), those the peephole pass took out left out.
  std::string text(size_t from, size_t to) const;
  const EmitStats& stats() const;
  const PeepholeStats& peephole_stats() const;
  const AllocationStats& allocation_stats() const;
  // Once finished, which word each of AX, CX, DX and BX holds in place of
  // its slot at the point of the instruction at `addr` (points.h's `held`).
  unsigned held_at(uint32_t addr) const;
  // Once finished, where what stood at operation i (as size() counted)
  // starts now: the promotion puts loads and stores among them.
  size_t moved(size_t i) const;
  // The run-time's routines the translation calls, bit r for Routine r.
  unsigned routines_used() const;

  // The label of the translation of the instruction at `addr`.
  static std::string label(uint32_t addr);
  // The label of its translation in a fast copy.
  static std::string fast_label(uint32_t addr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace translate86

#endif
