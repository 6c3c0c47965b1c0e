// SPDX-License-Identifier: MIT
// Control flow (successors, blocks, functions, return sites), the liveness
// of the flags and of the register words, and the words each kind reads
// and writes.
#include "flow.h"

#include "kinds.h"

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
    if (jumps(in)) {
      fl.succ[i].push_back(find(in));
      leaders.insert(find(in));
    }
    if (calls(in)) {
      fl.entries.insert(find(in));
      leaders.insert(find(in));
    }
    if (jumps(in) || calls(in)) fl.targets.insert(in.target);
    if (calls(in)) fl.targets.insert(in.addr + in.len);
    // A block ends at each transfer; a call's return site starts one.
    if ((jumps(in) || ends_flow(in) || calls(in)) && i + 1 < n) leaders.insert(i + 1);
    if (!ends_flow(in) && i + 1 < n) fl.succ[i].push_back(i + 1);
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
      if (calls(code[i]) && fl.owners[i].count(entry) && called.insert(at[code[i].target]).second)
        work.push_back(at[code[i].target]);
  }
  fl.reached.assign(n, false);
  for (size_t i = 0; i < n; ++i)
    for (size_t entry : fl.owners[i]) fl.reached[i] = fl.reached[i] || called.count(entry) != 0;
  for (size_t i = 0; i < n; ++i)
    if (calls(code[i]) && fl.reached[i]) {
      if (i + 1 >= n) throw Failure(hex(code[i].addr) + ": a call as the last instruction");
      if (!fl.succ[i].empty()) fl.sites[at[code[i].target]].push_back(code[i].addr + code[i].len);  // (returning_calls)
    }
}

// Backward liveness over the successors, to a fixed point: live_in[k] is
// uses[k] and what is live after k that k does not kill.  Each round that
// changes anything adds a bit to some instruction's set and none takes one
// away, so there are at most (bits + 1) * n + 1 rounds; more is a fault of
// this pass, named by `what`.
void backward(const std::vector<std::vector<size_t>>& succ, const std::vector<unsigned>& uses,
              const std::vector<unsigned>& kills, int bits, const char* what, std::vector<unsigned>& live_in,
              std::vector<unsigned>& live_out) {
  const size_t n = uses.size();
  live_in.assign(n, 0);
  live_out.assign(n, 0);
  const size_t round_bound = static_cast<size_t>(bits + 1) * n + 1;
  size_t rounds = 0;
  for (bool changed = true; changed;) {
    if (++rounds > round_bound)
      throw Failure(std::string(what) + " liveness: no fixed point after " + std::to_string(round_bound) + " rounds");
    changed = false;
    for (size_t k = n; k-- > 0;) {
      unsigned out = 0;
      for (size_t j : succ[k]) out |= live_in[j];
      const unsigned in = uses[k] | (out & ~kills[k]);
      if (out != live_out[k] || in != live_in[k]) changed = true;
      live_out[k] = out;
      live_in[k] = in;
    }
  }
}

// The flags live around each instruction.  Flags are dead at a call and at
// a return: the compiler passes none across either.
void flag_liveness(const std::vector<Insn>& code, Flow& fl) {
  std::vector<unsigned> uses(code.size()), kills(code.size());
  for (size_t k = 0; k < code.size(); ++k) {
    const FlagEffect fe = effect(code[k]);
    uses[k] = fe.reads;
    kills[k] = fe.defs | fe.undefs;
  }
  backward(fl.succ, uses, kills, __builtin_popcount(kAll), "flag", fl.live_in, fl.live_out);
}

// The register words live around each instruction, over the whole
// program: a call goes on to its callee's entry, and a return to the
// return sites of every function it belongs to, so that a word is live at
// a return only where some caller reads it.  (Merging the callers can only
// keep more words live, never fewer.)  A return site reads EBP, which the
// translation may check there; the end of the run reads every word, and
// ESP's words are always live.
void word_liveness(const std::vector<Insn>& code, Flow& fl, const std::vector<unsigned>* known) {
  const size_t n = code.size();
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < n; ++i) at[code[i].addr] = i;
  std::vector<std::vector<size_t>> succ = fl.succ;
  std::vector<unsigned> uses(n), kills(n);
  for (size_t k = 0; k < n; ++k) {
    const WordEffect w = word_effect(code[k]);
    uses[k] = (known ? w.uses & ~(*known)[k] : w.uses) | kESPWords |
              (k > 0 && calls(code[k - 1]) ? word_bit(EBP, 0) | word_bit(EBP, 1) : 0u);
    kills[k] = w.defs;
    if (calls(code[k])) succ[k] = {at.at(code[k].target)};
    if (returns(code[k])) {
      succ[k].clear();
      for (size_t entry : fl.owners[k]) {
        auto sites = fl.sites.find(entry);
        if (sites == fl.sites.end()) continue;
        for (uint32_t site : sites->second) succ[k].push_back(at.at(site));
      }
    }
  }
  backward(succ, uses, kills, 16, "word", fl.words_in, fl.words_out);
}

// The words of register r an operand of `size` bytes covers: both for 4,
// the low word for 2, and for 1 the low word of AX..BX (AL..BH are r & 3).
unsigned words_of(Reg r, int size) {
  if (size == 4) return word_bit(r, 0) | word_bit(r, 1);
  return word_bit(size == 1 ? reg_of(num(r) & 3) : r, 0);
}

// Those an operand of `size` bytes writes whole: a byte keeps the rest of
// its word, so it writes none.
unsigned whole_words(Reg r, int size) { return size == 1 ? 0u : words_of(r, size); }

// The words the memory operand's address reads: the base and index of a
// 32-bit one, the registers of a 16-bit form.
unsigned address_words(const Insn& in) {
  if (!in.mem || in.absolute) return 0;
  if (in.a32) {
    unsigned w = 0;
    if (in.base != kNoReg) w |= words_of(in.base, 4);
    if (in.index != kNoReg) w |= words_of(in.index, 4);
    return w;
  }
  static const Reg uses[8][2] = {{EBX, ESI}, {EBX, EDI}, {EBP, ESI}, {EBP, EDI},
                                 {ESI, kNoReg}, {EDI, kNoReg}, {EBP, kNoReg}, {EBX, kNoReg}};
  unsigned w = 0;
  for (Reg r : uses[in.rm])
    if (r != kNoReg) w |= word_bit(r, 0);
  return w;
}

// The functions that can return: from its entry, a return is reached
// through its own instructions, past calls only of functions that can
// return (to a fixed point, from none).  A call of any other has no
// return site: what follows it is reached only if something else reaches
// it.  Recomputes the functions and what the start reaches.
void returning_calls(const std::vector<Insn>& code, Flow& fl) {
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < code.size(); ++i) at[code[i].addr] = i;
  std::set<size_t> returning;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t entry : fl.entries) {
      if (returning.count(entry)) continue;
      std::set<size_t> seen;
      std::vector<size_t> work = {entry};
      bool returns_here = false;
      while (!work.empty() && !returns_here) {
        const size_t i = work.back();
        work.pop_back();
        if (!seen.insert(i).second) continue;
        returns_here = returns(code[i]);
        if (calls(code[i]) && !returning.count(at.at(code[i].target))) continue;
        for (size_t j : fl.succ[i]) work.push_back(j);
      }
      if (returns_here) changed = returning.insert(entry).second;
    }
  }
  bool cut = false;
  for (size_t i = 0; i < code.size(); ++i)
    if (calls(code[i]) && !returning.count(at.at(code[i].target)) && !fl.succ[i].empty()) {
      fl.succ[i].clear();
      cut = true;
    }
  if (cut) {
    fl.sites.clear();
    functions(code, fl);
  }
}

}  // namespace

// What each kind reads and writes of the register words (kinds.h).

// The kinds whose effect on the register words is their operands': a
// register operand's words are read as its role says, and written whole
// (a byte's word is not: the rest of it stays); a memory operand, or lea's
// address, reads the words of its address.
WordEffect words_operands(const Insn& in) {
  WordEffect w;
  for (const Arg& a : args_of(in)) {
    if (a.what == Arg::Reg) {
      if (a.role & kRead) w.uses |= words_of(a.reg, a.size);
      if (a.role & kWrite) w.defs |= whole_words(a.reg, a.size);
    } else if (a.what != Arg::Imm) {
      w.uses |= address_words(in);
    }
  }
  return w;
}

// Cbtw and cwtl: the register words read, and those written whole.
WordEffect words_cbw(const Insn& in) {
  WordEffect w;
  w.uses = word_bit(EAX, 0);
  w.defs = in.size == 4 ? word_bit(EAX, 1) : word_bit(EAX, 0);
  return w;
}

// Cwtd and cltd: the register words read, and those written whole.
WordEffect words_cwd(const Insn& in) {
  WordEffect w;
  w.uses = in.size == 4 ? word_bit(EAX, 1) : word_bit(EAX, 0);
  w.defs = whole_words(EDX, in.size);
  return w;
}

// Stos, movs and scas: the register words read, and those written whole.
WordEffect words_string(const Insn& in) {
  WordEffect w;
  const unsigned moved = word_bit(EDI, 0) | (in.kind == Kind::Movs ? word_bit(ESI, 0) : 0u) |
                         (in.rep || in.repne ? word_bit(ECX, 0) : 0u);
  w.uses = moved | (in.kind != Kind::Movs ? word_bit(EAX, 0) : 0u);
  w.defs = moved;
  return w;
}

// Div and idiv: the register words read, and those written whole.
WordEffect words_divide(const Insn& in) {
  WordEffect w = words_operands(in);  // the divisor
  const unsigned both = in.size == 4 ? words_of(EAX, 4) | words_of(EDX, 4)
                                     : word_bit(EAX, 0) | (in.size == 2 ? word_bit(EDX, 0) : 0u);
  w.uses |= both;
  w.defs = both;
  return w;
}

// Int 21h: the register words read, and those written whole.
WordEffect words_int(const Insn& in) {
  WordEffect w;
  // DOS gets the low words of EAX EBX ECX EDX ESI EDI and gives them
  // back; the end of the run reads AL, its status (or, --whole-end, every
  // register, for the lockstep to compare).
  const unsigned low = word_bit(EAX, 0) | word_bit(EBX, 0) | word_bit(ECX, 0) | word_bit(EDX, 0) |
                       word_bit(ESI, 0) | word_bit(EDI, 0);
  w.uses = !in.terminates ? low : in.whole_end ? kAllWords : word_bit(EAX, 0);
  w.defs = in.terminates ? 0 : low;
  return w;
}

WordEffect word_effect(const Insn& in) { return declaration(in.kind).words(in); }


namespace {

// The value `in` alone gives AH: a move of an immediate into AH (B4h), AX
// or EAX (B8h); else -1.
int ah_given(const Insn& in) {
  if (in.kind != Kind::MovImm || in.modrm) return -1;
  if (in.size == 1 && in.rm == 4) return static_cast<int>(in.imm & 0xFF);
  if (in.size != 1 && in.rm == 0) return static_cast<int>((in.imm >> 8) & 0xFF);
  return -1;
}

}  // namespace

bool ors_into_ah(const Insn& in) {
  return in.kind == Kind::Alu && in.alu == Alu::Or && in.modrm && !in.mem && in.size == 1 && in.rm == 4 && in.has_imm;
}

// Marks each int 21h that ends the run: one right after what sets AH to
// 4Ch, which control can only fall through (none of it a target): a move
// of it (ah_given), or an `or $imm, %ah` right after such a move.  What
// follows it is then no part of its function.
void terminations(std::vector<Insn>& code, bool whole_end) {
  std::set<uint32_t> targets;
  for (const Insn& in : code)
    if (jumps(in) || calls(in)) targets.insert(in.target);
  for (size_t i = 1; i < code.size(); ++i) {
    if (code[i].kind != Kind::Int || targets.count(code[i].addr)) continue;
    const Insn& last = code[i - 1];
    int ah = ah_given(last);
    if (ors_into_ah(last) && i >= 2 && !targets.count(last.addr) && ah_given(code[i - 2]) >= 0)
      ah = ah_given(code[i - 2]) | static_cast<int>(last.imm & 0xFF);
    if (ah == DOS_TERMINATE) code[i].terminates = true, code[i].whole_end = whole_end;
  }
}

void refine_word_liveness(const std::vector<Insn>& code, Flow& fl, const std::vector<unsigned>& known) {
  word_liveness(code, fl, &known);
}

Flow analyse(std::vector<Insn>& code, bool start_flags, bool whole_end) {
  if (code.empty()) throw Failure("flow: no instructions");
  terminations(code, whole_end);
  Flow fl;
  edges(code, fl);
  functions(code, fl);
  returning_calls(code, fl);
  flag_liveness(code, fl);
  word_liveness(code, fl, nullptr);
  for (size_t k = 0; k < code.size(); ++k)
    if (fl.live_out[k] & effect(code[k]).undefs)
      throw Failure(hex(code[k].addr) + ": " + code[k].name + ": a later instruction reads a flag it leaves undefined");
  for (size_t entry : fl.entries)
    if (fl.live_in[entry] && !(entry == 0 && start_flags && !fl.sites.count(0)))
      throw Failure(hex(code[entry].addr) + ": a function that reads flags it was not given");
  return fl;
}

}  // namespace translate86
