// SPDX-License-Identifier: MIT
// Register ranges: a forward pass over each function, then the stack's
// intervals from the call graph.
#include "ranges.h"

#include "flow.h"
#include "kinds.h"
#include "steps.h"

#include <algorithm>
#include <string>

namespace translate86 {
namespace {

// register), else nothing.
Value join(const Value& a, const Value& b, const Thresholds& t) {
  if (a == b) return a;
  if (!high_zero_value(a) || !high_zero_value(b)) return {};
  const uint32_t max = std::max(upper(a), upper(b));
  const auto above = std::lower_bound(t.begin(), t.end(), max);
  return Value::zext(above != t.end() ? std::min(*above, mask_of(max)) : mask_of(max));
}

// The thresholds of `code`: the immediates of its 32-bit compares of a
// register, and each less 1.
Thresholds thresholds_of(const std::vector<Insn>& code) {
  Thresholds t;
  for (const Insn& in : code)
    if (in.kind == Kind::Alu && in.alu == Alu::Cmp && in.has_imm && in.size == 4 && in.imm <= 0xFFFF && in.imm > 0) {
      t.push_back(in.imm);
      t.push_back(in.imm - 1);
    }
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

// The register a 32-bit compare or sub of an immediate works on (cmp $c,
// r; sub $c, r), or -1.
Reg immediate_target(const Insn& in, Alu alu) {
  if (in.kind != Kind::Alu || in.alu != alu || !in.has_imm || in.size != 4 || in.imm > 0xFFFF) return kNoReg;
  return first_reg(in);
}

// What a conditional jump's edge tells of a register: s, the state on that
// edge, narrowed where `flagger`, the instruction just before the jump
// (which no other path reaches), set the flags that `cond` (the condition
// holding on the edge: the jump's, or its inverse on the fall-through)
// reads.  pre: the state before `flagger`.  A cmp $c, r: r equal to c, r
// below c, at most c, or, bounded by c, not c; a sub $c, r with no borrow:
// r, which was at least c, now at most its bound less c.
void narrow(RegValues& s, const Insn& flagger, const RegValues& pre, Cond cond) {
  if (const Reg r = immediate_target(flagger, Alu::Cmp); r != kNoReg) {
    Value& v = s[r];
    const uint32_t c = flagger.imm;
    if (cond == Cond::E) {  // (on an edge that cannot be taken, as true as anything)
      v = Value::constant(c);
      return;
    }
    if (v.kind == Value::Const || v.kind == Value::Stack) return;
    const uint32_t max = high_zero_value(v) ? upper(v) : 0xFFFFFFFFu;
    if (cond == Cond::NE && high_zero_value(v) && max == c && c > 0) v = Value::zext(c - 1);
    else if (cond == Cond::B && c > 0) v = Value::zext(std::min(max, c - 1));
    else if (cond == Cond::BE) v = Value::zext(std::min(max, c));
    return;
  }
  if (const Reg r = immediate_target(flagger, Alu::Sub); r != kNoReg && cond == Cond::AE) {
    const Value& old = pre[r];
    if (old.kind == Value::Zext && upper(old) >= flagger.imm) s[r] = Value::zext(upper(old) - flagger.imm);
  }
}


// The forward pass over the function at `entry`, whose registers there are
// `init` (ESP apart: the entry's own offset 0): the state before each
// instruction it reaches (nullopt: not reached).  The values only lose
// precision at merges (exact, then a bound that widens 17 + |thresholds|
// times at most, then nothing), so the rounds are bounded.  A conditional
// jump's edges narrow what its compare tells (narrow).
std::vector<std::optional<RegValues>> analyse_function(size_t entry, const Flow& fl, const StepContext& cx, RegValues init) {
  const size_t n = cx.code.size();
  std::vector<std::optional<RegValues>> before(n);
  init[ESP] = Value::stack(0);
  before[entry] = init;
  const size_t bound = ((18 + cx.thresholds.size()) * 8 + 1) * n + 1;
  size_t rounds = 0;
  for (bool changed = true; changed;) {
    if (++rounds > bound) throw Failure("ranges: no fixed point after " + std::to_string(bound) + " rounds at " + hex(cx.code[entry].addr));
    changed = false;
    for (size_t k = 0; k < n; ++k) {
      if (!before[k] || !fl.owners[k].count(entry)) continue;
      const Insn& in = cx.code[k];
      const RegValues after = step(in, *before[k], cx);
      // The compare before a conditional jump, where only it sets the flags.
      const bool narrows = branches(in) && k > 0 && before[k - 1] && !cx.fl_targets.count(in.addr) &&
                           in.target != in.addr + in.len;
      for (size_t j : fl.succ[k]) {
        // A jump's target gets the state after the instruction too: no
        // instruction that jumps writes a register.
        RegValues edge = after;
        if (narrows) narrow(edge, cx.code[k - 1], *before[k - 1], cx.code[j].addr == in.target ? in.cc : inverse(in.cc));
        if (!before[j]) {
          before[j] = edge;
          changed = true;
          continue;
        }
        RegValues merged = *before[j];
        for (size_t r = 0; r < 8; ++r) merged[r] = join(merged[r], edge[r], cx.thresholds);
        if (merged != *before[j]) {
          before[j] = merged;
          changed = true;
        }
      }
    }
  }
  return before;
}


}  // namespace

std::optional<Interval> Ranges::interval(size_t k, Reg r) const {
  if (k >= before.size()) return std::nullopt;
  return interval_of(k, before[k][r]);
}

bool Ranges::high_zero_after(size_t k, Reg r) const {
  if (k >= after.size()) return false;
  const auto i = interval_of(k, after[k][r]);
  return i && i->lo >= 0 && i->hi <= 0xFFFF;
}

std::optional<Interval> Ranges::interval_of(size_t k, const Value& v) const {
  if (v.kind == Value::Const) return Interval{v.c, v.c};
  if (v.kind == Value::Zext) return Interval{0, v.c};
  if (v.kind == Value::Stack) {
    auto it = entry_esp.find(function[k]);
    if (it == entry_esp.end()) return std::nullopt;
    const int64_t off = static_cast<int32_t>(v.c);
    return Interval{it->second.lo + off, it->second.hi + off};
  }
  return std::nullopt;
}

bool Ranges::high_zero(size_t k, Reg r) const {
  auto i = interval(k, r);
  return i && i->lo >= 0 && i->hi <= 0xFFFF;
}

std::optional<uint16_t> Ranges::word_before(size_t k, Reg r, int half) const {
  if (k >= before.size()) return std::nullopt;
  const Value& v = before[k][r];
  if (v.kind == Value::Const) return static_cast<uint16_t>(v.c >> (16 * half));
  if (half == 1 && high_zero(k, r)) return uint16_t{0};
  return std::nullopt;
}

std::vector<unsigned> known_words(const Ranges& rg) {
  std::vector<unsigned> known(rg.before.size(), 0);
  for (size_t k = 0; k < known.size(); ++k)
    for (Reg r : kRegs)
      for (int half = 0; half < 2; ++half)
        if (r != ESP && rg.word_before(k, r, half)) known[k] |= word_bit(r, half);
  return known;
}

namespace {

// find_ranges in its phases, each over the whole program:
//  1. pushed_constants: the constants a push and the pop right after it pass;
//  2. function_writes: the registers each function writes, with what it
//     calls, to a fixed point over the call graph;
//  3. solve, given each function's registers at its entry:
//     a. function_states: each function's forward pass, with the set of
//        functions known to be balanced grown from none;
//     b. instruction_states: each instruction's state, from its one function;
//     c. entry_intervals: the stack's interval at each entry, callers first;
//     d. untrust_wrapping: a balanced function whose stack is not proven
//        free of wraps is taken out, and solve starts again;
//     e. ebp_guards: the return sites that check EBP;
//  4. entry_arguments: each function's registers at its entry as every
//     reached call gives them, for solve to run again on.
class Solver {
 public:
  Solver(const std::vector<Insn>& code, const Flow& fl, std::optional<uint32_t> start_esp)
      : code_(code), fl_(fl), n_(code.size()), start_esp_(start_esp) {
    for (size_t i = 0; i < n_; ++i) at_[code[i].addr] = i;
    thresholds_ = thresholds_of(code);
    pushed_constants();
    function_writes();
  }

  // 3: the ranges, given `args`, what each function's registers are at its
  // entry (none given: nothing known).
  Ranges solve(const std::map<size_t, RegValues>& args) const {
    std::set<size_t> untrusted;
    for (size_t outer = 0;; ++outer) {
      if (outer > fl_.entries.size() + 1) throw Failure("ranges: the stack intervals did not settle");
      Ranges rg;
      const auto states = function_states(args, untrusted, rg);
      instruction_states(states, rg);
      entry_intervals(rg);
      if (untrust_wrapping(rg, untrusted)) continue;
      ebp_guards(rg);
      return rg;
    }
  }

  // 4: what every reached call gives each function's registers at its
  // entry, as rg proved them; an offset from the caller's entry becomes a
  // bound (its interval's top) where the caller's interval puts it inside
  // the segment.
  std::map<size_t, RegValues> entry_arguments(const Ranges& rg) const {
    std::map<size_t, RegValues> args;
    for (size_t k = 0; k < n_; ++k) {
      if (!calls(code_[k]) || !fl_.reached[k]) continue;
      const size_t e = at_.at(code_[k].target);
      RegValues given;
      if (rg.function[k] != SIZE_MAX)
        for (Reg r : kRegs) {
          const Value& v = rg.before[k][r];
          const auto i = rg.interval(k, r);
          given[r] =
              v.kind != Value::Stack ? v : rg.high_zero(k, r) ? Value::zext(static_cast<uint32_t>(i->hi)) : Value{};
        }
      const auto [it, first] = args.try_emplace(e, given);
      if (!first)
        for (size_t r = 0; r < 8; ++r) it->second[r] = join(it->second[r], given[r], thresholds_);
    }
    return args;
  }

 private:
  StepContext context(const std::set<size_t>& balanced) const {
    return {code_, at_, balanced, writes_, pushed_, thresholds_, fl_.targets};
  }

  // 1: a 32-bit push of a constant and the pop into a register right after
  // it (which no jump reaches): the pop's constant.
  void pushed_constants() {
    for (size_t k = 1; k < n_; ++k)
      if (code_[k].kind == Kind::Pop && code_[k].size == 4 && code_[k].r_rm() != ESP && code_[k - 1].kind == Kind::PushImm &&
          code_[k - 1].size == 4 && !fl_.targets.count(code_[k].addr))
        pushed_[k] = code_[k - 1].imm;
  }

  // 2: the registers each function writes, with those of what it calls (at
  // most one round a function).
  void function_writes() {
    for (size_t e : fl_.entries) writes_[e] = 0;
    const std::set<size_t> none;
    const StepContext probe = context(none);
    std::vector<unsigned> own(n_);
    for (size_t k = 0; k < n_; ++k) own[k] = own_writes(code_[k], probe);
    for (size_t round = 0, changed = 1; changed; ++round) {
      if (round > fl_.entries.size() + 1) throw Failure("ranges: the registers written did not settle");
      changed = 0;
      for (size_t e : fl_.entries) {
        unsigned w = writes_[e];
        for (size_t k = 0; k < n_; ++k)
          if (fl_.owners[k].count(e)) w |= own[k] | (calls(code_[k]) ? writes_[at_.at(code_[k].target)] : 0u);
        if (w != writes_[e]) {
          writes_[e] = w;
          changed = 1;
        }
      }
    }
  }

  // 3a: each function's states, the balanced functions (every return at
  // offset 0 of the entry's stack, the untrusted apart) grown from none
  // (each round adds one at least, or ends) into rg.balanced.
  using States = std::map<size_t, std::vector<std::optional<RegValues>>>;
  States function_states(const std::map<size_t, RegValues>& args, const std::set<size_t>& untrusted, Ranges& rg) const {
    States states;
    for (size_t round = 0;; ++round) {
      if (round > fl_.entries.size() + 1) throw Failure("ranges: the balanced functions did not settle");
      const StepContext cx = context(rg.balanced);
      for (size_t e : fl_.entries) states[e] = analyse_function(e, fl_, cx, args.count(e) ? args.at(e) : RegValues{});
      std::set<size_t> balanced;
      for (size_t e : fl_.entries) {
        if (untrusted.count(e)) continue;
        bool ok = true;
        for (size_t k = 0; k < n_; ++k)
          if (returns(code_[k]) && states[e][k] && !((*states[e][k])[ESP] == Value::stack(0))) ok = false;
        if (ok) balanced.insert(e);
      }
      if (balanced == rg.balanced) return states;
      rg.balanced = balanced;
    }
  }

  // 3b: each instruction's state, from its one function, and the state its
  // step leaves.
  void instruction_states(const States& states, Ranges& rg) const {
    rg.before.assign(n_, RegValues{});
    rg.after.assign(n_, RegValues{});
    rg.function.assign(n_, SIZE_MAX);
    const StepContext cx = context(rg.balanced);
    for (size_t k = 0; k < n_; ++k) {
      if (!fl_.reached[k] || fl_.owners[k].size() != 1) continue;
      const size_t e = *fl_.owners[k].begin();
      if (!states.at(e)[k]) continue;
      rg.function[k] = e;
      rg.before[k] = *states.at(e)[k];
      rg.after[k] = step(code_[k], rg.before[k], cx);
    }
  }

  // 3c: the entry intervals, callers before callees (the start's, its
  // given ESP); none at all when the reached calls form a cycle.
  void entry_intervals(Ranges& rg) const {
    if (start_esp_) rg.entry_esp[0] = Interval{*start_esp_, *start_esp_};
    std::map<size_t, std::vector<size_t>> callers;  // entry -> its reached calls
    for (size_t k = 0; k < n_; ++k)
      if (calls(code_[k]) && fl_.reached[k]) callers[at_.at(code_[k].target)].push_back(k);
    std::set<size_t> done = {0};
    for (size_t pass = 0; pass <= fl_.entries.size(); ++pass)
      for (size_t e : fl_.entries) {
        if (done.count(e)) continue;
        bool ready = true;
        for (size_t k : callers[e]) ready = ready && (rg.function[k] == SIZE_MAX || done.count(rg.function[k]));
        if (!ready) continue;
        done.insert(e);
        std::optional<Interval> range;
        bool known = !callers[e].empty();
        for (size_t k : callers[e]) {
          auto i = rg.interval(k, ESP);
          if (!i) {
            known = false;
            break;
          }
          range = range ? Interval{std::min(range->lo, i->lo - 4), std::max(range->hi, i->hi - 4)}
                        : Interval{i->lo - 4, i->hi - 4};
        }
        if (known && range) rg.entry_esp[e] = *range;
      }
  }

  // 3d: every stack offset of a function with an interval stays within the
  // segment, so that no push or pop wrapped; a balanced function without
  // that proof joins `untrusted`.  Whether one did (solve starts again).
  bool untrust_wrapping(Ranges& rg, std::set<size_t>& untrusted) const {
    std::set<size_t> wrong;
    for (size_t k = 0; k < n_; ++k) {
      if (rg.function[k] == SIZE_MAX || rg.before[k][ESP].kind != Value::Stack) continue;
      auto i = rg.interval(k, ESP);
      if (i && (i->lo < 4 || i->hi > 0xFFFF - 4)) wrong.insert(rg.function[k]);
    }
    for (size_t e : rg.balanced)
      if (!rg.entry_esp.count(e) || wrong.count(e)) wrong.insert(e);
    for (size_t e : wrong) rg.entry_esp.erase(e);
    bool more = false;
    for (size_t e : wrong)
      if (rg.balanced.count(e) && untrusted.insert(e).second) more = true;
    return more;
  }

  // 3e: the return sites where EBP is taken to be as before the call: all
  // paths there agree on EBP and ESP (the state is their merge), so one
  // check of EBP - ESP holds for each.
  void ebp_guards(Ranges& rg) const {
    for (size_t k = 0; k + 1 < n_; ++k) {
      if (!calls(code_[k]) || rg.function[k] == SIZE_MAX || rg.function[k + 1] == SIZE_MAX) continue;
      const Value& ebp = rg.before[k + 1][EBP];
      const Value& esp = rg.before[k + 1][ESP];
      if (!((writes_.at(at_.at(code_[k].target)) >> num(EBP)) & 1)) continue;
      if ((ebp.kind != Value::Const && ebp.kind != Value::Stack) || ebp.kind != esp.kind) continue;
      rg.ebp_guard[k + 1] = ebp.c - esp.c;
    }
  }

  const std::vector<Insn>& code_;
  const Flow& fl_;
  const size_t n_;
  const std::optional<uint32_t> start_esp_;  // the start's ESP, where the start-up gives it
  std::map<uint32_t, size_t> at_;
  Thresholds thresholds_;
  std::map<size_t, uint32_t> pushed_;
  std::map<size_t, unsigned> writes_;
};

}  // namespace

// Each round's facts rest on the one before's, all sound; two rounds of
// arguments carry them two calls deep.
Ranges find_ranges(const std::vector<Insn>& code, const Flow& fl, std::optional<uint32_t> start_esp) {
  const Solver solver(code, fl, start_esp);
  Ranges rg = solver.solve({});
  for (int round = 0; round < 2; ++round) rg = solver.solve(solver.entry_arguments(rg));
  return rg;
}

}  // namespace translate86
