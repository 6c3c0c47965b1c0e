// SPDX-License-Identifier: MIT
// The emitter's output: typed 8086 operations, a peephole pass over them,
// and their GNU as text.  Nothing downstream reads the text back.
#ifndef DATELINE_TRANSLATE86_OPS_H
#define DATELINE_TRANSLATE86_OPS_H

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "facts.h"
#include "insn.h"

namespace translate86 {

// The 8086's registers: the words in their encoding order, the bytes in
// theirs (AL CL DL BL AH CH DH BH), then the segment registers.
enum class R86 : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI, AL, CL, DL, BL, AH, CH, DH, BH, ES, CS, SS, DS };
// A memory operand's base: the 16-bit ModRM forms by their r/m number, or
// None for an absolute address.
enum class Base86 : uint8_t { BX_SI, BX_DI, BP_SI, BP_DI, SI, DI, BP, BX, None };
// A memory operand's segment override; None: the form's own (DS, or SS
// through BP).
enum class Pre86 : uint8_t { None, ES, CS, SS };

// A label, or a jump's target, typed until its text is written.
struct Label {
  enum Place : uint8_t {
    None,
    Insn,       // t_ADDR: the translation of the 386 instruction at addr
    Fast,       // f_ADDR: the same in a loop's fast copy
    Entry,      // e_ADDR: where the check on entry enters the fast copy of the loop at addr
    Local,      // .LADDR_N: the index-th label within the translation of the instruction at addr
    FastLocal,  // .LfADDR_N: the same in a fast copy
    Stop,       // .LstopADDRf, .LstopADDRr: the instruction's stop path into t_fault (index 0) or t_refuse (1)
    Through,    // .LfbN_TARGET: the index-th store on a fast copy's way out to `via`
    Hop,        // .LhN: the index-th label that a far conditional jump's shorter form makes
    Routine,    // a routine of the run-time, at addr (its number a Routine, emit.h, in index)
    End,        // t_code_end
  };
  Place kind = None;
  uint32_t addr = 0, index = 0;
  Place via = None;  // Through: the label it passes on to
  uint32_t via_addr = 0, via_index = 0;

  auto operator<=>(const Label&) const = default;
  static Label of(Place kind, uint32_t addr, uint32_t index = 0) { return {kind, addr, index, None, 0, 0}; }
  static Label through(uint32_t n, const Label& to) { return {Through, 0, n, to.kind, to.addr, to.index}; }
};
// The label's text for the assembler.
std::string text(const Label& l);

// An operand: a register, an immediate, memory, or a jump's target.
struct Loc {
  enum Form : uint8_t { None, Reg, Imm, Mem, Target };
  Form kind = None;
  R86 reg = R86::AX;
  uint32_t imm = 0;
  Pre86 seg = Pre86::None;
  int32_t disp = 0;  // Mem: the displacement; with no base, the address
  Base86 base = Base86::None;
  Label target;  // Target

  bool operator==(const Loc& o) const {
    return kind == o.kind && reg == o.reg && imm == o.imm && seg == o.seg && disp == o.disp && base == o.base &&
           target == o.target;
  }
};
Loc reg86(R86 r);
Loc imm86(uint32_t v);
Loc mem86(Pre86 seg, int32_t disp, Base86 base = Base86::None);
Loc to86(const Label& target);

// The operations the emitter writes.  The first eight are the ALU group in
// its encoding order (that of Alu in insn.h).
enum class Op : uint8_t {
  Add, Or, Adc, Sbb, And, Sub, Xor, Cmp,
  Mov, Test, Inc, Dec, Neg, Shl, Shr, Sar, Rcl, Rcr, Lea, Push, Pop, Pushf, Popf, Cbw, Cwd, Mul, Imul, Div,
  Jcc, Jmp, Call, Ret, Loop, Int, Movsb, Stosb, Scasb, Nop, Data, Label
};
// (Data: `size` bytes of src.imm, low byte first; or, with a Target as dst,
// the word of that label's address.)
enum class Rep86 : uint8_t { None, Rep, Repne };

// One 8086 operation.  Operands in the assembler's order: src then dst;
// one-operand forms use dst alone (a jump's or label's target too).
struct Op86 {
  Op op = Op::Nop;
  uint8_t size = 0;  // 1 or 2 where the mnemonic takes a size, else 0
  Loc src, dst;
  Cond cc = Cond::O;  // Jcc: the condition
  Rep86 rep = Rep86::None;
  // Label: whether a jump may reach it (else control only falls into it),
  // and, at a lockstep point, the 386 register words live there (word_bit);
  // Int, the end of the run: the words it reads.
  bool joins = true, point = false;
  // Ret: no control falls past it.
  bool leaves = false;
  unsigned words = 0;
  bool dead = false;  // taken out by the peephole pass, or the allocation
  // A word store into a slot that the allocation took out: the word's
  // value lives on in the register stored alone (its checker reads it so).
  bool unstored = false;
  // An operand made a register in place of a slot, by the peephole pass
  // (a word a register held) or the promotion (allocate.h): the 386 word
  // (word_bit's numbering) it stands for, or -1, and which operand it is
  // (its src, or its dst).
  int8_t word = -1;
  bool word_in_dst = false;
};

// How size86 counts an operation's bytes, from the 8086 manual's
// instruction encodings: one opcode byte, a ModRM byte where there are two
// operands or an r/m one, then displacement and immediate.
enum class Encoding : uint8_t {
  None,     // a label: no bytes
  Data,     // `size` bytes
  Move,     // mov: also the accumulator's moffs forms (A0h-A3h), an immediate into a register (B0h-BFh)
  Alu,      // the ALU group: also the accumulator's immediate forms, and 83h's sign-extended byte
  Test,     // test: also the accumulator's immediate form (A8h, A9h)
  IncDec,   // inc, dec: also a word register's one-byte form (40h-4Fh)
  Stack,    // push, pop: also a word or segment register's one-byte form
  ModRM,    // opcode, ModRM and the operand's bytes alone
  One,      // one byte
  String,   // one byte, two with a repetition prefix
  Short,    // two bytes: int n, a conditional jump or loop to a label taken as short
  Near,     // three bytes: a near jmp (to a label, taken as near) or call
};

// One 8086 operation's row: all that the text, the size model, the
// peephole, the state's accesses and the check of undefined flags know of
// it.  Flags are the 8086's bits (kCF to kOF, insn.h).
struct OpRow {
  Op op;
  const char* name;  // the mnemonic; a b or w follows where the operation has a size
  Encoding encoding;
  bool reads_src, reads_dst, writes_dst;  // its operands (a lea reads only src's address)
  // The word registers it reads and changes besides its operands (regs86,
  // facts.h): the accumulator of cbw, mul and the rest, CX of loop, SI and
  // DI of the string operations.
  uint8_t uses, changes;
  bool forgets;        // the peephole knows nothing after it: control goes on elsewhere, or ES:DI was written
  bool via_register;   // a slot it reads may be read from the register that holds it instead
  bool takes_imm;      // its src may be an immediate
  unsigned sets, leaves, reads;  // flags (a condition's, a routine's and a count in CL: flag_use)
  bool count_in_cl;    // a shift or rotate: by CL, OF is undefined (defined for a count of 1 only)
};
// The row of operation op.
const OpRow& op_row(Op op);

// The flags operation `o` reads, sets and leaves undefined on the 8086, or
// on some later CPU: its row's, a jump's condition's, a routine's (its row
// in facts.h), and OF undefined after a shift or rotate by CL.
struct FlagUse86 {
  unsigned reads = 0, sets = 0, leaves = 0;
};
FlagUse86 flag_use(const Op86& o);

// The GNU as line of `o` (a label as "name:").
std::string text(const Op86& o);
// Whether `o` may change FLAGS.
bool writes_flags(const Op86& o);

// The bytes the assembler makes of `o`: exact but for jumps to labels,
// taken as short where conditional and near where not (0 for a label or an
// operation the peephole took out).
int size86(const Op86& o);

// The 386 register words (bit w for word w, as word_bit numbers them)
// that operation o reads, and those it writes whole: their slots in t_regs
// (at `regs`) through absolute operands in DS, as the translation reaches
// the state before base_state, and SI and DI, which hold ESI's and EDI's
// low words (as a register, a base, a string operation's pointer).  A
// routine's call is its caller's to count (its row's reads and writes).
struct StateAccess {
  unsigned reads = 0, writes = 0;
};
StateAccess state_access(const Op86& o, uint32_t regs);
// The bytes `o` reads or writes at its operand: its size, a word for a
// push or pop.
int operand_size(const Op86& o);
// Whether memory operand l is based on BX (BX, BX+SI, BX+DI).
bool based_on_bx(const Loc& l);
// Whether the value `o` leaves in its dst depends on what dst held: as its
// row says, but for an and with 0, which the translation uses to write a
// word's 0 in fewer bytes than a move.
bool reads_dst_value(const Op86& o);
// The scratch register that word or byte register r is, or is part of
// (0-3: AX CX DX BX), or -1 for SP, BP, SI, DI and the segment registers.
int scratch(R86 r);
// The words of t_regs that `size` bytes at absolute operand l overlap in
// any segment (as SS or ES may be DS), or 0 for a based operand, which is a
// 386 instruction's and never reaches the state (it lies past the
// program's variables and its stack's top, below the copy of TZ, com.ld).
unsigned absolute_words(const Loc& l, int size, uint32_t regs);
// The words of t_regs that `size` bytes at operand l overlap (absolute, in
// DS), or 0.
unsigned state_words(const Loc& l, int size, uint32_t regs);
// The word of t_regs (by word_bit's numbering) that absolute operand l (DS,
// no base) starts, or -1: of a word operand the word, of a byte the word
// whose low byte it is.
int state_slot(const Loc& l, uint32_t regs);

}  // namespace translate86

#endif
