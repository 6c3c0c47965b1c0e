// SPDX-License-Identifier: MIT
// The ranges' arithmetic on what they know of a register, and each
// instruction's step over those facts (steps.cpp): what the forward pass
// (ranges.cpp) takes from its instructions.
#ifndef DATELINE_TRANSLATE86_STEPS_H
#define DATELINE_TRANSLATE86_STEPS_H

#include <cstdint>

#include "facts.h"
#include "insn.h"

namespace translate86 {

// Whether the value's high word is 0, from the value alone.
bool high_zero_value(const Value& v);
// Whether the value has a bound (a constant is its own), and the bound.
bool has_bound(const Value& v);
uint32_t upper(const Value& v);
// The smallest 2^k - 1 that is x or more.
uint32_t mask_of(uint32_t x);

// The state after `in` (for a call, at its return site), by its kind's step.
RegValues step(const Insn& in, RegValues s, const StepContext& cx);

// The registers `in` writes itself (a call's callee apart), a bit each by Reg.
unsigned own_writes(const Insn& in, const StepContext& cx);

// The registers (a bit each by Reg, ESP apart) whose value the ranges' step
// of `in` changes, from a state where each is a constant of its own with a
// non-zero high word: what the ranges take `in` to write (a call's callee
// apart).  Liveness has a model of its own (word_effect); the tests hold
// the two to each other for every form.
unsigned registers_written(const Insn& in);

}  // namespace translate86

#endif
