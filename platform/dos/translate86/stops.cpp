// SPDX-License-Identifier: MIT
// The layout of the stop paths: each placed where no control falls into it,
// near the jumps to it.
#include "lower.h"

namespace translate86::lower {

// final_ = code_ with each stop path placed after an unconditional jump
// or a call that leaves (and its data), or at the end, where no control
// falls into it: at the nearest such
// place after the jumps to it, or before them where that is nearer, so
// that those jumps are short (a conditional jump more than 127 bytes
// away becomes 5 bytes).  Distances are size86's.
void Translator::place_stops() {
  const size_t n = code_.size();
  std::vector<int> at(n + 1, 0);  // the byte offset of each operation
  for (size_t i = 0; i < n; ++i) at[i + 1] = at[i] + size86(code_[i]);
  std::vector<size_t> gaps;  // where a path may go: before code_[i]
  std::map<Label, std::pair<size_t, size_t>> refs;  // a label's first and last jump
  bool after_jump = false;
  for (size_t i = 0; i < n; ++i) {
    const Op86& o = code_[i];
    if (o.dead) continue;
    if (after_jump && o.op == Op::Label) {
      gaps.push_back(i);  // ahead of the first label: a later one may be jumped to, and fall into the next
      after_jump = false;
    }
    if (o.op != Op::Label && o.op != Op::Data) after_jump = o.op == Op::Jmp || o.leaves;
    if ((o.op == Op::Jcc || o.op == Op::Jmp) && o.dst.target.kind == Label::Stop) {
      auto it = refs.emplace(o.dst.target, std::make_pair(i, i)).first;
      it->second.second = i;
    }
  }
  gaps.push_back(n);
  std::map<size_t, std::vector<size_t>> placed;  // gap -> the paths there, in order
  std::map<size_t, int> bytes;                   // gap -> their bytes
  for (size_t p = 0; p < stops_.size(); ++p) {
    const auto ref = refs.find(stops_[p][0].dst.target);
    size_t gap = n;
    if (ref != refs.end()) {
      const auto [first, last] = ref->second;
      const auto next = std::upper_bound(gaps.begin(), gaps.end(), last);
      gap = *next;
      const int ahead = at[gap] + bytes[gap] - (at[first] + 2);
      if (ahead > 127 && next != gaps.begin() && *(next - 1) <= first) {
        const size_t before = *(next - 1);
        const int back = at[last] + 2 - (at[before] + bytes[before]);
        if (back < ahead) gap = before;
      }
    }
    placed[gap].push_back(p);
    for (const Op86& o : stops_[p]) bytes[gap] += size86(o);
  }
  final_.clear();
  for (size_t i = 0; i <= n; ++i) {
    auto it = placed.find(i);
    if (it != placed.end())
      for (size_t p : it->second) final_.insert(final_.end(), stops_[p].begin(), stops_[p].end());
    if (i < n) final_.push_back(code_[i]);
  }
}

// Each conditional jump that size86's layout puts more than a byte's
// displacement from its target (the assembler would write it as the
// inverse jump over a near one, 5 bytes) goes instead to a `jmp` to the
// same target within reach, with a label put before it; else it is written
// out as the assembler would, and that `jmp` may serve the next.  A `jmp`
// at a lockstep point's start is never borrowed (the run would reach the
// point from elsewhere).  The layout takes every conditional jump as short
// and every `jmp` as near, so the bounds leave room either way: a jump is
// written out only where it is far beyond doubt (one the assembler would
// keep short would grow by 3 bytes and an instruction), and borrows only
// a `jmp` well within reach.  Runs after the check of the flags, on final_.
void Translator::share_far_jumps() {
  constexpr int kFar = 112, kSurelyFar = 160, kNear = 96;  // bytes
  uint32_t hops = 0;
  const auto starts_point = [&](size_t k) {
    for (size_t m = k; m-- > 0 && (final_[m].op == Op::Label || final_[m].dead);)
      if (final_[m].op == Op::Label && !final_[m].dead && final_[m].point) return true;
    return false;
  };
  std::vector<int> at;             // each operation's offset, by size86
  std::map<Label, size_t> place;   // each label's operation
  const auto lay_out = [&] {
    at.assign(final_.size() + 1, 0);
    place.clear();
    for (size_t k = 0; k < final_.size(); ++k) {
      at[k + 1] = at[k] + size86(final_[k]);
      if (final_[k].op == Op::Label && !final_[k].dead) place.emplace(final_[k].dst.target, k);
    }
  };
  lay_out();
  for (size_t i = 0; i < final_.size(); ++i) {
    if (final_[i].dead || final_[i].op != Op::Jcc || final_[i].dst.kind != Loc::Target) continue;
    const Label to = final_[i].dst.target;
    const auto t = place.find(to);
    const int from = at[i] + 2;
    if (t == place.end() || std::abs(at[t->second] - from) <= kFar) continue;
    size_t hop = final_.size();
    for (size_t k = 0; k < final_.size(); ++k) {
      const Op86& o = final_[k];
      if (o.dead || o.op != Op::Jmp || o.dst.kind != Loc::Target || !(o.dst.target == to) || starts_point(k)) continue;
      if (std::abs(at[k] - from) <= kNear && (hop == final_.size() || std::abs(at[k] - from) < std::abs(at[hop] - from)))
        hop = k;
    }
    if (hop == final_.size() && std::abs(at[t->second] - from) <= kSurelyFar) continue;
    const Label h = Label::of(Label::Hop, 0, ++hops);
    if (hop < final_.size()) {
      final_[i].dst = to86(h);
      final_.insert(final_.begin() + static_cast<std::ptrdiff_t>(hop), labelop(h, true));
      if (hop < i) ++i;
    } else {
      const Op86 over = jump(Op::Jcc, h, inverse(final_[i].cc)), far = jump(Op::Jmp, to);
      final_[i] = over;
      final_.insert(final_.begin() + static_cast<std::ptrdiff_t>(i) + 1, {far, labelop(h, true)});
      i += 2;
    }
    lay_out();
  }
}

}  // namespace translate86::lower
