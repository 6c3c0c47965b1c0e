// SPDX-License-Identifier: MIT
// The first pass: the 386 part's bytes to a list of instructions, driven by
// one table of the forms the translator takes.
#ifndef DATELINE_TRANSLATE86_DECODE_H
#define DATELINE_TRANSLATE86_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "insn.h"

namespace translate86 {

// One accepted form: an opcode (or a run of them, `op` to `last`) with its
// /reg where that selects the form, how its operands are encoded, its
// size, how it uses the flags and what it needs of its prefixes.
struct Form {
  bool esc;             // after 0Fh
  uint8_t op, last;     // the opcodes, first and last
  int reg;              // the /reg it takes, or kAnyReg
  Kind kind;
  enum Operand { None, ModRM, Acc, RegInOp, Rel8, Rel, Moffs, Number } operand;
  enum Imm { NoImm, ImmSize, ImmSizeSx, Imm8, Imm8Sx, One } imm;
  enum Size { Byte, Wide, ByOp, Word } size;  // Wide: 16 or, after 66h, 32 bits; ByOp: a byte when bit 0 is clear
  FlagUse flags;
  unsigned needs;       // kNeed* bits
  const char* key;      // the forms list's key; null: the opcode (and /reg)
  const char* name;     // the mnemonic; null: from the operation or condition
  // Its operands besides an immediate (which comes last, by `imm`): the
  // destination's slot and role, then the source's, read.  A row of a
  // direction bit (bit 1: to the register) gives its first opcode's; the
  // decoder swaps them for the others.
  enum Slot : uint8_t {
    No,
    E,  // the ModRM operand, register or memory, of the operand size
    X,  // the same, of movzx's and movsx's source size
    G,  // the register of ModRM's /reg
    A,  // AL, AX or EAX
    O,  // the register in the opcode's low bits
    M,  // the ModRM operand's address (lea's), its memory never reached
  };
  Slot dst = No;
  uint8_t role = 0;     // the destination's: kRead, kWrite
  Slot src = No;
};
constexpr int kAnyReg = -1;
// What a form needs of its prefixes and operands, else it is refused.
constexpr unsigned kNeedO32 = 1, kNeedMem = 2, kNoA32 = 4, kNoOverride = 8, kRepOk = 16, kRepneOk = 32, kNotESP = 64;

// The table, in opcode order.
const std::vector<Form>& forms();

// Decodes `image` (loaded at `origin`) one instruction at a time.
class Decoder {
 public:
  Decoder(const std::vector<uint8_t>& image, uint32_t origin) : image_(image), origin_(origin) {}

  // The instruction at `addr`.  Throws Failure, naming the address, the
  // bytes and the mnemonic, on a form the table lacks; and on a read past
  // the image.
  Insn decode(uint32_t addr);

 private:
  void prefixes(Insn& in);
  const Form& form(Insn& in);
  void encoding(Insn& in, const Form& f);
  static void operation(Insn& in, const Form& f);
  void needs(const Insn& in, const Form& f);
  void name(Insn& in, const Form& f);
  uint8_t peek();
  uint8_t byte();
  uint32_t word16();
  uint32_t word32();
  void immediate(Insn& in, int n, bool sign_extend);
  void modrm(Insn& in);
  [[noreturn]] void refuse();

  const std::vector<uint8_t>& image_;
  uint32_t origin_, pos_ = 0, start_ = 0, opcode_at_ = 0;
};

// The mnemonic of the instruction whose opcode starts b[i], for the
// build's refusals: every one-byte opcode and the common two-byte ones.
std::string mnemonic(const std::vector<uint8_t>& b, size_t i);

// Decodes from `start` to `end` (addresses at `origin`), one instruction
// after the other.
std::vector<Insn> decode_all(const std::vector<uint8_t>& image, uint32_t origin, uint32_t start, uint32_t end);

}  // namespace translate86

#endif
