// SPDX-License-Identifier: MIT
// The runs of callee-saved pushes, and liveness refined by the ranges.
#include "refine.h"

namespace translate86 {

std::vector<int> pushes_runs(const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                             const std::vector<FastLoop>& loops) {
  static const Reg order[4] = {EBP, EDI, ESI, EBX};
  // The bytes of t_push_ebp to t_push_ebx's end (runtime86.S), which go
  // into the file with the first run; the bytes of each run's pushes made
  // inline, by its first register (6 for EBP's and EBX's, whose words both
  // lie in the state, 4 for EDI's and ESI's), which a run saves less its
  // call's 3.
  constexpr int kPushRoutineBytes = 32;
  static const int inline_bytes[4] = {20, 14, 10, 6};
  int saved = 0;
  std::vector<int> runs(code.size(), 0);
  const auto fits = [&](size_t k, bool first) {
    const Insn& in = code[k];
    if (in.kind != Kind::Push || in.size != 4 || !fl.reached[k] || fl.live_out[k] != 0 || rg.ebp_guard.count(k)) return false;
    if (first) return true;
    if (fl.targets.count(in.addr)) return false;
    for (const FastLoop& loop : loops)
      if (loop.head == k) return false;
    return true;
  };
  for (size_t k = 0; k < code.size(); ++k) {
    if (!fits(k, true)) continue;
    int from = 0;
    while (from < 4 && order[from] != code[k].r_rm()) ++from;
    if (from == 4) continue;
    const size_t n = static_cast<size_t>(4 - from);
    bool whole = k + n <= code.size();
    for (size_t i = 1; whole && i < n; ++i) whole = fits(k + i, false) && code[k + i].r_rm() == order[static_cast<size_t>(from) + i];
    if (!whole) continue;
    for (size_t i = 0; i + 1 < n; ++i) runs[k + i] = -1;
    runs[k + n - 1] = static_cast<int>(n);
    saved += inline_bytes[from] - 3;
    k += n - 1;
  }
  // The routines cost their own bytes once: none is used unless the runs
  // save more than that.
  if (saved <= kPushRoutineBytes) runs.assign(code.size(), 0);
  return runs;
}

void refine_liveness(const std::vector<Insn>& code, Flow& fl, const Ranges& rg) {
  std::vector<unsigned> known = known_words(rg);
  const std::vector<int> runs = pushes_runs(code, fl, rg, {});
  for (size_t k = 0; k < code.size(); ++k)
    if (runs[k] != 0 || code[k].terminates) known[k] = 0;
  refine_word_liveness(code, fl, known);
}

bool terminations_from_ranges(std::vector<Insn>& code, const std::set<uint32_t>& targets, const Ranges& rg,
                              bool whole_end) {
  bool more = false;
  for (size_t k = 0; k < code.size(); ++k) {
    Insn& in = code[k];
    if (in.kind != Kind::Int || in.terminates) continue;
    int ah = known_ah(rg.before[k][EAX]);
    if (k > 0 && !targets.count(in.addr)) {
      const Insn& last = code[k - 1];
      const auto before = rg.interval(k - 1, EAX);
      if (ors_into_ah(last) && before && before->lo >= 0 && before->hi <= 0xFF)
        ah = static_cast<int>(last.imm & 0xFF);  // (AH was 0)
    }
    if (ah == DOS_TERMINATE) in.terminates = more = true, in.whole_end = whole_end;
  }
  return more;
}

}  // namespace translate86
