// SPDX-License-Identifier: MIT
// The loops given a fast copy (loops.h).
#include "loops.h"

#include <algorithm>

#include "emit.h"
#include "kinds.h"

namespace translate86 {

// `step` is written only when the answer is true, and may be null when the caller wants the answer
// alone.
bool is_step(const Insn& in, Reg r, int* step) {
  if (in.size != 4) return false;
  int s = 0;
  if (in.kind == Kind::IncDec) {
    if (first_reg(in) != r) return false;
    s = in.dec ? -1 : 1;
  } else if (in.kind == Kind::Alu && in.has_imm && (in.alu == Alu::Add || in.alu == Alu::Sub) && in.imm <= 0xFFFF) {
    // With the immediate held to 16 bits, a register at most FFFFh can carry only once into its
    // high word: FFFFh + FFFFh = 1FFFEh.
    if (first_reg(in) != r) return false;
    s = in.alu == Alu::Add ? 1 : -1;
  } else {
    return false;
  }
  if (step) *step = s;
  return true;
}

namespace {

// The registers whose high words the fast copy of head..tail may take to
// be 0 (loops.h), as a mask by Reg.
unsigned loop_registers(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg, size_t head, size_t tail) {
  unsigned regs = 0;
  for (Reg r : kRegs) {
    const unsigned hi = word_bit(r, 1);
    // A high word that is dead at the head has no value from before the loop worth checking on
    // entry.
    if (r == ESP || !(fl.words_in[head] & hi)) continue;
    bool read = false, kept = true;
    for (size_t k = head; k <= tail && kept; ++k) {
      const WordEffect we = word_effect(code[k]);
      read = read || (we.uses & hi);
      // A write is harmless if it is a step, whose carry can be checked because no flag is live
      // after it, or if the ranges prove its result has a high word of 0. One other write rules
      // the register out.
      if (we.defs & hi) kept = (is_step(code[k], r) && fl.live_out[k] == 0) || rg.high_zero_after(k, r);
    }
    // Without a read of the high word in the loop, knowing it to be 0 would save nothing.
    if (read && kept) regs |= 1u << num(r);
  }
  return regs;
}

}  // namespace

std::vector<FastLoop> find_fast_loops(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg) {
  const size_t n = code.size();
  std::vector<FastLoop> found;
  for (size_t tail = 0; tail < n; ++tail) {
    const Insn& back = code[tail];
    // The jump must go backwards, and an instruction must follow it.
    if (!fl.reached[tail] || !jumps(back) || back.target >= back.addr || tail + 1 >= n) continue;
    size_t head = tail;
    while (head > 0 && code[head].addr > back.target) --head;
    // The walk stops at the first address not above the target; if it is not equal, the target is
    // no instruction's start. Head 0 has no instruction before it to carry the entry check.
    if (code[head].addr != back.target || head == 0 || tail - head + 1 > kFastLoopMax) continue;
    const Insn& pred = code[head - 1];
    // The entry check sits between pred and the head, so pred must be able to fall through, and no
    // flag may be live across it.
    if (!fl.reached[head - 1] || ends_flow(pred) || calls(pred) || fl.live_in[head] != 0) continue;
    bool ok = true;
    for (size_t k = head; k <= tail && ok; ++k)
      ok = fl.reached[k] && !calls(code[k]) && !returns(code[k]) && code[k].kind != Kind::Int;
    // No way in but the head's fall-through: every jump into the loop is
    // one of its own.
    for (size_t j = 0; j < n && ok; ++j)
      if (fl.reached[j] && jumps(code[j]) && code[j].target >= code[head].addr && code[j].target <= back.addr)
        ok = j >= head && j <= tail;
    if (!ok) continue;
    const unsigned regs = loop_registers(code, fl, rg, head, tail);
    if (regs) found.push_back({head, tail, regs});
  }
  // The innermost first; a loop that shares an instruction (or the one
  // before its head) with one already taken is left as it is.
  std::stable_sort(found.begin(), found.end(),
                   [](const FastLoop& a, const FastLoop& b) { return a.tail - a.head < b.tail - b.head; });
  std::vector<FastLoop> taken;
  for (const FastLoop& l : found) {
    bool apart = true;
    // The 1 keeps the instruction before a head free for its check: after a loop at 5 to 8, one
    // with head 9 is refused, and one with head 10 is accepted.
    for (const FastLoop& t : taken) apart = apart && (l.tail + 1 < t.head || t.tail + 1 < l.head);
    if (apart) taken.push_back(l);
  }
  std::sort(taken.begin(), taken.end(), [](const FastLoop& a, const FastLoop& b) { return a.head < b.head; });
  return taken;
}

Ranges fast_ranges(const Ranges& ranges, const FastLoop& loop) {
  Ranges fast = ranges;
  for (size_t k = loop.head; k <= loop.tail; ++k)
    for (Reg r : kRegs) {
      if (!(loop.regs >> num(r) & 1)) continue;
      // Only unproven facts are replaced, so a tighter bound from the ranges survives.
      if (!ranges.high_zero(k, r)) fast.before[k][r] = Value::zext();
      if (!ranges.high_zero_after(k, r)) fast.after[k][r] = Value::zext();
    }
  return fast;
}

std::vector<FastLoop> choose_fast_loops(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                                        const Symbols& s) {
  std::vector<FastLoop> loops;
  for (const FastLoop& loop : find_fast_loops(code, fl, rg)) {
    Emitter trial(s);
    const Ranges fr = fast_ranges(rg, loop);
    size_t ops[2];
    for (int fast = 0; fast < 2; ++fast) {
      // Taken before begin_fast, so whatever that appends counts against the fast copy.
      const size_t from = trial.size();
      if (fast) trial.begin_fast(loop.regs, code[loop.head].addr, code[loop.tail].addr);
      for (size_t k = loop.head; k <= loop.tail; ++k) {
        trial.mark(code[k].addr, true, true, fl.words_in[k]);
        trial.translate(code[k], context_at(fl, fast ? fr : rg, k, true));
      }
      ops[fast] = trial.size() - from;
    }
    // If the ordinary translation takes 30 operations, a copy of 26 is kept and one of 27 is not.
    if (ops[1] + kFastLoopGain <= ops[0]) loops.push_back(loop);
  }
  return loops;
}

}  // namespace translate86
