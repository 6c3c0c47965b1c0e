// SPDX-License-Identifier: MIT
// Typed 8086 operations: one row each, and what the passes read from the
// rows: their text, their sizes, their flags and their accesses to the state.
#include "ops.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace translate86 {

// Makes a register operand. The other fields keep their defaults, which lets flag_use compare a
// whole Loc with reg86(R86::CL).
Loc reg86(R86 r) {
  Loc l;
  l.kind = Loc::Reg;
  l.reg = r;
  return l;
}
// Keeps all 32 bits of v, and the text prints them all, so a caller that wants one word masks
// first, as imul does with in.imm & 0xFFFF.
Loc imm86(uint32_t v) {
  Loc l;
  l.kind = Loc::Imm;
  l.imm = v;
  return l;
}
// The displacement is signed. Without a base it is an absolute address, and the readers below cut
// it to 16 bits; with a base it is added to the registers and keeps its sign.
Loc mem86(Pre86 seg, int32_t disp, Base86 base) {
  Loc l;
  l.kind = Loc::Mem;
  l.seg = seg;
  l.disp = disp;
  l.base = base;
  return l;
}
// Serves jumps and calls, whose target goes in dst, and also a Label row, whose dst holds the
// label being defined.
Loc to86(const Label& target) {
  Loc l;
  l.kind = Loc::Target;
  l.target = target;
  return l;
}

namespace {

using namespace regs86;
constexpr unsigned kFlags = kCF | kPF | kZF | kSF | kOF;
// inc and dec leave CF as it was, so a carry can be kept across them and a pass must not take them
// as setting it.
constexpr unsigned kNoCF = kFlags & ~kCF;
using E = Encoding;

// The operations, in the order of Op, from the 8086 manual's instruction
// descriptions: operands read and written, the registers each uses and
// changes besides, and the flags each sets, leaves undefined and reads (AF,
// which nothing here reads, left out).  MUL and IMUL define only CF and
// OF, DIV none; a call's flags are its routine's (flag_use), else all set.
constexpr OpRow kOps[] = {
    // op        name      encoding  src    dst    writes uses      changes   forgets via    imm    sets    leaves reads  by CL
    {Op::Add,   "add",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Or,    "or",     E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Adc,   "adc",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, kCF, false},
    {Op::Sbb,   "sbb",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, kCF, false},
    {Op::And,   "and",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Sub,   "sub",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Xor,   "xor",    E::Alu,    true,  true,  true,  0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Cmp,   "cmp",    E::Alu,    true,  true,  false, 0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Mov,   "mov",    E::Move,   true,  false, true,  0,        0,        false, false, true,  0,      0, 0,   false},
    {Op::Test,  "test",   E::Test,   true,  true,  false, 0,        0,        false, true,  true,  kFlags, 0, 0,   false},
    {Op::Inc,   "inc",    E::IncDec, true,  true,  true,  0,        0,        false, false, false, kNoCF,  0, 0,   false},
    {Op::Dec,   "dec",    E::IncDec, true,  true,  true,  0,        0,        false, false, false, kNoCF,  0, 0,   false},
    {Op::Neg,   "neg",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kFlags, 0, 0,   false},
    {Op::Shl,   "shl",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kFlags, 0, 0,   true},
    {Op::Shr,   "shr",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kFlags, 0, 0,   true},
    {Op::Sar,   "sar",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kFlags, 0, 0,   true},
    {Op::Rcl,   "rcl",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kCF | kOF, 0, kCF, true},
    {Op::Rcr,   "rcr",    E::ModRM,  true,  true,  true,  0,        0,        false, false, false, kCF | kOF, 0, kCF, true},
    {Op::Lea,   "lea",    E::ModRM,  false, false, true,  0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Push,  "push",   E::Stack,  true,  true,  false, 0,        0,        false, true,  false, 0,      0, 0,   false},
    {Op::Pop,   "pop",    E::Stack,  true,  false, true,  0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Pushf, "pushf",  E::One,    true,  false, false, 0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Popf,  "popf",   E::One,    true,  false, false, 0,        0,        false, false, false, kFlags, 0, 0,   false},
    {Op::Cbw,   "cbw",    E::One,    true,  false, true,  AX,       AX,       false, false, false, 0,      0, 0,   false},
    {Op::Cwd,   "cwd",    E::One,    true,  false, true,  AX,       DX,       false, false, false, 0,      0, 0,   false},
    {Op::Mul,   "mul",    E::ModRM,  true,  true,  false, AX | DX,  AX | DX,  false, false, false, kCF | kOF, kPF | kZF | kSF, 0, false},
    {Op::Imul,  "imul",   E::ModRM,  true,  true,  false, AX | DX,  AX | DX,  false, false, false, kCF | kOF, kPF | kZF | kSF, 0, false},
    {Op::Div,   "div",    E::ModRM,  true,  true,  false, AX | DX,  AX | DX,  false, false, false, 0,      kFlags, 0, false},
    {Op::Jcc,   "j",      E::Short,  true,  false, false, 0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Jmp,   "jmp",    E::Near,   true,  false, false, 0,        0,        true,  false, false, 0,      0, 0,   false},
    {Op::Call,  "call",   E::Near,   true,  false, false, 0,        0,        true,  false, false, kFlags, 0, 0,   false},
    {Op::Ret,   "ret",    E::Near,   false, true,  false, 0,        0,        true,  false, false, 0,      0, 0,   false},
    {Op::Loop,  "loop",   E::Short,  true,  false, false, CX,       CX,       false, false, false, 0,      0, 0,   false},
    {Op::Int,   "int",    E::Short,  true,  false, false, 0,        0,        true,  false, false, kFlags, 0, 0,   false},
    {Op::Movsb, "movsb",  E::String, true,  false, false, SI | DI,  SI | DI,  true,  false, false, 0,      0, 0,   false},
    {Op::Stosb, "stosb",  E::String, true,  false, false, AX | DI,  DI,       true,  false, false, 0,      0, 0,   false},
    {Op::Scasb, "scasb",  E::String, true,  false, false, AX | DI,  DI,       true,  false, false, kFlags, 0, 0,   false},
    {Op::Nop,   "nop",    E::One,    true,  false, false, 0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Data,  ".byte",  E::Data,   false, false, false, 0,        0,        false, false, false, 0,      0, 0,   false},
    {Op::Label, "",       E::None,   false, false, false, 0,        0,        false, false, false, 0,      0, 0,   false},
};
// op_row indexes the table by the Op's value without a check, so a new Op needs its row here and
// Label must stay the last.
static_assert(std::size(kOps) == static_cast<size_t>(Op::Label) + 1, "a row for each Op");
static_assert(in_order(kOps, &OpRow::op), "the rows in the order of Op");

// The flags each condition reads (the 8086 manual's conditional jumps), by Cond.
constexpr unsigned kCondFlags[16] = {kOF, kOF, kCF, kCF, kZF, kZF, kCF | kZF, kCF | kZF,
                                     kSF, kSF, kPF, kPF, kSF | kOF, kSF | kOF, kZF | kSF | kOF, kZF | kSF | kOF};

// The registers' and bases' names, by R86 and Base86.
const char* const kRegNames[] = {"%ax", "%cx", "%dx", "%bx", "%sp", "%bp", "%si", "%di", "%al", "%cl",
                                 "%dl", "%bl", "%ah", "%ch", "%dh", "%bh", "%es", "%cs", "%ss", "%ds"};
// Indexed by Base86, with the empty name last for no base at all; a change to that enum's order
// changes the addresses printed.
const char* const kBaseNames[] = {"(%bx,%si)", "(%bx,%di)", "(%bp,%si)", "(%bp,%di)", "(%si)", "(%di)", "(%bp)",
                                  "(%bx)", ""};
// Indexed by Pre86. The first, empty name is for an operand without an override.
const char* const kPrefixNames[] = {"", "%es:", "%cs:", "%ss:"};
// The operand in AT&T syntax. A based address prints its displacement as a signed decimal and
// leaves out a 0: -2 on BP gives -2(%bp), 0 on SI gives (%si).
std::string operand(const Loc& l) {
  switch (l.kind) {
    case Loc::None: return "";
    case Loc::Reg: return kRegNames[static_cast<int>(l.reg)];
    case Loc::Imm: return "$" + hex(l.imm);
    case Loc::Target: return text(l.target);
    case Loc::Mem:
      // An absolute address wraps at 64K, so a displacement of -2 prints as FFFEh.
      if (l.base == Base86::None) return kPrefixNames[static_cast<int>(l.seg)] + hex(static_cast<uint32_t>(l.disp) & 0xFFFF);
      return kPrefixNames[static_cast<int>(l.seg)] + (l.disp ? std::to_string(l.disp) : std::string()) +
             kBaseNames[static_cast<int>(l.base)];
  }
  return "";
}

}  // namespace

const OpRow& op_row(Op op) { return kOps[static_cast<size_t>(op)]; }

// Each kind has its own prefix, so an instruction's label, its fast form and its entry can share
// one address and still differ in name.
std::string text(const Label& l) {
  char b[24];
  switch (l.kind) {
    case Label::None: return "";
    case Label::Insn: std::snprintf(b, sizeof b, "t_%04x", l.addr); return b;
    case Label::Fast: std::snprintf(b, sizeof b, "f_%04x", l.addr); return b;
    case Label::Entry: std::snprintf(b, sizeof b, "e_%04x", l.addr); return b;
    case Label::Local: return ".L" + std::to_string(l.addr) + "_" + std::to_string(l.index);
    case Label::FastLocal: return ".Lf" + std::to_string(l.addr) + "_" + std::to_string(l.index);
    // A nonzero index gives the name ending in r, 0 the one ending in f, so one address can have
    // two such labels.
    case Label::Stop: return ".Lstop" + std::to_string(l.addr) + (l.index ? "r" : "f");
    // The name of the label built from the via fields is part of this one, so equal indexes with
    // different via labels do not collide.
    case Label::Through: return ".Lfb" + std::to_string(l.index) + "_" + text(Label::of(l.via, l.via_addr, l.via_index));
    case Label::Hop: return ".Lh" + std::to_string(l.index);
    // A routine has no symbol here: its address itself is printed as the target.
    case Label::Routine: return hex(l.addr);
    case Label::End: return "t_code_end";
  }
  return "";
}

// One line of assembler text, source before destination. The source is printed with a comma after
// it, so an operation with a single operand must hold it in dst, as push, mul and div do.
std::string text(const Op86& o) {
  if (o.op == Op::Label) return text(o.dst.target) + ":";
  if (o.op == Op::Data && o.dst.kind == Loc::Target) return "    .word " + text(o.dst.target);
  if (o.op == Op::Data) {  // `size` bytes of src.imm, low byte first
    std::string s = "    .byte ";
    // The shift binds before the mask: 1234h with a size of 2 gives 34h, then 12h. The immediate
    // has 32 bits, so a size above 4 would shift too far.
    for (int k = 0; k < o.size; ++k) s += (k ? ", " : "") + hex(o.src.imm >> (8 * k) & 0xFF);
    return s;
  }
  std::string s = "    ";
  if (o.rep == Rep86::Rep) s += "rep ";
  if (o.rep == Rep86::Repne) s += "repne ";
  s += op_row(o.op).name;
  if (o.op == Op::Jcc) s += kCondNames[index_of(o.cc)];
  // A size of 0 prints no suffix. The string operations' names already end in b, so a size there
  // would double it.
  if (o.size) s += o.size == 1 ? "b" : "w";
  if (o.src.kind != Loc::None) s += " " + operand(o.src) + ",";
  if (o.dst.kind != Loc::None) s += " " + operand(o.dst);
  return s;
}

// Starts from the operation's row and corrects it where the operands or the condition decide.
// "Leaves" means undefined afterwards: such a flag is neither kept nor usable.
FlagUse86 flag_use(const Op86& o) {
  const OpRow& row = op_row(o.op);
  FlagUse86 f{row.reads, row.sets, row.leaves};
  // The 8086 defines OF for a shift or rotate by 1 alone. With the count in CL, OF moves from the
  // flags set to those left undefined, whatever CL holds.
  if (row.count_in_cl && o.src == reg86(R86::CL)) {
    f.sets &= ~kOF;
    f.leaves |= kOF;
  }
  // The row of Jcc reads no flags, since that depends on the condition: a jump on CF or ZF must
  // keep both alive.
  if (o.op == Op::Jcc) f.reads = kCondFlags[index_of(o.cc)];
  if (o.op == Op::Call && o.dst.target.kind == Label::Routine) {
    // A routine's label carries its Routine number in index and its address in addr: the number
    // finds the row here, the address is what text prints.
    const RoutineRow& r = routine_row(static_cast<Routine>(o.dst.target.index));
    f.sets = r.sets;
    f.leaves = r.leaves;
  }
  return f;
}

// Goes by the row alone, so each call counts as writing flags, even one to a routine whose own row
// sets none. div counts too, since it leaves them undefined.
bool writes_flags(const Op86& o) {
  const OpRow& row = op_row(o.op);
  return (row.sets | row.leaves) != 0;
}

namespace {

// The bytes a ModRM operand adds after the ModRM byte (a segment override
// included): none for a register, 2 for an absolute address, else the
// displacement's 0, 1 or 2 (BP alone always takes one).
int modrm_extra(const Loc& l) {
  if (l.kind != Loc::Mem) return 0;
  // (SS with BP is the form's own segment: the assembler writes no prefix.)
  const bool bp = l.base == Base86::BP || l.base == Base86::BP_SI || l.base == Base86::BP_DI;
  // An override costs one byte. SS on a BP form costs none, as BP addresses through SS by default.
  const int prefix = l.seg == Pre86::None || (l.seg == Pre86::SS && bp) ? 0 : 1;
  if (l.base == Base86::None) return prefix + 2;
  // BP with no displacement has no encoding of its own: its ModRM pattern means an absolute
  // address. So (%bp) is written with a displacement byte of 0.
  if (l.disp == 0 && l.base != Base86::BP) return prefix;
  // A displacement of 127 takes one byte, 128 takes two. With ES on (%di) and 200 the sum is 1 + 2
  // = 3.
  return prefix + (l.disp >= -128 && l.disp <= 127 ? 1 : 2);
}

bool is_acc(const Loc& l) { return l.kind == Loc::Reg && (l.reg == R86::AX || l.reg == R86::AL); }
// Relies on R86 beginning with the eight word registers, AX to DI.
bool is_word_reg(const Loc& l) { return l.kind == Loc::Reg && l.reg <= R86::DI; }
// Relies on the segment registers being the last in R86, from ES on.
bool is_seg_reg(const Loc& l) { return l.kind == Loc::Reg && l.reg >= R86::ES; }
int imm_bytes(int size) { return size == 1 ? 1 : 2; }

}  // namespace

// The short forms are those of AX and AL with an immediate or an absolute
// address, inc, dec, push and pop of a word register, and the
// sign-extended byte immediate (83h) that the assembler picks where the
// value fits.
int size86(const Op86& o) {
  // A dead operation takes no room.
  if (o.dead) return 0;
  // With no memory operand m is src, a register, an immediate or nothing, for which modrm_extra
  // adds 0.
  const Loc& m = o.dst.kind == Loc::Mem ? o.dst : o.src;  // the r/m operand, where one is memory
  switch (op_row(o.op).encoding) {
    case E::None: return 0;
    case E::Data: return o.size;
    case E::Move:
      // mov has no sign-extended byte form, so a word immediate costs 2 bytes even when small: 3
      // in all to a register, 2 + 2 + 2 = 6 to an absolute address.
      if (o.src.kind == Loc::Imm) return o.dst.kind == Loc::Reg ? 1 + imm_bytes(o.size) : 2 + modrm_extra(o.dst) + imm_bytes(o.size);
      if ((is_acc(o.src) && o.dst.kind == Loc::Mem && o.dst.base == Base86::None) ||
          (is_acc(o.dst) && o.src.kind == Loc::Mem && o.src.base == Base86::None))
        return 1 + modrm_extra(m);  // A0h-A3h: the address as the operand
      return 2 + modrm_extra(m);
    case E::Alu:
      if (o.src.kind == Loc::Imm) {
        // Whether the low byte, sign-extended, gives the word back: FFFFh does (both are -1), 80h
        // does not (128 against -128) and needs its two bytes.
        const bool byte_imm = o.size == 1 || static_cast<int16_t>(o.src.imm) == static_cast<int8_t>(o.src.imm);
        // AL with an immediate takes 1 + 1 = 2 bytes. AX takes 3 either way: 1 + 2 in the short
        // form, or 2 + 0 + 1 with the sign-extended byte.
        if (is_acc(o.dst) && !(o.size == 2 && byte_imm)) return 1 + imm_bytes(o.size);
        return 2 + modrm_extra(o.dst) + (byte_imm ? 1 : 2);
      }
      return 2 + modrm_extra(m);
    case E::Test:
      // test has no sign-extended form either, so the immediate counts at its full size.
      if (o.src.kind == Loc::Imm) return is_acc(o.dst) ? 1 + imm_bytes(o.size) : 2 + modrm_extra(o.dst) + imm_bytes(o.size);
      return 2 + modrm_extra(m);
    // The one-byte form exists for word registers; a byte register such as AL needs the ModRM form
    // of 2 bytes.
    case E::IncDec: return is_word_reg(o.dst) && o.size == 2 ? 1 : 2 + modrm_extra(o.dst);
    case E::Stack: return is_word_reg(o.dst) || is_seg_reg(o.dst) ? 1 : 2 + modrm_extra(o.dst);
    // No immediate is counted: a shift by 1 or by CL has its count in the opcode.
    case E::ModRM: return 2 + modrm_extra(m);
    case E::One: return 1;
    // The repeat prefix is a byte of its own.
    case E::String: return o.rep == Rep86::None ? 1 : 2;
    // An opcode and one byte. For jcc and loop that byte is a signed distance, so the target must
    // lie within -128 to 127 of the next instruction.
    case E::Short: return 2;
    case E::Near: return 3;
  }
  return 0;
}

namespace {

// The 386 register word that 8086 register r holds for the whole
// translation (SI ESI's low word, DI EDI's), as a word of t_regs is
// numbered, or 0.
unsigned home_word(const Loc& l) {
  // Each 386 register has two bits, low word first: ESI is register 6, so its low word is bit 12,
  // and EDI, register 7, has bit 14. Other registers, BP and SP among them, give 0.
  if (l.kind != Loc::Reg) return 0;
  return l.reg == R86::SI ? 1u << 12 : l.reg == R86::DI ? 1u << 14 : 0u;
}

// The home words a memory operand's address reads.
unsigned address_homes(const Loc& l) {
  // Forming an address reads its registers even when the memory is then written, so a store
  // through SI keeps ESI's low word alive.
  if (l.kind != Loc::Mem) return 0;
  switch (l.base) {
    case Base86::BX_SI: case Base86::BP_SI: case Base86::SI: return 1u << 12;
    case Base86::BX_DI: case Base86::BP_DI: case Base86::DI: return 1u << 14;
    case Base86::BP: case Base86::BX: case Base86::None: return 0;
  }
  return 0;
}

// The home words of the registers in `regs` (regs86): SI's and DI's.
unsigned home_words(uint8_t regs) { return (regs & SI ? 1u << 12 : 0u) | (regs & DI ? 1u << 14 : 0u); }

}  // namespace

// The mask of t_regs words that a plain absolute operand touches, given t_regs' address in regs. A
// based or overridden operand gives 0, which says nothing of where it points.
unsigned state_words(const Loc& l, int size, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None || l.seg != Pre86::None) return 0;
  // Taken in 64 bits, so an address below t_regs comes out negative and fails the range test
  // instead of wrapping round.
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  unsigned w = 0;
  // Goes byte by byte, so an operand across two words marks both: with regs 100h, a word at 103h
  // covers bytes 3 and 4, words 1 and 2, mask 6.
  for (int64_t b = off; b < off + size; ++b)
    if (b >= 0 && b < 2 * kWords) w |= 1u << (b / 2);
  return w;
}

// push and pop move a word whatever the operation's size field says.
int operand_size(const Op86& o) { return op_row(o.op).encoding == E::Stack ? 2 : o.size; }

bool based_on_bx(const Loc& l) {
  return l.kind == Loc::Mem && (l.base == Base86::BX || l.base == Base86::BX_SI || l.base == Base86::BX_DI);
}

// An and with 0 gives 0 whatever was there, so the old value need not be kept for it. An xor of a
// register with itself still counts as a read.
bool reads_dst_value(const Op86& o) {
  return op_row(o.op).reads_dst && !(o.op == Op::And && o.src.kind == Loc::Imm && o.src.imm == 0);
}

// The number of the scratch register (AX 0, CX 1, DX 2, BX 3) that r is or is half of, so a change
// to AH is seen as one to AX. SP, BP, SI, DI and the segment registers give -1.
int scratch(R86 r) {
  const int n = static_cast<int>(r);
  if (n <= static_cast<int>(R86::BX)) return n;
  // The bytes run AL, CL, DL, BL, AH, CH, DH, BH, so the low two bits name the word register: CH
  // is 5 past AL, and 5 & 3 = 1, CX.
  if (n >= static_cast<int>(R86::AL) && n <= static_cast<int>(R86::BH)) return (n - static_cast<int>(R86::AL)) & 3;
  return -1;
}

// As state_words, but an operand with a segment override counts too, by its offset alone,
// whichever segment it reaches.
unsigned absolute_words(const Loc& l, int size, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None) return 0;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  unsigned w = 0;
  for (int64_t b = off; b < off + size; ++b)
    if (b >= 0 && b < 2 * kWords) w |= 1u << (b / 2);
  return w;
}

// The number of the t_regs word that starts exactly at the operand: offset 6 is word 3, while an
// odd offset or one outside gives -1. The operand's size is not looked at, so the caller checks
// it.
int state_slot(const Loc& l, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None || l.seg != Pre86::None) return -1;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  return off >= 0 && off < 2 * kWords && off % 2 == 0 ? static_cast<int>(off / 2) : -1;
}

// The masks are uneven on purpose of use: reads holds each word touched even in part, writes those
// replaced whole. What a call's or jump's target accesses does not show here.
StateAccess state_access(const Op86& o, uint32_t regs) {
  StateAccess a;
  const OpRow& row = op_row(o.op);
  if (row.encoding == E::None || row.encoding == E::Data || o.dead) return a;
  const int size = operand_size(o);
  // Address registers count apart from the row's operand columns: lea reads no memory, yet it
  // needs SI for an address on SI.
  a.reads |= home_words(row.uses) | address_homes(o.src) | address_homes(o.dst);
  a.writes |= home_words(row.changes);
  if (row.reads_src) a.reads |= state_words(o.src, o.size, regs) | home_word(o.src);
  if (row.reads_dst) a.reads |= state_words(o.dst, size, regs) | home_word(o.dst);
  // A byte store leaves the word's other half as it was, and a word store at an odd offset covers
  // two words in part, so neither marks a word as written.
  if (row.writes_dst && size == 2) {
    if (state_slot(o.dst, regs) >= 0) a.writes |= 1u << state_slot(o.dst, regs);
    a.writes |= home_word(o.dst);
  }
  return a;
}

}  // namespace translate86
