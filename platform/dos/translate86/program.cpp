// SPDX-License-Identifier: MIT
// The emission pass over the whole program, and the points map's records.
#include "program.h"

#include "kinds.h"
#include "points.h"
#include "refine.h"

namespace translate86 {

std::string point_text(const Point& p) {
  // The fields in DATELINE_POINT_FIELDS' order.
  static_assert(sizeof DATELINE_POINT_FIELDS == sizeof "addr386 at flags_live words_live held memory");
  return "    .word " + hex(p.addr386) + ", " + p.at + ", " + hex(p.flags_live) + ", " + hex(p.words_live) + ", " +
         hex(p.held) + ", " + hex(p.memory) + "\n";
}


// The emission pass over the reached instructions, in address order, each
// loop's fast copy placed after the translation's next end of flow: the
// translation's text and points map; `dumped`, the instructions in
// [dump_from, dump_to]; in_bx_of, each loop's head -> the word its copy
// keeps in BX, or -1.
std::string emit_program(Emitter& t, const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                         const std::vector<FastLoop>& loops, uint32_t dump_from, uint32_t dump_to,
                         std::vector<Dumped>& dumped, std::map<size_t, int>& in_bx_of) {
  const size_t n = code.size();
  std::vector<Point> points;
  auto context = [&](size_t k, const Ranges& r, bool target_next) { return context_at(fl, r, k, target_next); };
  auto memory = [&](size_t k) { return declaration(code[k].kind).memory(code[k]); };
  // A point of the lockstep map: instruction k's translation at `label`,
  // with `held` the words AX to DX hold in place of their slots, and what
  // memory k and the instructions that share its point may touch (`mem`).
  auto point = [&](size_t k, const std::string& label, uint32_t held, unsigned mem) {
    points.push_back({code[k].addr, label, fl.live_in[k], fl.words_in[k], held, mem});
  };
  // A loop's fast copy: its instructions again, after the translation's
  // next end of flow, where nothing falls into it.
  std::vector<const FastLoop*> pending;
  auto fast_copy = [&](const FastLoop& loop) {
    const Ranges fr = fast_ranges(rg, loop);
    t.begin_fast(loop.regs, code[loop.head].addr, code[loop.tail].addr);
    bool empty = false;
    std::vector<std::pair<size_t, unsigned>> marked;  // the copy's points, and what memory each may touch
    for (size_t k = loop.head; k <= loop.tail; ++k) {
      const Insn& in = code[k];
      t.mark(in.addr, k == loop.head || fl.targets.count(in.addr) > 0, !empty, fl.words_in[k]);
      if (!empty) marked.push_back({k, memory(k)});
      else marked.back().second |= memory(k);
      const size_t before = t.size();
      empty = !t.translate(in, context(k, fr, k < loop.tail && fl.targets.count(code[k + 1].addr)));
      if (in.addr >= dump_from && in.addr <= dump_to) dumped.push_back({k, before, t.size(), loop.regs});
    }
    if (empty) throw Failure("at " + hex(code[loop.tail].addr) + ", emit: a fast copy's last translation is empty");
    const int in_bx = t.end_fast(code[loop.tail + 1].addr, !ends_flow(code[loop.tail]));
    in_bx_of[loop.head] = in_bx;
    for (const auto& [k, mem] : marked)
      point(k, Emitter::fast_label(code[k].addr), in_bx < 0 ? 0u : static_cast<uint32_t>(in_bx + 1) << 12, mem);
  };
  const std::vector<int> runs = pushes_runs(code, fl, rg, loops);
  size_t next_loop = 0;  // the first of `loops` whose head is not yet passed
  bool shared = false;  // the last translation was empty: this one starts at the same place
  size_t ordinary = 0;  // the last point of the translation outside the fast copies
  for (size_t k = 0; k < n; ++k) {
    const Insn& in = code[k];
    if (!fl.reached[k]) continue;
    // A point of the lockstep map where a translation starts at a place of
    // its own; an instruction after an empty one is none (it is never a
    // target, so control only reaches the place as the empty one's).
    t.mark(in.addr, k == 0 || fl.targets.count(in.addr) > 0, !shared, fl.words_in[k]);
    if (!shared) {
      point(k, Emitter::label(in.addr), 0, memory(k));
      ordinary = points.size() - 1;
    } else {
      points.at(ordinary).memory |= memory(k);
    }
    InsnContext at = context(k, rg, k + 1 < n && fl.targets.count(code[k + 1].addr));
    at.pushes = runs[k];
    at.last = k + 1 == n;
    const size_t before = t.size();
    shared = !t.translate(in, at);
    if (in.addr >= dump_from && in.addr <= dump_to) dumped.push_back({k, before, t.size(), 0});
    if (next_loop < loops.size() && loops[next_loop].head == k + 1) {
      t.guard(loops[next_loop].regs, code[k + 1].addr);
      shared = false;
      pending.push_back(&loops[next_loop++]);
    }
    if (ends_flow(in) || k + 1 == n) {
      for (const FastLoop* loop : pending)
        if (loop->tail <= k) fast_copy(*loop);
      std::erase_if(pending, [k](const FastLoop* loop) { return loop->tail <= k; });
    }
  }
  if (!pending.empty()) throw Failure("emit: a fast copy found no place");
  t.finish();
  for (Dumped& d : dumped) d.from = t.moved(d.from), d.to = t.moved(d.to);
  for (Point& p : points)
    if (p.at == Emitter::label(p.addr386)) p.held = t.held_at(p.addr386);
  std::string text = t.output() + "    .section .tpoints, \"a\"\n";
  for (const Point& p : points) text += point_text(p);
  return text;
}

}  // namespace translate86
