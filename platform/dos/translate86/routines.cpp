// SPDX-License-Identifier: MIT
// The run-time's routines, a row each (facts.h), read off their code in
// runtime86.S; dos_runtime_rows runs each alone from random states and
// holds it to its row.
#include "facts.h"

#include <iterator>

namespace translate86 {

namespace {

// Words of t_regs, as word_bit numbers them.
constexpr unsigned both(Reg r) { return word_bit(r, 0) | word_bit(r, 1); }
constexpr unsigned kLows = word_bit(EAX, 0) | word_bit(ECX, 0) | word_bit(EDX, 0) | word_bit(EBX, 0);
constexpr unsigned kDividend = both(EAX) | both(EDX);
constexpr unsigned kPushEbx = both(EBX), kPushEsi = kPushEbx | both(ESI), kPushEdi = kPushEsi | both(EDI);
constexpr unsigned kFlags = kCF | kPF | kZF | kSF | kOF;

using namespace regs86;

// In the order of Routine.  The divides take EDX:EAX (t_divk EAX alone,
// with the constant's shift in CL and its top word in BX) and leave the
// quotient and remainder there; the int 21h routines move the low words
// that their functions read and return, FLAGS as DOS leaves them (CF its
// result); t_ebp compares EBP with AX (ZF); the t_push_ routines push the
// registers they name.
constexpr RoutineRow kRows[] = {
    // routine           name               reads                       writes                                          takes          changes          sets              leaves            scratch returns
    {Routine::Flags32, "t_flags32", 0, 0, AX | DX, 0, kPF | kZF | kSF, 0, false, true},
    {Routine::Mul32, "t_mul32", 0, 0, Scratch, Scratch, 0, kFlags, true, true},
    {Routine::Divl, "t_divl", kDividend, kDividend, 0, Scratch, 0, kFlags, true, true},
    {Routine::Divk, "t_divk", both(EAX), kDividend, CX | BX, Scratch, 0, kFlags, true, true},
    {Routine::Idivl, "t_idivl", kDividend, kDividend, 0, Scratch, 0, kFlags, true, true},
    {Routine::Ebp, "t_ebp", both(EBP), 0, AX, 0, kZF, kFlags & ~kZF, false, true},
    {Routine::Refuse, "t_refuse", 0, 0, 0, 0, 0, 0, false, false},
    {Routine::Fault, "t_fault", 0, 0, 0, 0, 0, 0, false, false},
    {Routine::Int21, "t_int21", kLows, kLows, 0, Scratch, kFlags, 0, false, true},
    {Routine::Int21Clock, "t_int21_clock", word_bit(EAX, 0), word_bit(EAX, 0) | word_bit(ECX, 0) | word_bit(EDX, 0), 0,
     AX | CX | DX, kFlags, 0, false, true},
    {Routine::Int21Write, "t_int21_write", kLows, word_bit(EAX, 0), 0, Scratch, kFlags, 0, false, true},
    {Routine::PushEbp, "t_push_ebp", kPushEdi | both(EBP), 0, SI | DI, BX, 0, 0, false, true},
    {Routine::PushEdi, "t_push_edi", kPushEdi, 0, SI | DI, BX, 0, 0, false, true},
    {Routine::PushEsi, "t_push_esi", kPushEsi, 0, SI, BX, 0, 0, false, true},
    {Routine::PushEbx, "t_push_ebx", kPushEbx, 0, 0, BX, 0, 0, false, true},
};
static_assert(std::size(kRows) == kRoutines, "a row for each Routine");
static_assert(in_order(kRows, &RoutineRow::routine), "the rows in the order of Routine");

}  // namespace

const RoutineRow& routine_row(Routine r) { return kRows[static_cast<size_t>(r)]; }

const char* routine_name(Routine r) { return routine_row(r).name; }

}  // namespace translate86
