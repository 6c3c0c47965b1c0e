// SPDX-License-Identifier: MIT
// The facts that several passes share, below all of them: the register
// words as liveness numbers them, what the ranges know of a register, what
// a step is told of the program, the run-time's routines (one row each) and
// the linked program's addresses.  It includes nothing of the passes.
#ifndef DATELINE_TRANSLATE86_FACTS_H
#define DATELINE_TRANSLATE86_FACTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "insn.h"
#include "platform/dos/state86.h"

namespace translate86 {

// Whether each row of a table names its own place in `key` (row i has
// the enumerator of value i): a table kept in the order of its enum.
template <class Row, size_t N, class Key>
constexpr bool in_order(const Row (&rows)[N], Key Row::*key) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i].*key != static_cast<Key>(i)) return false;
  return true;
}

// ---- Register words. ----

// Register words as liveness bits: bit 2r is register r's low word, 2r + 1
// its high word (the order of t_regs, state86.h).
constexpr unsigned word_bit(Reg r, int k) { return 1u << (2 * num(r) + k); }
constexpr unsigned kAllWords = 0xFFFF;
constexpr unsigned kESPWords = word_bit(ESP, 0) | word_bit(ESP, 1);
constexpr int kWords = 16;  // the words of t_regs

// The register words `in` reads and those it writes whole, as the 386 does
// it (the translation reads and writes no other).
struct WordEffect {
  unsigned uses = 0, defs = 0;
};

// What an instruction does to memory (its data, the stack included), a bit
// each; the lockstep test holds the 386's run to it.
constexpr unsigned kMemRead = 1, kMemWrite = 2;

// ---- What the ranges know. ----

// A register's value as far as it is proven.
struct Value {
  enum Fact { Unknown, Const, Stack, Zext } kind = Unknown;
  // Const: the value; Stack: the offset from the entry ESP, modulo 2^32;
  // Zext: the largest value it can have (unsigned; up to FFFFh the high
  // word is 0).
  uint32_t c = 0;

  bool operator==(const Value&) const = default;
  static Value constant(uint32_t v) { return {Const, v}; }
  static Value stack(uint32_t offset) { return {Stack, offset}; }
  static Value zext(uint32_t max = 0xFFFF) { return {Zext, max}; }
};

// AH of a value of EAX, where it is a constant (a DOS function's number);
// else -1.
constexpr int known_ah(const Value& eax) { return eax.kind == Value::Const ? static_cast<int>(eax.c >> 8 & 0xFF) : -1; }

// The facts of the eight registers at one place (before or after an
// instruction), by register.
struct RegValues {
  std::array<Value, 8> v;
  Value& operator[](Reg r) { return v[index_of(r)]; }
  const Value& operator[](Reg r) const { return v[index_of(r)]; }
  Value& operator[](size_t i) { return v[i]; }
  const Value& operator[](size_t i) const { return v[i]; }
  bool operator==(const RegValues&) const = default;
};

// An interval of 32-bit values, both ends included.
struct Interval {
  int64_t lo, hi;
};

// The bounds a merge may widen to: 2^k - 1, and each constant the code
// compares a register with, and that less 1 (under 10000h, ascending), so
// that a counter compared with one settles there.
using Thresholds = std::vector<uint32_t>;

// What a step needs to know of the rest of the program (the analysis of
// one function, of the others).
struct StepContext {
  const std::vector<Insn>& code;
  const std::map<uint32_t, size_t>& at;
  const std::set<size_t>& balanced;
  const std::map<size_t, unsigned>& writes;  // entry -> the registers it (or what it calls) writes, a bit each
  // The pops of a double word that only the push of a constant just before
  // them reaches (the compiler's pushl $n; popl %reg): index -> n.
  const std::map<size_t, uint32_t>& pushed;
  const Thresholds& thresholds;          // where merges may widen to (join)
  const std::set<uint32_t>& fl_targets;  // the addresses jumped to (Flow::targets)
};

// ---- The run-time's routines (runtime86.S). ----

// The routines the translation calls or jumps to, in the order of their rows.
enum class Routine : uint8_t {
  Flags32, Mul32, Divl, Divk, Idivl, Ebp, Refuse, Fault, Int21, Int21Clock, Int21Write,
  PushEbp, PushEdi, PushEsi, PushEbx
};
constexpr size_t kRoutines = static_cast<size_t>(Routine::PushEbx) + 1;

// The 8086's word registers as a routine's row names them: bit n for the
// register of encoding n (AX CX DX BX SP BP SI DI).
namespace regs86 {
constexpr uint8_t AX = 1, CX = 2, DX = 4, BX = 8, SP = 16, BP = 32, SI = 64, DI = 128;
constexpr uint8_t Scratch = AX | CX | DX | BX;
}  // namespace regs86

// One routine: what it takes and leaves, from its code in runtime86.S.
// `reads` and `writes` are the words of t_regs it reads and those it
// writes whole (word_bit); `takes` and `changes` the 8086 registers it
// reads on entry and those it may leave changed (regs86; SI and DI are
// ESI's and EDI's low words, BP the state's address); `sets` and `leaves`
// the flags it sets and those it leaves undefined (the 8086's bits, kCF to
// kOF), all others kept; `scratch`: it may change t_n and t_d (free outside
// a multiply or divide).  A routine that never comes back (`returns`
// false) is held to none of it.
struct RoutineRow {
  Routine routine;
  const char* name;  // in the link map
  unsigned reads, writes;
  uint8_t takes, changes;
  unsigned sets, leaves;
  bool scratch, returns;
};

// The row of routine r.
const RoutineRow& routine_row(Routine r);
const char* routine_name(Routine r);

// ---- The linked program. ----

// The addresses of the linked program the translation uses: the 386
// part's bounds, the state (t_regs and the rest) and the run-time's
// routines.
struct Symbols {
  uint32_t start386 = 0, end386 = 0;
  uint32_t regs = 0, es = 0, fs = 0, gs = 0, d = 0, zero = 0;
  uint32_t stack_top = 0;  // __stack_top: where the start-up leaves SP (0: not given)
  uint32_t state_end = 0;  // t_state_end: the state is [regs, state_end), which BP reaches by disp8
  uint32_t routines[kRoutines] = {};
  unsigned present = 0;  // bit r: routine r is in the link (one that nothing calls may be left out)
  uint8_t byte_past_end = 0;  // the image's byte at end386, which a run past the 386 part stops on
  uint32_t at(Routine r) const { return routines[static_cast<size_t>(r)]; }
  // The address of word k (0 low, 1 high) of register r in t_regs, and of
  // word w as word_bit numbers it.
  uint32_t word(Reg r, int k) const { return regs + static_cast<uint32_t>(T_REG_WORD(num(r), k)); }
  uint32_t word(int w) const { return word(reg_of(w / 2), w % 2); }
  // The address of byte register r (AL..BH, by its number) in t_regs.
  uint32_t byte(Reg r) const { return regs + static_cast<uint32_t>(T_REG_BYTE(num(r))); }
};

}  // namespace translate86

#endif
