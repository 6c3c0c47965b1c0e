// SPDX-License-Identifier: MIT
// The data the translator's passes hand each other: a decoded 386
// instruction, with named registers, operations and segments, and the
// flags as liveness tokens.
#ifndef DATELINE_TRANSLATE86_INSN_H
#define DATELINE_TRANSLATE86_INSN_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace translate86 {

// A failure of the build that names what failed: a form with no
// translation, a bad input, or an inconsistency found by a pass.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// v as C hex text ("0x1a"), as the assembler and the messages take it.
std::string hex(uint32_t v);

// ---- Flags, as liveness tokens: the 8086's own bits, and LT apart. ----
constexpr unsigned kCF = 0x001, kPF = 0x004, kZF = 0x040, kSF = 0x080, kOF = 0x800;
constexpr unsigned kLT = 0x1000;  // SF xor OF, what jl/jge/jle/jg read
constexpr unsigned kAll = kCF | kPF | kZF | kSF | kOF | kLT;

// The 386's registers in their encoding order (that of ModRM and of the
// 40h+r forms); as byte registers the same numbers are AL CL DL BL AH CH DH BH.
enum class Reg : int8_t { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, None = -1 };
using enum Reg;
constexpr Reg kNoReg = Reg::None;
static_assert(static_cast<int>(ESP) == (0x24 & 7) && static_cast<int>(EDI) == 7);  // (SIB 24h: (%esp) alone)
// A register's number: its encoding, and its place in tables by register;
// the register of an encoding (a ModRM field, the low bits of 40h+r).
constexpr int num(Reg r) { return static_cast<int>(r); }
constexpr size_t index_of(Reg r) { return static_cast<size_t>(r); }
constexpr Reg reg_of(int encoding) { return static_cast<Reg>(encoding); }
// The eight, in their encoding order.
constexpr Reg kRegs[8] = {EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI};
// The ALU operations in their encoding order (bits 3-5 of 00h-3Fh, the /reg
// of 80h-83h); the shifts by their /reg in C1h and D1h.
enum class Alu : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp };
static_assert(static_cast<int>(Alu::Or) == 0x08 >> 3 && static_cast<int>(Alu::And) == 0x20 >> 3 &&
              static_cast<int>(Alu::Sub) == 0x28 >> 3 && static_cast<int>(Alu::Cmp) == 0x38 >> 3);
enum class Shift : uint8_t { Shl = 4, Shr = 5, Sar = 7 };
static_assert(static_cast<int>(Shift::Shl) == (0xE0 >> 3 & 7) && static_cast<int>(Shift::Shr) == (0xE8 >> 3 & 7) &&
              static_cast<int>(Shift::Sar) == (0xF8 >> 3 & 7));  // the ModRM bytes of shl, shr, sar %eax
// The /reg of an ALU operation or a shift; an operation's place in tables in Alu's order.
constexpr int slash(Alu a) { return static_cast<int>(a); }
constexpr int slash(Shift s) { return static_cast<int>(s); }
constexpr size_t index_of(Alu a) { return static_cast<size_t>(a); }
// The segment registers in their encoding order (the /reg of 8Ch and 8Eh;
// bits 3-4 of the prefixes 26h, 2Eh, 36h and 3Eh, then 64h and 65h); None:
// no override.
enum class Seg : int8_t { ES, CS, SS, DS, FS, GS, None = -1 };
static_assert(static_cast<int>(Seg::SS) == (0x36 >> 3 & 3) && static_cast<int>(Seg::DS) == (0x3E >> 3 & 3) &&
              static_cast<int>(Seg::FS) == 4 && static_cast<int>(Seg::GS) == 5);
constexpr int slash(Seg s) { return static_cast<int>(s); }
constexpr size_t index_of(Seg s) { return static_cast<size_t>(s); }

// The condition codes in their encoding order: the low nibble of 70h-7Fh
// (jcc), of 0Fh 80h-8Fh and 0Fh 90h-9Fh; the 8086's own conditional jumps
// (70h-7Fh) take the same.  A condition's inverse differs in bit 0.
enum class Cond : uint8_t { O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G };
static_assert(static_cast<int>(Cond::B) == 0x72 - 0x70 && static_cast<int>(Cond::E) == 0x74 - 0x70 &&
              static_cast<int>(Cond::L) == 0x7C - 0x70 && static_cast<int>(Cond::G) == 0x7F - 0x70);
constexpr Cond inverse(Cond c) { return static_cast<Cond>(static_cast<uint8_t>(c) ^ 1u); }
constexpr size_t index_of(Cond c) { return static_cast<size_t>(c); }

// What an instruction does, as the emitter sees it.
enum class Kind {
  Alu, Test, IncDec, Push, Pop, PushImm, PushMem, Nop, Cbw, Imul, Mov, MovImm, Lea, MovSeg, MovFromSeg, Cwd, Stos, Movs,
  Scas, Shift, Ret, Int, Call, Jmp, Jcc, Setcc, Movx, Neg, Div, Idiv
};

// How an instruction uses the flags: what it reads, sets and leaves
// undefined, decided by its form and, for a few, its operands.
enum class FlagUse {
  None,       // moves, pushes, lea, string moves and stores, jmp, ret
  Arith,      // add, or, and, sub, xor, cmp, test, neg: all set
  Carry,      // adc, sbb: all set, CF read
  IncDec,     // all but CF set
  Shift,      // by the count: CF PF ZF SF set, OF undefined
  Undefined,  // imul, div, idiv, call: all undefined
  Interrupt,  // int 21h: CF set, the rest undefined
  Condition,  // jcc, setcc: the condition's flags read
  Scan,       // scas: all set; with repne also read (a count of 0 sets none)
};

// One operand as decoded from its form's row (decode.h's Form::Slot): what
// it is, its size in bytes and whether the instruction reads it, writes it
// or both.  A memory operand's address registers are read whatever its
// role; an address (lea's) is computed, its memory never reached.
struct Arg {
  enum What : uint8_t { Reg, Mem, Address, Imm } what = Reg;
  uint8_t role = 0;  // kRead, kWrite
  translate86::Reg reg = kNoReg;  // Reg: the register (a byte's AL..BH by its number)
  int size = 0;
};
constexpr uint8_t kRead = 1, kWrite = 2;

// One decoded 386 instruction of the forms this translator knows.
struct Insn {
  uint32_t addr = 0, len = 0;
  std::vector<uint8_t> bytes;
  bool o32 = false, a32 = false, rep = false, repne = false, esc = false;
  Seg seg = Seg::None;  // the override
  uint8_t op = 0;
  Kind kind = Kind::Mov;
  FlagUse flags = FlagUse::None;
  int size = 0;       // operand size in bytes
  Alu alu = Alu::Add;        // Alu: the operation
  Shift shift = Shift::Shl;  // Shift: the shift
  bool dec = false;          // IncDec: a dec, not an inc
  Cond cc = Cond::O;  // Jcc, Setcc: the condition
  bool dir = false;   // Alu/Mov: the register operand is the destination
  bool sx = false;    // Movx: sign-extends
  int srcsize = 0;    // Movx: the source's size
  // The ModRM operand.
  bool modrm = false, mem = false;
  int mod = 0, reg = 0, rm = 0;
  Reg base = kNoReg, index = kNoReg;  // 32-bit addressing (16-bit: rm)
  int scale = 0;
  int64_t disp = 0;
  bool absolute = false;  // memory: a displacement alone
  bool has_imm = false;
  uint32_t imm = 0;
  uint32_t target = 0;  // Jmp, Jcc, Call
  bool terminates = false;  // Int: DOS function 4Ch, from which no run returns
  bool whole_end = false;   // terminates: it reads every register word (--whole-end), else EAX's low word
  std::string form;     // the forms list's key
  std::string name;     // its mnemonic
  // Its operands, the destination (where it has one) first and an
  // immediate last; the implicit ones (the string instructions', divide's,
  // int 21h's, the stack's) are its kind's to say.
  Arg args[3];
  int nargs = 0;

  // The ModRM fields (or the register of a 40h+r form, in rm) as
  // registers; for a byte operand they name AL..BH, whose word is that of
  // the register numbered n & 3.
  Reg r_rm() const { return reg_of(rm); }
  Reg r_reg() const { return reg_of(reg); }
  // (Where control goes after it: its kind's row, kinds.h.)
};

// `in`'s operands, as decoded.
inline std::span<const Arg> args_of(const Insn& in) { return {in.args, static_cast<size_t>(in.nargs)}; }

// The register that `in`'s first operand (a destination, or what a
// compare, test or divide reads first) is, or kNoReg: memory, or none.
inline Reg first_reg(const Insn& in) { return in.nargs > 0 && in.args[0].what == Arg::Reg ? in.args[0].reg : kNoReg; }

// The flags `in` reads, sets and leaves undefined, as liveness tokens.
struct FlagEffect {
  unsigned reads = 0, defs = 0, undefs = 0;
};
FlagEffect effect(const Insn& in);

// The condition names, by the low nibble of 70h-7Fh.
extern const char* const kCondNames[16];
// The ALU operations' names, by Alu.
extern const char* const kAluNames[8];

}  // namespace translate86

#endif
