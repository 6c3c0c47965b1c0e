// SPDX-License-Identifier: MIT
// The paths through the finished 8086 code, as the passes after the
// peephole walk them: where each operation's control goes, and a forward
// walk to a fixed point over them.
#ifndef DATELINE_TRANSLATE86_PATHS_H
#define DATELINE_TRANSLATE86_PATHS_H

#include <cstddef>
#include <string>
#include <vector>

#include "facts.h"
#include "ops.h"

namespace translate86 {

// The register words that live in SP, SI and DI, never in their slots.
constexpr unsigned kHomeWords = word_bit(ESP, 0) | word_bit(ESI, 0) | word_bit(EDI, 0);

// Where control goes from each operation of a code.  Only the code's own
// jumps reach its labels (the run-time enters at the first, a call at a
// function's); a dead operation falls through.
struct Paths {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // The 386 register words (word_bit) a place outside the code may read:
  // all of them, for a caller after a return or a function called; none
  // for a stop path, which ends the run (t_fault and t_refuse read only
  // the bytes after their call).
  enum class Out : uint8_t { None, Stop, Routine, Elsewhere };
  std::vector<size_t> target;  // the index of the label a jump reaches in the code, or kNone
  std::vector<Out> out;        // where a jump, call or return goes outside the code
  std::vector<bool> falls;     // whether control may go on to the next operation
  std::vector<std::vector<size_t>> from;  // for a label, the jumps to it
  size_t first = kNone;        // the first label, where the run-time enters
  // For a call of a function of the code: the label of its entry, and the
  // next label after the call, its return site; else kNone.
  std::vector<size_t> callee, site;
  // The label of the 386 instruction whose translation each operation is
  // part of (its translation's or its fast copy's), or kNone.
  std::vector<size_t> owner;
};
Paths paths_of(const std::vector<Op86>& code);

// The routine a call or jump of `o` goes to, where its target is one.
bool routine_of(const Op86& o, Routine& r);

// The 386 register words (word_bit) that the place outside the code where
// operation i goes may read, by the 386 code's liveness over the whole
// program (flow.h), which each label of an instruction carries (`words`):
// a function called reads those live at its entry; a return, those live
// at its instruction, which are what some return site reads (flow.h); a
// stop path none; the end of the run (an int) what it reads, which it
// carries; anything else every word.  (kHomeWords apart.)
unsigned words_read_outside(const std::vector<Op86>& code, const Paths& p, size_t i);

// Walks `code` forward to a fixed point and returns the state before each
// operation (a label's after the paths into it are met).  `step(i, s)`
// applies operation i to s; a label that a jump reaches takes what the
// fall-through and each jump reached so far carry (State::meet), and one
// that no path reaches (the first, a function's entry) takes `entry(i)`.
// Assumes that meet and step are monotone over a finite state, so that what
// each jump carries changes a bounded number of times; fails (Failure) past
// `bound` rounds.
template <class State, class Entry, class Step>
std::vector<State> walk_forward(const std::vector<Op86>& code, const Paths& p, Entry entry, Step step,
                                size_t bound) {
  const size_t n = code.size();
  std::vector<State> before(n, entry(0)), carried(n, entry(0));
  std::vector<bool> reached(n, false);
  for (size_t round = 0;; ++round) {
    if (round > bound) throw Failure("walk: no fixed point after " + std::to_string(bound) + " rounds");
    bool changed = false, falls = false;
    State s = entry(0);
    for (size_t i = 0; i < n; ++i) {
      if (code[i].op == Op::Label && !code[i].dead && code[i].joins) {
        State m;
        bool any = false;
        if (falls) m = s, any = true;
        for (size_t j : p.from[i]) {
          if (!reached[j]) continue;
          if (any) m.meet(carried[j]);
          else m = carried[j];
          any = true;
        }
        s = i == p.first || !any ? entry(i) : m;
      } else if (!falls && i > 0) {
        s = entry(i);  // nothing falls here and no jump reaches it
      }
      before[i] = s;
      step(i, s);
      if (p.target[i] != Paths::kNone) {
        if (!reached[i] || !(carried[i] == s)) changed = true;
        carried[i] = s;
        reached[i] = true;
      }
      falls = p.falls[i];
    }
    if (!changed) return before;
  }
}

}  // namespace translate86

#endif
