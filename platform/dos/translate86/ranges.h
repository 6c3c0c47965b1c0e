// SPDX-License-Identifier: MIT
// The third pass: what is proven about each 386 register's value before
// each instruction: a constant, an offset from its function's entry ESP
// (and so, where every call's stack is known, an interval), a bound (at
// most FFFFh: the high word 0), or nothing.  The emitter drops the address checks and
// high-word work that these facts make unnecessary.
#ifndef DATELINE_TRANSLATE86_RANGES_H
#define DATELINE_TRANSLATE86_RANGES_H

#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "facts.h"
#include "insn.h"

namespace translate86 {

struct Flow;

struct Ranges {
  // Before each instruction, the value of each register (by Reg); all
  // Unknown where the instruction is not reached or belongs to more than
  // one function.
  std::vector<RegValues> before;
  // After each instruction, as it leaves them (before any merge with other
  // paths); all Unknown where `before` is.
  std::vector<RegValues> after;
  // The function (its entry's index) each instruction is analysed in, or
  // SIZE_MAX.
  std::vector<size_t> function;
  // The interval of ESP at each function's entry, where every call to it
  // is known.
  std::map<size_t, Interval> entry_esp;
  // The functions that return with ESP as they found it.
  std::set<size_t> balanced;
  // The calls after which EBP is taken to be what it was before: the
  // emitter checks, at the return site, that EBP - ESP is the `delta`
  // given here (its low word) and that EBP's high word is 0.
  std::map<size_t, uint32_t> ebp_guard;  // return site's index -> EBP - ESP

  // What register r's value before instruction k is proven to lie in.
  std::optional<Interval> interval(size_t k, Reg r) const;
  // Whether its high word is proven 0.
  bool high_zero(size_t k, Reg r) const;
  // Whether its high word is proven 0 after instruction k.
  bool high_zero_after(size_t k, Reg r) const;
  // Word `half` (0 low, 1 high) of register r before instruction k, where
  // the facts give it: a constant's words, the 0 of a high word proven 0.
  std::optional<uint16_t> word_before(size_t k, Reg r, int half) const;

 private:
  // What value v, in instruction k's function, is proven to lie in.
  std::optional<Interval> interval_of(size_t k, const Value& v) const;
};

// The register words (word_bit, ESP's apart) whose value the ranges give
// before each instruction (word_before): an instruction whose translation
// takes such a word from the ranges reads nothing of it, which liveness
// then takes into account (flow.h's refine_word_liveness).
std::vector<unsigned> known_words(const Ranges& rg);

// The ranges of `code`, given its flow, and, where `start_esp` is given,
// the start's stack: ESP is that there, as the start-up leaves it (else
// nothing is known of it).  Fails the build where a function's stack could
// wrap past offset 0 or FFFFh, which the facts do not model.
Ranges find_ranges(const std::vector<Insn>& code, const Flow& flow, std::optional<uint32_t> start_esp = std::nullopt);

}  // namespace translate86

#endif
