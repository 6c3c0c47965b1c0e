// SPDX-License-Identifier: MIT
// Control flow and flag liveness.
#include "flow.h"

#include <map>
#include <string>

#include "platform/dos/state86.h"

namespace translate86 {

std::vector<uint32_t> Flow::returns(size_t k) const {
  std::vector<uint32_t> out;
  for (size_t entry : owners[k]) {
    auto it = sites.find(entry);
    if (it != sites.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

namespace {

// Successors, leaders, entries and targets.
void edges(const std::vector<Insn>& code, Flow& fl) {
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < code.size(); ++i) at[code[i].addr] = i;
  auto find = [&](const Insn& from) {
    auto it = at.find(from.target);
    if (it == at.end())
      throw Failure(hex(from.addr) + ": " + from.name + ": target " + hex(from.target) +
                    " is not an instruction of the 386 part");
    return it->second;
  };
  const size_t n = code.size();
  fl.succ.assign(n, {});
  fl.entries = {0};
  std::set<size_t> leaders = {0};
  for (size_t i = 0; i < n; ++i) {
    const Insn& in = code[i];
    if (in.jumps()) {
      fl.succ[i].push_back(find(in));
      leaders.insert(find(in));
    }
    if (in.kind == Kind::Call) {
      fl.entries.insert(find(in));
      leaders.insert(find(in));
    }
    if (in.jumps() || in.kind == Kind::Call) fl.targets.insert(in.target);
    if (in.kind == Kind::Call) fl.targets.insert(in.addr + in.len);
    // A block ends at each transfer; a call's return site starts one.
    if ((in.jumps() || in.ends_flow() || in.kind == Kind::Call) && i + 1 < n) leaders.insert(i + 1);
    if (!in.ends_flow() && i + 1 < n) fl.succ[i].push_back(i + 1);
  }
  fl.leaders.assign(leaders.begin(), leaders.end());
}

// The functions each instruction belongs to (those whose entry reaches it),
// what the start reaches through its calls, and each function's return
// sites.  Calls are all direct, so nothing else can run.
void functions(const std::vector<Insn>& code, Flow& fl) {
  const size_t n = code.size();
  fl.owners.assign(n, {});
  for (size_t entry : fl.entries) {
    std::vector<size_t> work = {entry};
    while (!work.empty()) {
      size_t i = work.back();
      work.pop_back();
      if (!fl.owners[i].insert(entry).second) continue;
      for (size_t j : fl.succ[i]) work.push_back(j);
    }
  }
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < n; ++i) at[code[i].addr] = i;
  std::set<size_t> called = {0};
  for (std::vector<size_t> work = {0}; !work.empty();) {
    size_t entry = work.back();
    work.pop_back();
    for (size_t i = 0; i < n; ++i)
      if (code[i].kind == Kind::Call && fl.owners[i].count(entry) && called.insert(at[code[i].target]).second)
        work.push_back(at[code[i].target]);
  }
  fl.reached.assign(n, false);
  for (size_t i = 0; i < n; ++i)
    for (size_t entry : fl.owners[i]) fl.reached[i] = fl.reached[i] || called.count(entry) != 0;
  for (size_t i = 0; i < n; ++i)
    if (code[i].kind == Kind::Call && fl.reached[i]) {
      if (i + 1 >= n) throw Failure(hex(code[i].addr) + ": a call as the last instruction");
      fl.sites[at[code[i].target]].push_back(code[i].addr + code[i].len);
    }
}

// The flags live around each instruction, to a fixed point.  Each round
// that changes anything adds a flag to some instruction's set and none
// takes one away, so there are at most (flags + 1) * n + 1 rounds; more is
// a fault of this pass.  Flags are dead at a call and at a return: the
// compiler passes none across either.
void flag_liveness(const std::vector<Insn>& code, Flow& fl) {
  const size_t n = code.size();
  fl.live_in.assign(n, 0);
  fl.live_out.assign(n, 0);
  const size_t round_bound = (__builtin_popcount(kAll) + 1) * n + 1;
  size_t rounds = 0;
  for (bool changed = true; changed;) {
    if (++rounds > round_bound)
      throw Failure("flag liveness: no fixed point after " + std::to_string(round_bound) + " rounds");
    changed = false;
    for (size_t k = n; k-- > 0;) {
      unsigned out = 0;
      for (size_t j : fl.succ[k]) out |= fl.live_in[j];
      FlagEffect fe = effect(code[k]);
      unsigned in = fe.reads | (out & ~fe.defs & ~fe.undefs);
      if (out != fl.live_out[k] || in != fl.live_in[k]) changed = true;
      fl.live_out[k] = out;
      fl.live_in[k] = in;
    }
  }
}

}  // namespace

// Marks each int 21h that ends the run: one right after a `mov $4Ch, %ah`
// that control can only fall from (the int is no target), so that AH is
// known.  What follows it is then no part of its function.
void terminations(std::vector<Insn>& code) {
  std::set<uint32_t> targets;
  for (const Insn& in : code)
    if (in.jumps() || in.kind == Kind::Call) targets.insert(in.target);
  for (size_t i = 1; i < code.size(); ++i) {
    const Insn& mov = code[i - 1];
    const bool sets_ah = mov.kind == Kind::MovImm && !mov.modrm && mov.size == 1 && mov.rm == 4 &&  // B4h: AH
                         (mov.imm & 0xFF) == DOS_TERMINATE;
    if (code[i].kind == Kind::Int && sets_ah && !targets.count(code[i].addr)) code[i].terminates = true;
  }
}

Flow analyse(std::vector<Insn>& code, bool start_flags) {
  if (code.empty()) throw Failure("flow: no instructions");
  terminations(code);
  Flow fl;
  edges(code, fl);
  functions(code, fl);
  flag_liveness(code, fl);
  for (size_t k = 0; k < code.size(); ++k)
    if (fl.live_out[k] & effect(code[k]).undefs)
      throw Failure(hex(code[k].addr) + ": " + code[k].name + ": a later instruction reads a flag it leaves undefined");
  for (size_t entry : fl.entries)
    if (fl.live_in[entry] && !(entry == 0 && start_flags && !fl.sites.count(0)))
      throw Failure(hex(code[entry].addr) + ": a function that reads flags it was not given");
  return fl;
}

}  // namespace translate86
