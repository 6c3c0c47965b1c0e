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
    if (after_jump && o.op == Op::Label) gaps.push_back(i);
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

}  // namespace translate86::lower
