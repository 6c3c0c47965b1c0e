// SPDX-License-Identifier: MIT
// translate86: DATELINE.COM's 386 part, translated into 8086 code when the
// program is built.
//
// Usage: translate86 IMAGE MAP OUT.s FORMS [--end=ADDRESS] [--start-flags] [--dump=FROM-TO]
//   IMAGE  the linked program without its translation (loaded at 100h)
//   MAP    its link map, for _start386, __code386_end, __translation,
//          __bss_start and the run-time's symbols (runtime86.S)
//   OUT.s  the translation, GNU as source for the 8086 (.arch i8086), to be
//          linked at __translation; its section .tpoints lists, for each
//          386 instruction, its address, where its translation starts and
//          the flags live there (the lockstep test reads it)
//   FORMS  the instruction forms translated, and the liveness figures
//   --end  where the 386 part ends, when not at __code386_end (the tests'
//          small programs)
//   --start-flags  the flags at _start386 are given (in the tests' small
//          programs); else reading one there fails the build
//   --dump  for each instruction from FROM to TO, its decoding, the flags
//          live around it and its 8086 lines, on standard output (for
//          whoever has to debug the translation)
// The 386 part is decoded from _start386 on, one instruction after the
// other; an instruction outside the forms below fails the build, naming its
// address, bytes and mnemonic.
//
// How the translation keeps the 386's state is described in runtime86.S.
// Flags: a backward liveness pass over the control flow finds, for each
// instruction, the flags some later instruction reads before they are set
// again; only those are computed.  Flags are dead at a call and at a return
// (the compiler never passes flags across either), and a read of a flag an
// instruction leaves undefined fails the build.  The signed conditions read
// SF and OF only as SF xor OF (the pseudo-flag LT), which a double-word
// compare can give without computing either.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/state86.h"

namespace {

// ---- Flags, as liveness tokens: the 8086's own bits, and LT apart. ----
constexpr unsigned kCF = 0x001, kPF = 0x004, kZF = 0x040, kSF = 0x080, kOF = 0x800;
constexpr unsigned kLT = 0x1000;  // SF xor OF, what jl/jge/jle/jg read
constexpr unsigned kAll = kCF | kPF | kZF | kSF | kOF | kLT;

// The flags each condition code (the low nibble of 70h-7Fh) reads.
constexpr unsigned kCondReads[16] = {kOF, kOF, kCF, kCF, kZF, kZF, kCF | kZF, kCF | kZF,
                                     kSF, kSF, kPF, kPF, kLT, kLT, kZF | kLT, kZF | kLT};
const char* const kCondNames[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                    "s", "ns", "p", "np", "l", "ge", "le", "g"};
const char* const kAluNames[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// v as C hex text ("0x1a"), as the assembler and the messages take it.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// ---- Decoding ----

enum class Kind {
  Alu, Test, IncDec, Push, Pop, PushImm, PushMem, Nop, Cbw, Imul, Mov, MovImm, Lea, MovSeg, MovFromSeg, Cwd, Stos, Movs, Scas, Shift,
  Ret, Int, Call, Jmp, Jcc, Setcc, Movx, Neg, Div, Idiv
};

// One decoded 386 instruction of the forms this translator knows.
struct Insn {
  uint32_t addr = 0, len = 0;
  std::vector<uint8_t> bytes;
  bool o32 = false, a32 = false, rep = false, repne = false, esc = false;
  int seg = -1;  // override: 0 ES, 1 CS, 2 SS, 3 DS, 4 FS, 5 GS
  uint8_t op = 0;
  Kind kind = Kind::Mov;
  int size = 0;       // operand size in bytes
  int alu = 0;        // Alu: 0-7 add..cmp; Shift: 4 shl, 5 shr, 7 sar; IncDec: 0 inc, 1 dec
  int cc = 0;         // Jcc, Setcc
  bool dir = false;   // Alu/Mov: the register operand is the destination
  bool sx = false;    // Movx: sign-extends
  int srcsize = 0;    // Movx: the source's size
  // The ModRM operand.
  bool modrm = false, mem = false;
  int mod = 0, reg = 0, rm = 0;
  int base = -1, index = -1, scale = 0;  // 32-bit addressing (or 16-bit: rm)
  int64_t disp = 0;
  bool absolute = false;  // memory: a displacement alone
  bool has_imm = false;
  uint32_t imm = 0;
  uint32_t target = 0;  // Jmp, Jcc, Call
  std::string form;     // the forms list's key
  std::string name;     // its mnemonic
};

// The mnemonics of one-byte opcodes, for the build's refusals.
std::string mnemonic(const std::vector<uint8_t>& b, size_t i) {
  static const char* const one[256] = {
      "add", "add", "add", "add", "add", "add", "push es", "pop es", "or", "or", "or", "or", "or", "or", "push cs", "",
      "adc", "adc", "adc", "adc", "adc", "adc", "push ss", "pop ss", "sbb", "sbb", "sbb", "sbb", "sbb", "sbb", "push ds", "pop ds",
      "and", "and", "and", "and", "and", "and", "es", "daa", "sub", "sub", "sub", "sub", "sub", "sub", "cs", "das",
      "xor", "xor", "xor", "xor", "xor", "xor", "ss", "aaa", "cmp", "cmp", "cmp", "cmp", "cmp", "cmp", "ds", "aas",
      "inc", "inc", "inc", "inc", "inc", "inc", "inc", "inc", "dec", "dec", "dec", "dec", "dec", "dec", "dec", "dec",
      "push", "push", "push", "push", "push", "push", "push", "push", "pop", "pop", "pop", "pop", "pop", "pop", "pop", "pop",
      "pusha", "popa", "bound", "arpl", "fs", "gs", "data16", "addr16", "push", "imul", "push", "imul", "insb", "insw", "outsb", "outsw",
      "jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja", "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg",
      "grp1", "grp1", "grp1", "grp1", "test", "test", "xchg", "xchg", "mov", "mov", "mov", "mov", "mov", "lea", "mov", "pop",
      "nop", "xchg", "xchg", "xchg", "xchg", "xchg", "xchg", "xchg", "cbw", "cwd", "lcall", "fwait", "pushf", "popf", "sahf", "lahf",
      "mov", "mov", "mov", "mov", "movsb", "movsw", "cmpsb", "cmpsw", "test", "test", "stosb", "stosw", "lodsb", "lodsw", "scasb", "scasw",
      "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov", "mov",
      "grp2", "grp2", "ret", "ret", "les", "lds", "mov", "mov", "enter", "leave", "lret", "lret", "int3", "int", "into", "iret",
      "grp2", "grp2", "grp2", "grp2", "aam", "aad", "salc", "xlat", "fpu", "fpu", "fpu", "fpu", "fpu", "fpu", "fpu", "fpu",
      "loopne", "loope", "loop", "jcxz", "in", "in", "out", "out", "call", "jmp", "ljmp", "jmp", "in", "in", "out", "out",
      "lock", "icebp", "repne", "rep", "hlt", "cmc", "grp3", "grp3", "clc", "stc", "cli", "sti", "cld", "std", "grp4", "grp5"};
  static const char* const grp1[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
  static const char* const grp2[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"};
  static const char* const grp3[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
  static const char* const grp5[8] = {"inc", "dec", "call", "lcall", "jmp", "ljmp", "push", "(bad)"};
  if (i >= b.size()) return "(cut short)";
  uint8_t op = b[i];
  int r = i + 1 < b.size() ? (b[i + 1] >> 3) & 7 : 0;
  if (op == 0x0F) {
    if (i + 1 >= b.size()) return "(cut short)";
    uint8_t o2 = b[i + 1];
    if (o2 >= 0x80 && o2 < 0x90) return std::string("j") + kCondNames[o2 & 15];
    if (o2 >= 0x90 && o2 < 0xA0) return std::string("set") + kCondNames[o2 & 15];
    switch (o2) {
      case 0x0B: return "ud2";
      case 0x31: return "rdtsc";
      case 0xA2: return "cpuid";
      case 0xA0: return "push fs";
      case 0xA1: return "pop fs";
      case 0xA8: return "push gs";
      case 0xA9: return "pop gs";
      case 0xAF: return "imul";
      case 0xB6: case 0xB7: return "movzx";
      case 0xBE: case 0xBF: return "movsx";
      case 0xA4: case 0xA5: return "shld";
      case 0xAC: case 0xAD: return "shrd";
      case 0xBC: return "bsf";
      case 0xBD: return "bsr";
      default: return "two-byte opcode";
    }
  }
  std::string n = one[op];
  if (n == "grp1") return grp1[r];
  if (n == "grp2") return grp2[r];
  if (n == "grp3") return grp3[r];
  if (n == "grp4") return r == 0 ? "inc" : r == 1 ? "dec" : "(bad)";
  if (n == "grp5") return grp5[r];
  return n;
}

class Decoder {
 public:
  Decoder(const std::vector<uint8_t>& image, uint32_t origin) : image_(image), origin_(origin) {}

  // The instruction at `addr`; throws Failure on a form it does not know.
  Insn decode(uint32_t addr) {
    Insn in;
    in.addr = addr;
    pos_ = addr;
    start_ = addr;
    for (;;) {
      uint8_t b = peek();
      if (b == 0x66) in.o32 = true;
      else if (b == 0x67) in.a32 = true;
      else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) in.seg = (b >> 3) & 3;
      else if (b == 0x64 || b == 0x65) in.seg = 4 + (b & 1);
      else if (b == 0xF3) in.rep = true;
      else if (b == 0xF2) in.repne = true;
      else break;
      ++pos_;
    }
    opcode_at_ = pos_;
    uint8_t op = byte();
    if (op == 0x0F) {
      in.esc = true;
      op = byte();
    }
    in.op = op;
    int wide = in.o32 ? 4 : 2;
    auto refuse = [&]() -> Insn& { fail(in); return in; };
    if (!in.esc) {
      // add, or, and, sub, xor and cmp in all six encodings (r/m,r and r,r/m
      // of bytes and words; AL and eAX with an immediate); adc and sbb only
      // through 83h.
      static const std::set<uint8_t> alu_forms = {
          0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
          0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D};
      if (op < 0x40 && (op & 7) < 6 && !alu_forms.count(op)) refuse();
      if (op < 0x40 && (op & 7) < 4) {  // ALU r/m, reg and reg, r/m
        in.kind = Kind::Alu;
        in.alu = op >> 3;
        in.size = (op & 1) ? wide : 1;
        in.dir = op & 2;
        modrm(in);
        in.form = two(op);
        in.name = kAluNames[in.alu];
      } else if (op < 0x40 && (op & 7) >= 4 && (op & 7) < 6) {  // ALU AL/eAX, imm
        in.kind = Kind::Alu;
        in.alu = op >> 3;
        in.size = (op & 1) ? wide : 1;
        in.mod = 3;
        in.rm = 0;
        in.dir = false;
        immediate(in, in.size, false);
        in.form = two(op);
        in.name = kAluNames[in.alu];
      } else if (op >= 0x40 && op < 0x50) {
        in.kind = Kind::IncDec;
        in.alu = op >= 0x48;
        in.size = wide;
        in.mod = 3;
        in.rm = op & 7;
        in.form = op < 0x48 ? "40+r" : "48+r";
        in.name = op < 0x48 ? "inc" : "dec";
      } else if (op >= 0x50 && op < 0x60) {
        in.kind = op < 0x58 ? Kind::Push : Kind::Pop;
        in.size = wide;
        in.mod = 3;
        in.rm = op & 7;
        if (in.rm == 4) refuse();
        in.form = op < 0x58 ? "50+r" : "58+r";
        in.name = op < 0x58 ? "push" : "pop";
      } else if (op == 0x68) {  // push imm16/32
        in.kind = Kind::PushImm;
        in.size = wide;
        immediate(in, wide, false);
        in.form = "68";
        in.name = "push";
      } else if (op == 0x90) {  // nop, and xchg %eax,%eax, which is one
        in.kind = Kind::Nop;
        in.form = "90";
        in.name = "nop";
      } else if (op == 0x98) {  // cbtw, or with 66h cwtl
        in.kind = Kind::Cbw;
        in.size = wide;
        in.form = "98";
        in.name = in.o32 ? "cwtl" : "cbtw";
      } else if (op == 0xA8 || op == 0xA9) {  // test AL/eAX, imm
        in.kind = Kind::Test;
        in.size = op == 0xA8 ? 1 : wide;
        in.mod = 3;
        in.rm = 0;
        immediate(in, in.size, false);
        in.form = two(op);
        in.name = "test";
      } else if (op == 0x69 || op == 0x6B) {
        in.kind = Kind::Imul;
        in.size = wide;
        modrm(in);
        immediate(in, op == 0x6B ? 1 : wide, true);
        in.form = two(op);
        in.name = "imul";
      } else if (op == 0x6A) {
        in.kind = Kind::PushImm;
        in.size = wide;
        immediate(in, 1, true);
        in.form = "6A";
        in.name = "push";
      } else if (op >= 0x70 && op < 0x80) {
        in.kind = Kind::Jcc;
        in.cc = op & 15;
        int8_t rel = static_cast<int8_t>(byte());
        in.target = (pos_ + static_cast<uint32_t>(rel)) & 0xFFFF;
        in.form = "70+cc";
        in.name = std::string("j") + kCondNames[in.cc];
      } else if (op == 0x80 || op == 0x81 || op == 0x83) {
        in.kind = Kind::Alu;
        in.size = op == 0x80 ? 1 : wide;
        modrm(in);
        in.alu = in.reg;
        immediate(in, op == 0x81 ? in.size : 1, op == 0x83);
        in.form = two(op) + "/" + std::to_string(in.reg);
        in.name = kAluNames[in.alu];
        static const std::set<std::string> known = {"80/1", "80/7", "81/0", "81/5", "81/7",
                                                     "83/0", "83/1", "83/2", "83/3", "83/4", "83/5", "83/7"};
        if (!known.count(in.form)) refuse();
      } else if (op == 0x84 || op == 0x85) {
        in.kind = Kind::Test;
        in.size = op == 0x84 ? 1 : wide;
        modrm(in);
        in.form = two(op);
        in.name = "test";
      } else if (op >= 0x88 && op <= 0x8B) {
        in.kind = Kind::Mov;
        in.size = (op & 1) ? wide : 1;
        in.dir = op & 2;
        modrm(in);
        in.form = two(op);
        in.name = "mov";
      } else if (op == 0x8D) {
        in.kind = Kind::Lea;
        in.size = wide;
        modrm(in);
        if (!in.mem) refuse();
        in.form = "8D";
        in.name = "lea";
      } else if (op == 0x8E) {
        in.kind = Kind::MovSeg;
        in.size = 2;
        modrm(in);
        if (in.reg != 0 && in.reg != 4 && in.reg != 5) refuse();  // ES FS GS; never DS, SS or CS
        in.form = "8E";
        in.name = "mov sreg";
      } else if (op == 0x99) {
        in.kind = Kind::Cwd;
        in.size = wide;
        in.form = "99";
        in.name = in.o32 ? "cltd" : "cwtd";
      } else if (op == 0xA0 || op == 0xA1 || op == 0xA3) {
        in.kind = Kind::Mov;
        in.size = op == 0xA0 ? 1 : wide;
        in.dir = op != 0xA3;
        in.reg = 0;
        in.modrm = true;
        in.mem = true;
        in.absolute = true;
        in.disp = in.a32 ? word32() : word16();
        in.form = two(op);
        in.name = "mov";
      } else if (op == 0x8C) {
        in.kind = Kind::MovFromSeg;
        in.size = 2;
        modrm(in);
        if (in.reg != 0) refuse();  // ES alone
        in.form = "8C";
        in.name = "mov from sreg";
      } else if (op == 0xA4) {
        in.kind = Kind::Movs;
        in.size = 1;
        if (in.a32) refuse();
        in.form = "A4";
        in.name = in.rep ? "rep movs" : "movs";
      } else if (op == 0xAE) {
        in.kind = Kind::Scas;
        in.size = 1;
        if (in.a32 || in.seg >= 0) refuse();  // (scas reads ES:DI, which no prefix changes)
        in.form = "AE";
        in.name = in.repne ? "repne scas" : "scas";
      } else if (op == 0xAA) {
        in.kind = Kind::Stos;
        in.size = 1;
        if (in.a32) refuse();
        in.form = "AA";
        in.name = in.rep ? "rep stos" : "stos";
      } else if (op >= 0xB0 && op < 0xC0) {
        in.kind = Kind::MovImm;
        in.size = op < 0xB8 ? 1 : wide;
        in.mod = 3;
        in.rm = op & 7;
        immediate(in, in.size, false);
        in.form = op < 0xB8 ? "B0+r" : "B8+r";
        in.name = "mov";
      } else if (op == 0xC1 || op == 0xD1) {  // shifts by a count, and by 1 (D1h)
        in.kind = Kind::Shift;
        in.size = wide;
        modrm(in);
        in.alu = in.reg;
        if (in.reg != 4 && in.reg != 5 && in.reg != 7) refuse();
        if (op == 0xC1) {
          immediate(in, 1, false);
        } else {
          in.has_imm = true;
          in.imm = 1;
        }
        in.form = two(op) + "/" + std::to_string(in.reg);
        in.name = in.reg == 4 ? "shl" : in.reg == 5 ? "shr" : "sar";
      } else if (op == 0xC3) {
        in.kind = Kind::Ret;
        if (!in.o32) refuse();  // a 16-bit return: never compiled
        in.form = "C3";
        in.name = "retl";
      } else if (op == 0xC6 || op == 0xC7) {
        in.kind = Kind::MovImm;
        in.size = op == 0xC6 ? 1 : wide;
        modrm(in);
        if (in.reg != 0) refuse();
        immediate(in, in.size, false);
        in.form = two(op) + "/0";
        in.name = "mov";
      } else if (op == 0xCD) {
        in.kind = Kind::Int;
        in.imm = byte();
        if (in.imm != DOS_INT) refuse();
        in.form = "CD";
        in.name = "int";
      } else if (op == 0xE8 || op == 0xE9) {
        in.kind = op == 0xE8 ? Kind::Call : Kind::Jmp;
        uint32_t rel = in.o32 ? word32() : word16();
        in.target = in.o32 ? pos_ + rel : (pos_ + rel) & 0xFFFF;
        if (op == 0xE8 && !in.o32) refuse();  // a 16-bit call: never compiled
        in.form = two(op);
        in.name = op == 0xE8 ? "calll" : "jmp";
      } else if (op == 0xEB) {
        in.kind = Kind::Jmp;
        int8_t rel = static_cast<int8_t>(byte());
        in.target = (pos_ + static_cast<uint32_t>(rel)) & 0xFFFF;
        in.form = "EB";
        in.name = "jmp";
      } else if (op == 0xF6) {  // test r/m8, imm8 and div r/m8
        in.size = 1;
        modrm(in);
        if (in.reg != 0 && in.reg != 6) refuse();
        in.kind = in.reg == 0 ? Kind::Test : Kind::Div;
        if (in.reg == 0) immediate(in, 1, false);
        in.form = "F6/" + std::to_string(in.reg);
        in.name = in.reg == 0 ? "test" : "div";
      } else if (op == 0xF7) {
        in.size = wide;
        modrm(in);
        if (in.reg == 3) in.kind = Kind::Neg;
        else if (in.reg == 6) in.kind = Kind::Div;
        else if (in.reg == 7 && in.o32) in.kind = Kind::Idiv;  // a 16-bit idiv: the 8086's range differs
        else refuse();
        in.form = "F7/" + std::to_string(in.reg);
        in.name = in.reg == 3 ? "neg" : in.reg == 6 ? "div" : "idiv";
      } else if (op == 0xFF) {
        in.size = wide;
        modrm(in);
        if (in.reg == 6) {
          in.kind = Kind::PushMem;
          if (!in.mem) refuse();
          in.form = "FF/6";
          in.name = "push";
        } else {
          if (in.reg != 0) refuse();
          in.kind = Kind::IncDec;
          in.alu = 0;
          in.form = "FF/0";
          in.name = "inc";
        }
      } else {
        refuse();
      }
    } else {
      if (op >= 0x80 && op < 0x90) {
        in.kind = Kind::Jcc;
        in.cc = op & 15;
        uint32_t rel = in.o32 ? word32() : word16();
        in.target = in.o32 ? pos_ + rel : (pos_ + rel) & 0xFFFF;
        in.form = "0F 80+cc";
        in.name = std::string("j") + kCondNames[in.cc];
      } else if (op >= 0x90 && op < 0xA0) {
        in.kind = Kind::Setcc;
        in.cc = op & 15;
        in.size = 1;
        modrm(in);
        in.form = "0F 90+cc";
        in.name = std::string("set") + kCondNames[in.cc];
      } else if (op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF) {
        in.kind = Kind::Movx;
        in.size = wide;
        in.srcsize = (op & 1) ? 2 : 1;
        in.sx = op >= 0xBE;
        modrm(in);
        in.form = "0F " + two(op).substr(0, 2);
        in.name = in.sx ? "movsx" : "movzx";
      } else {
        refuse();
      }
    }
    if (in.rep && in.kind != Kind::Stos && in.kind != Kind::Movs) refuse();
    if (in.repne && in.kind != Kind::Scas) refuse();
    in.len = pos_ - addr;
    in.bytes.assign(image_.begin() + (addr - origin_), image_.begin() + (pos_ - origin_));
    return in;
  }

 private:
  // The byte at the decoding position; past the image is a failure.
  uint8_t peek() {
    if (pos_ < origin_ || pos_ - origin_ >= image_.size()) throw Failure(hex(pos_) + ": past the end of the image");
    return image_[pos_ - origin_];
  }
  // The byte at the decoding position, which moves past it.
  uint8_t byte() {
    uint8_t b = peek();
    ++pos_;
    return b;
  }
  // The next 16 or 32 bits, low byte first.
  uint32_t word16() {
    uint32_t lo = byte();
    return lo | (uint32_t{byte()} << 8);
  }
  uint32_t word32() {
    uint32_t lo = word16();
    return lo | (word16() << 16);
  }
  static std::string two(uint8_t op) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", op);
    return b;
  }
  // The next n-byte immediate into in.imm, sign-extended to 32 bits when
  // `sign_extend` (and for a byte operand, whose high bits are not used).
  void immediate(Insn& in, int n, bool sign_extend) {
    in.has_imm = true;
    uint32_t v = n == 1 ? byte() : n == 2 ? word16() : word32();
    if (n == 1 && (sign_extend || in.size == 1)) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
    if (n == 2 && sign_extend) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    in.imm = v;
  }
  // ModRM (and SIB and displacement) into `in`.
  void modrm(Insn& in) {
    uint8_t m = byte();
    in.modrm = true;
    in.mod = m >> 6;
    in.reg = (m >> 3) & 7;
    in.rm = m & 7;
    if (in.mod == 3) return;
    in.mem = true;
    if (!in.a32) {
      if (in.mod == 0 && in.rm == 6) {
        in.absolute = true;
        in.disp = word16();
      } else if (in.mod == 1) {
        in.disp = static_cast<int8_t>(byte());
      } else if (in.mod == 2) {
        in.disp = static_cast<int16_t>(word16());
      }
      return;
    }
    if (in.rm == 4) {
      uint8_t sib = byte();
      in.scale = sib >> 6;
      in.index = (sib >> 3) & 7;
      if (in.index == 4) in.index = -1;
      in.base = sib & 7;
      if (in.base == 5 && in.mod == 0) {
        in.base = -1;
        in.disp = static_cast<int32_t>(word32());
      }
    } else if (in.rm == 5 && in.mod == 0) {
      in.base = -1;
      in.disp = static_cast<int32_t>(word32());
    } else {
      in.base = in.rm;
    }
    if (in.mod == 1) in.disp = static_cast<int8_t>(byte());
    if (in.mod == 2) in.disp = static_cast<int32_t>(word32());
    in.absolute = in.base < 0 && in.index < 0;
  }
  [[noreturn]] void fail(const Insn&) {
    std::ostringstream m;
    m << hex(start_) << ":";
    for (uint32_t a = start_; a < std::max(pos_, opcode_at_ + 2) && a - origin_ < image_.size(); ++a) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", image_[a - origin_]);
      m << b;
    }
    std::vector<uint8_t> rest(image_.begin() + (opcode_at_ - origin_), image_.end());
    m << ": " << mnemonic(rest, 0) << ": no 8086 translation";
    throw Failure(m.str());
  }

  const std::vector<uint8_t>& image_;
  uint32_t origin_, pos_ = 0, start_ = 0, opcode_at_ = 0;
};

// ---- Liveness ----

struct FlagEffect {
  unsigned reads = 0, defs = 0, undefs = 0;
};

// The flags `in` reads, sets and leaves undefined, as liveness tokens.
// imul's CF and OF, which the 386 sets, count as undefined: they are not
// computed, so a read of one fails the build.
FlagEffect effect(const Insn& in) {
  FlagEffect f;
  switch (in.kind) {
    case Kind::Alu:
      f.defs = kAll;
      if (in.alu == 2 || in.alu == 3) f.reads = kCF;
      break;
    case Kind::Test:
    case Kind::Neg:
      f.defs = kAll;
      break;
    case Kind::Scas:
      // As a compare of AL with each byte; with a repetition, a CX of 0
      // compares nothing and leaves the flags as they were.
      f.defs = kAll;
      if (in.repne) f.reads = kAll;
      break;
    case Kind::IncDec:
      f.defs = kAll & ~kCF;
      break;
    case Kind::Shift: {
      unsigned count = in.imm & 31;
      if (count == 0) break;
      f.defs = kCF | kPF | kZF | kSF;
      f.undefs = kOF | kLT;
      if (count >= static_cast<unsigned>(in.size * 8)) {
        f.defs &= ~kCF;
        f.undefs |= kCF;
      }
      break;
    }
    case Kind::Imul:
    case Kind::Div:
    case Kind::Idiv:
    case Kind::Call:
      f.undefs = kAll;
      break;
    case Kind::Int:
      f.defs = kCF;
      f.undefs = kAll & ~kCF;
      break;
    case Kind::Jcc:
    case Kind::Setcc:
      f.reads = kCondReads[in.cc];
      break;
    default:
      break;
  }
  return f;
}

// ---- Emitting ----

struct Symbols {
  uint32_t start386 = 0, end386 = 0, translation = 0, bss_start = 0;
  uint32_t regs = 0, es = 0, fs = 0, gs = 0, d = 0, zero = 0;
  uint32_t flags32 = 0, mul32 = 0, divl = 0, idivl = 0, refuse = 0, fault = 0;
};

// An operand as the 8086 reaches it.
struct Operand {
  enum { Reg, Mem, Imm } kind = Reg;
  int reg = 0;           // Reg: the 386 register number
  uint32_t imm = 0;      // Imm
  std::string seg;       // Mem: an override prefix, or empty
  int64_t disp = 0;      // Mem: the displacement (the address, when absolute)
  std::string base;      // Mem: "(%bx)" and the like, or empty when absolute
};

class Translator {
 public:
  Translator(const Symbols& s, std::ostream& out) : sym_(s), out_(out) {}

  // The translation of `in`; live_out: the flags live after it.
  // Returns false when the translation is empty (it then starts where the
  // next one does); `target_next`: the next instruction is jumped to, so
  // that it must start a translation of its own.
  bool translate(const Insn& in, unsigned live_out, const std::vector<uint32_t>& return_sites, bool last,
                 bool target_next) {
    in_ = &in;
    FlagEffect f = effect(in);
    need_ = live_out & f.defs;  // the flags this instruction must compute
    keep_ = live_out & ~f.defs & ~f.undefs;  // the flags it must leave as they are
    label_ = 0;
    std::vector<std::string> body = generate(in, 0, return_sites);
    if (keep_ && !f.defs && clobbers(body)) {  // (inc and dec keep CF themselves)
      // The work changes FLAGS that a later instruction reads: keep them on
      // the stack around it (the word below SP is free, as on the 386).
      body = generate(in, 2, return_sites);
      body.insert(body.begin(), "    pushf");
      body.push_back("    popf");
    }
    if (body.empty() && target_next) body.push_back("    nop");
    for (auto& line : body) out_ << line << "\n";
    if (last && !ends_flow(in)) {
      // Past the end of the 386 part: what follows is not code.
      records_ << ".Lrec_end: .byte 0, 0\n    .word " << hex(in.addr + in.len) << "\n";
      out_ << "    movw $.Lrec_end, %si\n    jmp " << hex(sym_.refuse) << "\n";
    }
    if (f.defs && !(live_out & f.defs)) ++stats_.dead;
    if (f.defs) ++stats_.setters;
    stats_.tokens += __builtin_popcount(f.defs);
    stats_.live_tokens += __builtin_popcount(live_out & f.defs);
    return !body.empty();
  }

  // The stop routines' records, to follow the code.
  std::string records() const { return records_.str(); }

  struct Stats {
    int setters = 0, dead = 0, tokens = 0, live_tokens = 0;
  } stats_;

  static bool ends_flow(const Insn& in) { return in.kind == Kind::Jmp || in.kind == Kind::Ret; }
  static std::string label(uint32_t addr) {
    char b[16];
    std::snprintf(b, sizeof b, "t_%04x", addr);
    return b;
  }

 private:
  // Whether any of these 8086 lines may change FLAGS.
  static bool clobbers(const std::vector<std::string>& lines) {
    static const char* const keep[] = {"mov", "push", "pop", "lea", "xchg", "cbw", "cwd", "j", "rep", "stos",
                                       "not", ".", "loop"};
    for (auto& l : lines) {
      size_t i = l.find_first_not_of(' ');
      if (i == std::string::npos || l.back() == ':') continue;
      std::string m = l.substr(i, l.find(' ', i) - i);
      bool ok = false;
      for (auto* k : keep) ok = ok || m.rfind(k, 0) == 0;
      if (m == "pushf" || m == "popf") ok = false;
      if (!ok) return true;
    }
    return false;
  }

  // A new local label within the instruction being translated; a line of
  // 8086 code; a label there.
  std::string local() { return ".L" + std::to_string(in_->addr) + "_" + std::to_string(++label_); }
  void e(const std::string& s) { lines_.push_back("    " + s); }
  void at(const std::string& l) { lines_.push_back(l + ":"); }
  // A jump to a stop routine, with SI at a record of the instruction's
  // opcode and address (kept after the code, so that the code disassembles
  // straight through).
  void stop_call(uint32_t routine) {
    std::string rec = ".Lrec" + std::to_string(in_->addr);
    if (recorded_.insert(in_->addr).second)
      records_ << rec << ": .byte " << (in_->esc ? "0x0f" : "0") << ", " << hex(in_->op) << "\n    .word "
               << hex(in_->addr) << "\n";
    e("movw $" + rec + ", %si");
    e("jmp " + hex(routine));
  }
  // A jump past an address fault: the run stops unless `jump_if_ok` (jz, jb)
  // is taken on the FLAGS just set.
  void fault_unless(const std::string& jump_if_ok) {
    std::string ok = local();
    e(jump_if_ok + " " + ok);
    stop_call(sym_.fault);
    at(ok);
  }
  [[noreturn]] void refuse(const std::string& why) {
    throw Failure(hex(in_->addr) + ": " + in_->name + ": " + why);
  }

  // A string instruction run natively: SI (where it reads DS:SI), DI and, when
  // repeated, CX loaded from the state, AL where it stores or compares it,
  // then `body`, then the registers it moves stored back.
  void string_op(bool uses_si, bool uses_al, bool repeated, const std::vector<std::string>& body) {
    if (uses_si) e("movw " + reg(6, 2, 0) + ", %si");
    e("movw " + reg(7, 2, 0) + ", %di");
    if (repeated) e("movw " + reg(1, 2, 0) + ", %cx");
    if (uses_al) e("movb " + reg(0, 1, 0) + ", %al");
    for (const auto& line : body) e(line);
    if (uses_si) e("movw %si, " + reg(6, 2, 0));
    e("movw %di, " + reg(7, 2, 0));
    if (repeated) e("movw %cx, " + reg(1, 2, 0));
  }

  // The 8086 text of word k (0 low, 1 high) of 386 register r, or of byte
  // register r (AL..BH) when size is 1.
  std::string reg(int r, int size, int k) {
    if (size == 1) return hex(sym_.regs + static_cast<uint32_t>(T_REG_BYTE(r)));
    if (r == 4 && k == 0) {
      if (bias_) refuse("ESP read while FLAGS are kept on the stack");
      return "%sp";
    }
    return hex(sym_.regs + static_cast<uint32_t>(T_REG_WORD(r, k)));
  }
  // The 8086 text of word k (or, for size 1, the byte) of operand o.
  std::string part(const Operand& o, int size, int k) {
    switch (o.kind) {
      case Operand::Reg:
        return reg(o.reg, size, k);
      case Operand::Imm:
        return "$" + hex(size == 1 ? o.imm & 0xFF : (o.imm >> (16 * k)) & 0xFFFF);
      case Operand::Mem: {
        int64_t d = o.disp + 2 * k;
        if (o.base.empty()) return o.seg + hex(static_cast<uint32_t>(d) & 0xFFFF);
        return o.seg + (d ? std::to_string(d) : "") + o.base;
      }
    }
    return "";
  }
  static const char* sfx(int size) { return size == 1 ? "b" : "w"; }
  static const char* acc(int size) { return size == 1 ? "%al" : "%ax"; }
  static int words(int size) { return size == 4 ? 2 : 1; }

  // The segment override text for a memory operand; FS and GS go through ES,
  // which `after_` puts back.
  std::string segment(int def) {
    int s = in_->seg >= 0 ? in_->seg : def;
    static const char* const names[] = {"%es:", "%cs:", "%ss:", "", "%es:", "%es:"};
    if (s >= 4) {
      e("movw " + hex(s == 4 ? sym_.fs : sym_.gs) + ", %es");
      after_.push_back("    movw " + hex(sym_.es) + ", %es");
    }
    return names[s];
  }

  // The ModRM memory operand of `in`, `size` bytes, with the checks a 386
  // makes: an operand past offset FFFFh stops the run.  Under 32-bit
  // addressing the offset is computed in 32 bits into AX:BX (BX the low
  // word) and checked where it can be out of range; a 16-bit offset wraps
  // as on the 386, and only a word or double word at its very end is out.
  Operand memory(const Insn& in, int size) {
    Operand o;
    o.kind = Operand::Mem;
    uint32_t last = static_cast<uint32_t>(size - 1);
    if (in.absolute) {
      uint64_t a = in.a32 ? static_cast<uint32_t>(in.disp) : static_cast<uint32_t>(in.disp) & 0xFFFF;
      if (a + last > 0xFFFF) stop_call(sym_.fault);  // always out: the 386 faults here
      o.seg = segment(3);
      o.disp = static_cast<int64_t>(a & 0xFFFF);
      return o;
    }
    if (!in.a32) {
      std::string base = load16(in.rm);
      int16_t d = static_cast<int16_t>(in.disp);
      if (size > 1) {
        e("leaw " + (d ? std::to_string(d) : "") + base + ", %cx");
        e("cmpw $" + hex(0x10000 - last) + ", %cx");
        fault_unless("jb");
      }
      bool stack = in.rm == 2 || in.rm == 3 || in.rm == 6;
      o.seg = segment(stack ? 2 : 3);
      o.disp = d;
      o.base = base;
      return o;
    }
    if (!address32(in, true)) {
      e("cmpw $0, " + reg(in.base, 2, 1));
    } else if (lines_.back().rfind("    adcw", 0) != 0) {
      e("testw %ax, %ax");  // else the adc has just set ZF from AX
    }
    fault_unless("jz");
    if (size > 1) {
      e("cmpw $" + hex(0x10000 - last) + ", %bx");
      fault_unless("jb");
    }
    o.seg = segment(in.base == 4 || in.base == 5 ? 2 : 3);
    o.base = "(%bx)";
    return o;
  }

  // The real BX, SI, DI and BP that 16-bit form `rm` uses, loaded with the
  // low words of the 386 registers it names; returns the form's 8086 text.
  std::string load16(int rm) {
    static const char* const bases[8] = {"(%bx,%si)", "(%bx,%di)", "(%bp,%si)", "(%bp,%di)",
                                         "(%si)", "(%di)", "(%bp)", "(%bx)"};
    static const int uses[8][2] = {{3, 6}, {3, 7}, {5, 6}, {5, 7}, {6, -1}, {7, -1}, {5, -1}, {3, -1}};
    static const char* const real[8] = {"", "", "", "%bx", "", "%bp", "%si", "%di"};
    for (int r : uses[rm])
      if (r >= 0) e("movw " + reg(r, 2, 0) + ", " + real[r]);
    return bases[rm];
  }

  // AX:BX = the 32-bit offset of `in`'s operand (base + index x scale +
  // displacement, modulo 2^32).  Without `high`, BX alone (lea of a 16-bit
  // destination).  With only a base and no displacement, AX is not loaded:
  // returns false then.
  bool address32(const Insn& in, bool high) {
    int64_t disp = in.disp + (in.base == 4 ? bias_ : 0);
    bool only_base = in.index < 0 && disp == 0 && in.base != 4;
    if (in.index >= 0) {
      e("movw " + reg(in.index, 2, 0) + ", %bx");
      if (high) e("movw " + reg(in.index, 2, 1) + ", %ax");
      for (int k = 0; k < in.scale; ++k) {
        e("shlw $1, %bx");
        if (high) e("rclw $1, %ax");
      }
      if (in.base >= 0) {
        e("addw " + (in.base == 4 ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
        if (high) e("adcw " + reg(in.base, 2, 1) + ", %ax");
      }
    } else if (in.base >= 0) {
      e("movw " + (in.base == 4 ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
      if (high && !only_base) e("movw " + reg(in.base, 2, 1) + ", %ax");
    }
    if (disp != 0) {
      uint32_t d = static_cast<uint32_t>(disp);
      e("addw $" + hex(d & 0xFFFF) + ", %bx");
      if (high) e("adcw $" + hex(d >> 16) + ", %ax");
    }
    return !only_base;
  }

  // The r/m operand of `in` (a register or memory) of `size` bytes.
  Operand rm(const Insn& in, int size) {
    if (in.mod == 3) {
      Operand o;
      o.reg = in.rm;
      return o;
    }
    return memory(in, size);
  }
  static Operand regop(int r) {
    Operand o;
    o.reg = r;
    return o;
  }
  static Operand immop(uint32_t v) {
    Operand o;
    o.kind = Operand::Imm;
    o.imm = v;
    return o;
  }

  // ---- The forms ----

  std::vector<std::string> generate(const Insn& in, int bias, const std::vector<uint32_t>& return_sites) {
    lines_.clear();
    after_.clear();
    bias_ = bias;
    switch (in.kind) {
      case Kind::Alu: alu(in); break;
      case Kind::Test: test(in); break;
      case Kind::IncDec: incdec(in); break;
      case Kind::Neg: neg(in); break;
      case Kind::Push:
        for (int k = words(in.size) - 1; k >= 0; --k) e("pushw " + reg(in.rm, 2, k));
        break;
      case Kind::Pop:
        for (int k = 0; k < words(in.size); ++k) e("popw " + reg(in.rm, 2, k));
        break;
      case Kind::PushMem: {
        // The operand's address is formed before the first push moves SP.
        Operand m = rm(in, in.size);
        for (int k = words(in.size) - 1; k >= 0; --k) e("pushw " + part(m, 2, k));
        break;
      }
      case Kind::Nop:
        break;
      case Kind::Cbw:
        if (in.size == 4) {
          e("movw " + reg(0, 2, 0) + ", %ax");
          e("cwd");
          e("movw %dx, " + reg(0, 2, 1));
        } else {
          e("movb " + reg(0, 1, 0) + ", %al");
          e("cbw");
          e("movw %ax, " + reg(0, 2, 0));
        }
        break;
      case Kind::PushImm:
        for (int k = words(in.size) - 1; k >= 0; --k) {
          uint32_t w = (in.imm >> (16 * k)) & 0xFFFF;
          if (w == 0) {
            e("pushw " + hex(sym_.zero));  // the 8086 has no push of an immediate
            continue;
          }
          e("movw $" + hex(w) + ", %ax");
          e("pushw %ax");
        }
        break;
      case Kind::Mov: {
        Operand r = regop(in.reg), m = rm(in, in.size);
        mov(in.dir ? r : m, in.dir ? m : r, in.size);
        break;
      }
      case Kind::MovImm: {
        Operand d = in.modrm ? rm(in, in.size) : regop(in.rm);
        mov(d, immop(in.imm), in.size);
        break;
      }
      case Kind::Lea: lea(in); break;
      case Kind::MovSeg: {
        Operand s = rm(in, 2);
        e("movw " + part(s, 2, 0) + ", %ax");
        uint32_t place = in.reg == 0 ? sym_.es : in.reg == 4 ? sym_.fs : sym_.gs;
        e("movw %ax, " + hex(place));
        if (in.reg == 0) e("movw %ax, %es");
        break;
      }
      case Kind::Cwd:
        e("movw " + reg(0, 2, words(in.size) - 1) + ", %ax");
        e("cwd");
        for (int k = 0; k < words(in.size); ++k) e("movw %dx, " + reg(2, 2, k));
        break;
      case Kind::MovFromSeg: {
        Operand d = rm(in, 2);
        e("movw %es, " + part(d, 2, 0));
        break;
      }
      case Kind::Movs: {
        // The 8086 loses a segment override when an interrupt ends a
        // repetition early: the source segment goes into DS instead, for the
        // one instruction, once SI, DI and CX are loaded from the state.
        // ES CS SS as they stand, FS and GS from their places.
        const std::string sources[6] = {"%es", "%cs", "%ss", "%ds", hex(sym_.fs), hex(sym_.gs)};
        std::vector<std::string> body;
        bool other = in.seg >= 0 && in.seg != 3;
        if (other) body = {"pushw %ds", "pushw " + sources[in.seg], "popw %ds"};
        body.push_back(in.rep ? "rep movsb" : "movsb");
        if (other) body.push_back("popw %ds");
        string_op(true, false, in.rep, body);
        break;
      }
      case Kind::Scas:
        string_op(false, true, in.repne, {in.repne ? "repne scasb" : "scasb"});
        break;
      case Kind::Stos:
        string_op(false, true, in.rep, {in.rep ? "rep stosb" : "stosb"});
        break;
      case Kind::Shift: shift(in); break;
      case Kind::Imul: imul(in); break;
      case Kind::Div:
      case Kind::Idiv: divide(in); break;
      case Kind::Movx: movx(in); break;
      case Kind::Setcc: {
        std::string done = local();
        e("movb $0, %dl");
        e("j" + std::string(kCondNames[in.cc ^ 1]) + " " + done);
        e("movb $1, %dl");
        at(done);
        Operand d = rm(in, 1);
        e("movb %dl, " + part(d, 1, 0));
        break;
      }
      case Kind::Jcc:
        e("j" + std::string(kCondNames[in.cc]) + " " + label(in.target));
        break;
      case Kind::Jmp:
        e("jmp " + label(in.target));
        break;
      case Kind::Call:
        // The 386 pushes the 32-bit return address: the same two words.
        e("pushw " + hex(sym_.zero));
        e("movw $" + hex(in.addr + in.len) + ", %ax");
        e("pushw %ax");
        e("jmp " + label(in.target));
        break;
      case Kind::Ret: {
        // To the translation of the return address: one of the places that
        // a call of this function returns to, else the run stops.
        std::string bad = local();
        e("popw %bx");
        e("popw %ax");
        e("testw %ax, %ax");
        e("jnz " + bad);
        for (uint32_t site : return_sites) {
          e("cmpw $" + hex(site) + ", %bx");
          e("je " + label(site));
        }
        at(bad);
        stop_call(sym_.refuse);
        break;
      }
      case Kind::Int:
        // Natively, with the low halves of the registers going in and coming back.
        for (int r : {0, 3, 1, 2, 6, 7}) e("movw " + reg(r, 2, 0) + ", " + std::string(kWord[r]));
        e("int $" + hex(DOS_INT));
        for (int r : {0, 3, 1, 2, 6, 7}) e("movw " + std::string(kWord[r]) + ", " + reg(r, 2, 0));
        e("movw %es, " + hex(sym_.es));
        break;
    }
    for (auto& l : after_) lines_.push_back(l);
    return lines_;
  }
  static constexpr const char* kWord[8] = {"%ax", "%cx", "%dx", "%bx", "%sp", "%bp", "%si", "%di"};

  // d = s, size bytes, a word at a time through AX (or AL); FLAGS kept.
  void mov(const Operand& d, const Operand& s, int size) {
    for (int k = 0; k < words(size); ++k) {
      if (s.kind == Operand::Imm || (s.kind == Operand::Reg && s.reg == 4 && k == 0 && size > 1)) {
        e("mov" + std::string(sfx(size)) + " " + part(s, size, k) + ", " + part(d, size, k));
      } else {
        e("mov" + std::string(sfx(size)) + " " + part(s, size, k) + ", " + acc(size));
        e("mov" + std::string(sfx(size)) + " " + std::string(acc(size)) + ", " + part(d, size, k));
      }
    }
  }

  // DX:AX = d op s over 32 bits: the low words with `lo`, the high words
  // with `hi`, whose FLAGS stay.
  void pair32(const Operand& d, const Operand& s, const std::string& lo, const std::string& hi) {
    e("movw " + part(d, 4, 0) + ", %ax");
    e(lo + "w " + part(s, 4, 0) + ", %ax");
    e("movw " + part(d, 4, 1) + ", %dx");
    e(hi + "w " + part(s, 4, 1) + ", %dx");
  }

  // The flags of a 32-bit result whose high word's operation has just set
  // CF, OF, SF and LT: ZF and PF from DX:AX, which hold the result.  After a
  // logic operation (`logic`: CF and OF are 0) an OR gives ZF with them.
  void fix32(bool logic) {
    if (!(need_ & (kZF | kPF))) return;
    if (!(need_ & ~kZF) || (logic && !(need_ & ~(kZF | kCF | kOF)))) {
      // ZF of the whole; the OR also makes CF and OF 0, as a logic operation does.
      e("orw %dx, %ax");
      return;
    }
    e("call " + hex(sym_.flags32));
  }

  // add, or, adc, and, sub, xor and cmp of 8, 16 and 32 bits: 8 and 16 bits
  // natively, with the 386's flags; 32 bits as a pair of word operations,
  // with what the live flags need (fix32, compare32).  adc keeps CF across
  // the checks of its memory operand.
  void alu(const Insn& in) {
    int size = in.size;
    bool reads_cf = in.alu == 2 || in.alu == 3;
    bool save = reads_cf && in.mem && !in.absolute;
    if (save) {
      // adc and sbb read CF, which the operand's checks change: keep it.
      e("pushf");
      bias_ += 2;
    }
    Operand d, s;
    if (in.has_imm) {
      d = in.modrm ? rm(in, size) : regop(0);
      s = immop(in.imm);
    } else {
      Operand r = regop(in.reg), m = rm(in, size);
      d = in.dir ? r : m;
      s = in.dir ? m : r;
    }
    if (save) {
      bias_ -= 2;
      e("popf");
    }
    int op = in.alu;
    bool cmp = op == 7;
    std::string name = kAluNames[op];
    if (size < 4) {
      if (s.kind == Operand::Imm || (size == 2 && s.kind == Operand::Reg && s.reg == 4)) {
        e(name + sfx(size) + " " + part(s, size, 0) + ", " + part(d, size, 0));
      } else {
        e("mov" + std::string(sfx(size)) + " " + part(s, size, 0) + ", " + acc(size));
        e(name + sfx(size) + " " + acc(size) + ", " + part(d, size, 0));
      }
      return;
    }
    // 32 bits.  The same register twice in xor or sub: zero, and the flags of zero.
    if ((op == 6 || op == 5) && s.kind == Operand::Reg && d.kind == Operand::Reg && s.reg == d.reg && d.reg != 4) {
      e("xorw %ax, %ax");
      e("movw %ax, " + part(d, 4, 0));
      e("movw %ax, " + part(d, 4, 1));
      return;
    }
    static const char* const high[8] = {"adc", "or", "adc", "sbb", "and", "sbb", "xor", "sbb"};
    static const char* const low[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "sub"};
    bool logic = op == 1 || op == 4 || op == 6;
    if (cmp) {
      compare32(d, s);
      return;
    }
    if (!(need_ & (kZF | kPF)) || !(need_ & ~kZF)) {
      // On the destination itself.
      for (int k = 0; k < 2; ++k) {
        std::string op8 = k ? high[op] : low[op];
        if (s.kind == Operand::Imm || (s.kind == Operand::Reg && s.reg == 4 && k == 0)) {
          e(op8 + "w " + part(s, 4, k) + ", " + part(d, 4, k));
        } else {
          e("movw " + part(s, 4, k) + ", %ax");
          e(op8 + "w %ax, " + part(d, 4, k));
        }
      }
      if (need_ & kZF) {
        e("movw " + part(d, 4, 0) + ", %ax");
        e("orw " + part(d, 4, 1) + ", %ax");
      }
      return;
    }
    pair32(d, s, low[op], high[op]);
    e("movw %ax, " + part(d, 4, 0));
    e("movw %dx, " + part(d, 4, 1));
    fix32(logic);
  }

  // cmp of 32 bits: only the flags.  Unsigned conditions and ZF: the high
  // words decide unless they are equal, then the low words, unsigned.
  // Signed conditions: the same, the low words compared with their top bits
  // flipped, so that a signed compare orders them unsigned.
  void compare32(const Operand& d, const Operand& s) {
    if (!need_) return;
    std::string done = local();
    if (!(need_ & ~(kCF | kZF)) || !(need_ & ~(kZF | kLT))) {
      bool is_signed = need_ & kLT;
      if (s.kind == Operand::Imm && !is_signed) {
        e("cmpw " + part(s, 4, 1) + ", " + part(d, 4, 1));
        e("jne " + done);
        e("cmpw " + part(s, 4, 0) + ", " + part(d, 4, 0));
        at(done);
        return;
      }
      e("movw " + part(d, 4, 1) + ", %ax");
      e("cmpw " + part(s, 4, 1) + ", %ax");
      e("jne " + done);
      e("movw " + part(d, 4, 0) + ", %ax");
      if (!is_signed) {
        e("cmpw " + part(s, 4, 0) + ", %ax");
      } else {
        e("xorb $0x80, %ah");
        if (s.kind == Operand::Imm) {
          e("cmpw $" + hex((s.imm ^ 0x8000) & 0xFFFF) + ", %ax");
        } else {
          e("movw " + part(s, 4, 0) + ", %dx");
          e("xorb $0x80, %dh");
          e("cmpw %dx, %ax");
        }
      }
      at(done);
      return;
    }
    pair32(d, s, "sub", "sbb");
    fix32(false);
  }

  // test: natively for 8 and 16 bits; for 32, only as far as flags are live
  // (ZF alone: the two words tested apart, or OR-ed for a register with
  // itself).
  void test(const Insn& in) {
    int size = in.size;
    Operand d = rm(in, size), s = in.has_imm ? immop(in.imm) : regop(in.reg);
    if (size < 4 && s.kind == Operand::Imm) {  // the 8086's own test r/m, imm
      e("test" + std::string(sfx(size)) + " " + part(s, size, 0) + ", " + part(d, size, 0));
      return;
    }
    if (size < 4) {
      if (d.kind == Operand::Reg && d.reg == s.reg && !(size == 2 && d.reg == 4)) {
        // A register with itself: the flags of a compare with 0 (CF and OF
        // 0, ZF, SF and PF from the value; only AF differs, which nothing reads).
        e("cmp" + std::string(sfx(size)) + " $0, " + part(d, size, 0));
        return;
      }
      e("mov" + std::string(sfx(size)) + " " + part(s, size, 0) + ", " + acc(size));
      e("test" + std::string(sfx(size)) + " " + acc(size) + ", " + part(d, size, 0));
      return;
    }
    if (!need_) return;
    if (!(need_ & ~(kZF | kCF | kOF))) {
      if (d.kind == Operand::Reg && d.reg == s.reg) {
        e("movw " + part(d, 4, 1) + ", %ax");
        e("orw " + part(d, 4, 0) + ", %ax");
        return;
      }
      std::string done = local();
      e("movw " + part(s, 4, 1) + ", %ax");
      e("testw %ax, " + part(d, 4, 1));
      e("jnz " + done);
      e("movw " + part(s, 4, 0) + ", %ax");
      e("testw %ax, " + part(d, 4, 0));
      at(done);
      return;
    }
    pair32(d, s, "and", "and");
    fix32(true);
  }

  // inc and dec: natively for 8 and 16 bits; for 32 an add or subtract of 1,
  // with the CF from before put back when a later instruction reads it.
  void incdec(const Insn& in) {
    Operand d = in.modrm ? rm(in, in.size) : regop(in.rm);
    std::string name = in.alu ? "dec" : "inc";
    if (in.size < 4) {
      e(name + sfx(in.size) + " " + part(d, in.size, 0));
      return;
    }
    if (d.kind == Operand::Reg && d.reg == 4) refuse("inc or dec of ESP");
    bool keep_cf = keep_ & kCF;
    if (keep_cf && in.mem) refuse("CF kept across an inc or dec of memory");
    if (keep_cf) {
      // The 386 leaves CF alone: keep it in CX while the sum is worked out.
      e("pushf");
      e("popw %cx");
    }
    std::string lo = in.alu ? "subw" : "addw", hi = in.alu ? "sbbw" : "adcw";
    if (!(need_ & (kZF | kPF)) && !keep_cf) {
      e(lo + " $1, " + part(d, 4, 0));
      e(hi + " $0, " + part(d, 4, 1));
    } else {
      e("movw " + part(d, 4, 0) + ", %ax");
      e(lo + " $1, %ax");
      e("movw " + part(d, 4, 1) + ", %dx");
      e(hi + " $0, %dx");
      e("movw %ax, " + part(d, 4, 0));
      e("movw %dx, " + part(d, 4, 1));
      if (keep_cf) {
        e("call " + hex(sym_.flags32));
        e("pushf");
        e("popw %ax");
        e("andb $0xfe, %al");
        e("andb $0x01, %cl");
        e("orb %cl, %al");
        e("pushw %ax");
        e("popf");
      } else {
        fix32(false);
      }
    }
  }

  // neg: natively for 8 and 16 bits; for 32, 0 minus the operand.
  void neg(const Insn& in) {
    Operand d = rm(in, in.size);
    if (in.size < 4) {
      e("neg" + std::string(sfx(in.size)) + " " + part(d, in.size, 0));
      return;
    }
    e("xorw %ax, %ax");
    e("xorw %dx, %dx");
    e("subw " + part(d, 4, 0) + ", %ax");
    e("sbbw " + part(d, 4, 1) + ", %dx");
    e("movw %ax, " + part(d, 4, 0));
    e("movw %dx, " + part(d, 4, 1));
    fix32(false);
  }

  // lea of each addressing kind into a 16- or 32-bit register; no check, as
  // the 386 reads no memory.
  void lea(const Insn& in) {
    Operand d = regop(in.reg);
    if (!in.a32) {
      if (in.absolute) {
        e("movw $" + hex(static_cast<uint32_t>(in.disp) & 0xFFFF) + ", %bx");
      } else {
        std::string base = load16(in.rm);
        int16_t disp = static_cast<int16_t>(in.disp);
        e("leaw " + (disp ? std::to_string(disp) : "") + base + ", %bx");
      }
      e("movw %bx, " + part(d, 2, 0));
      if (in.size == 4) e("movw $0, " + part(d, 4, 1));
      return;
    }
    if (in.index < 0 && in.base >= 0 && in.disp == 0 && in.base != 4) {
      mov(d, regop(in.base), in.size);
      return;
    }
    if (in.absolute) {
      mov(d, immop(static_cast<uint32_t>(in.disp)), in.size);
      return;
    }
    bool high = in.size == 4;
    address32(in, high);  // (a base alone, which leaves AX unloaded, is a mov above)
    e("movw %bx, " + part(d, 2, 0));
    if (high) e("movw %ax, " + part(d, 4, 1));
  }

  // movzx and movsx from 8 or 16 bits into 16 or 32.
  void movx(const Insn& in) {
    Operand s = rm(in, in.srcsize), d = regop(in.reg);
    if (in.srcsize == 1) {
      e("movb " + part(s, 1, 0) + ", %al");
      e(in.sx ? "cbw" : "movb $0, %ah");
    } else {
      e("movw " + part(s, 2, 0) + ", %ax");
    }
    e("movw %ax, " + part(d, 2, 0));
    if (in.size == 4) {
      if (in.sx) {
        e("cwd");
        e("movw %dx, " + part(d, 4, 1));
      } else {
        e("movw $0, " + part(d, 4, 1));
      }
    }
  }

  // shl, shr and sar by an immediate count (masked to 5 bits, as the 386
  // does): natively for 8 and 16 bits; for 32 bits by whole words where no
  // flag is read, else a bit at a time through the carry.
  void shift(const Insn& in) {
    unsigned count = in.imm & 31;
    if (count == 0) return;  // the 386 changes nothing, not even FLAGS
    Operand d = rm(in, in.size);
    static const char* const names[8] = {"", "", "", "", "shl", "shr", "", "sar"};
    std::string name = names[in.alu];
    if (in.size < 4) {
      e("movb $" + std::to_string(count) + ", %cl");
      e(name + sfx(in.size) + " %cl, " + part(d, in.size, 0));
      return;
    }
    e("movw " + part(d, 4, 0) + ", %ax");
    e("movw " + part(d, 4, 1) + ", %dx");
    if (!need_ && count >= 16) {
      // Whole words, then the rest of the count on one word.
      if (in.alu == 4) {
        e("movw %ax, %dx");
        e("xorw %ax, %ax");
      } else {
        e("movw %dx, %ax");
        if (in.alu == 5) e("xorw %dx, %dx");
        else e("cwd");
      }
      if (count > 16) {
        e("movb $" + std::to_string(count - 16) + ", %cl");
        e(name + "w %cl, " + std::string(in.alu == 4 ? "%dx" : "%ax"));
      }
    } else {
      // A bit at a time through the carry: CF is the last bit out.
      std::string again = local();
      e("movw $" + std::to_string(count) + ", %cx");
      at(again);
      if (in.alu == 4) {
        e("shlw $1, %ax");
        e("rclw $1, %dx");
      } else {
        e(name + "w $1, %dx");
        e("rcrw $1, %ax");
      }
      e("loop " + again);
      if (need_ & (kZF | kPF | kSF)) e("call " + hex(sym_.flags32));
    }
    e("movw %ax, " + part(d, 4, 0));
    e("movw %dx, " + part(d, 4, 1));
  }

  // imul by an immediate: 16 bits with the CPU's imul; 32 bits with two
  // multiplies for a factor under 2^16, else t_mul32.
  void imul(const Insn& in) {
    Operand s = rm(in, in.size), d = regop(in.reg);
    if (in.size == 2) {
      e("movw " + part(s, 2, 0) + ", %ax");
      e("movw $" + hex(in.imm & 0xFFFF) + ", %cx");
      e("imulw %cx");
      e("movw %ax, " + part(d, 2, 0));
      return;
    }
    if (in.imm <= 0xFFFF) {
      // A factor of 16 bits: two of the CPU's multiplies.
      e("movw $" + hex(in.imm) + ", %cx");
      e("movw " + part(s, 4, 1) + ", %ax");
      e("mulw %cx");
      e("pushw %ax");
      e("movw " + part(s, 4, 0) + ", %ax");
      e("mulw %cx");
      e("popw %cx");
      e("addw %cx, %dx");
    } else {
      e("movw " + part(s, 4, 0) + ", %ax");
      e("movw " + part(s, 4, 1) + ", %dx");
      e("movw $" + hex(in.imm & 0xFFFF) + ", %bx");
      e("movw $" + hex(in.imm >> 16) + ", %cx");
      e("call " + hex(sym_.mul32));
    }
    e("movw %ax, " + part(d, 4, 0));
    e("movw %dx, " + part(d, 4, 1));
  }

  // div and idiv of EDX:EAX: the 16-bit div natively (interrupt 0 as on the
  // 386); 32 bits through t_divl and t_idivl, the divisor in t_d.
  void divide(const Insn& in) {
    Operand s = rm(in, in.size);
    if (in.size == 1) {  // AX by a byte: AL the quotient, AH the remainder
      e("movw " + reg(0, 2, 0) + ", %ax");
      e("divb " + part(s, 1, 0));
      e("movw %ax, " + reg(0, 2, 0));
      return;
    }
    if (in.size == 2) {
      e("movw " + reg(0, 2, 0) + ", %ax");
      e("movw " + reg(2, 2, 0) + ", %dx");
      e("divw " + part(s, 2, 0));
      e("movw %ax, " + reg(0, 2, 0));
      e("movw %dx, " + reg(2, 2, 0));
      return;
    }
    for (int k = 0; k < 2; ++k) {
      e("movw " + part(s, 4, k) + ", %ax");
      e("movw %ax, " + hex(sym_.d + static_cast<uint32_t>(2 * k)));
    }
    for (auto& l : after_) lines_.push_back(l);  // the run-time uses ES as it is
    after_.clear();
    e("call " + hex(in.kind == Kind::Div ? sym_.divl : sym_.idivl));
  }

  const Symbols& sym_;
  std::ostream& out_;
  const Insn* in_ = nullptr;
  std::vector<std::string> lines_, after_;
  unsigned need_ = 0, keep_ = 0;
  int bias_ = 0, label_ = 0;
  std::ostringstream records_;
  std::set<uint32_t> recorded_;
};

// ---- The program ----

// The symbols of a GNU ld map: each line that starts with an address and
// a name ("0x16b  _start386", "0xee2  __translation = .").
std::map<std::string, uint32_t> read_map(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw Failure("cannot read " + path);
  std::map<std::string, uint32_t> sym;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string a, name;
    if (!(s >> a >> name) || a.rfind("0x", 0) != 0) continue;
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) continue;
    bool ok = true;
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (ok) sym[name] = static_cast<uint32_t>(std::stoul(a, nullptr, 16));
  }
  return sym;
}

// The address an option gives (C notation: 0x1a3, or decimal), which must be
// inside the 64 KB segment; anything else is a Failure naming the option.
uint32_t address_option(const char* option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != 0 || errno != 0 || v > 0xFFFF || text[0] == '-')
    throw Failure(std::string(option) + "=" + text + ": not an address in the segment (0 to 0xffff)");
  return static_cast<uint32_t>(v);
}

// Decodes, finds the functions and the live flags, writes the translation,
// its points and the forms list; returns the exit status.
int run(int argc, char** argv) {
  if (argc < 5)
    throw Failure("usage: translate86 IMAGE MAP OUT.s FORMS [--end=ADDRESS] [--start-flags] [--dump=FROM-TO]");
  std::string end_option, dump_option;
  bool start_flags = false;
  for (int k = 5; k < argc; ++k) {
    std::string a = argv[k];
    if (a.rfind("--end=", 0) == 0) end_option = a.substr(6);
    else if (a.rfind("--dump=", 0) == 0) dump_option = a.substr(7);
    else if (a == "--start-flags") start_flags = true;
    else throw Failure("unknown option " + a);
  }
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) throw Failure(std::string("cannot read ") + argv[1]);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto map = read_map(argv[2]);
  auto need = [&](const char* name) {
    auto it = map.find(name);
    if (it == map.end()) throw Failure(std::string("the map has no ") + name);
    return it->second;
  };
  Symbols s;
  s.start386 = need("_start386");
  s.end386 = !end_option.empty() ? address_option("--end", end_option) : need("__code386_end");
  if (s.end386 <= s.start386)
    throw Failure("the 386 part is empty: it ends at " + hex(s.end386) + ", where it starts (" + hex(s.start386) +
                  ") or before");
  if (s.end386 - 0x100 > image.size())
    throw Failure("the 386 part ends at " + hex(s.end386) + ", past the image (" + hex(0x100 + static_cast<uint32_t>(image.size())) + ")");
  s.translation = need("__translation");
  s.bss_start = need("__bss_start");
  s.regs = need("t_regs");
  s.es = need("t_es");
  s.fs = need("t_fs");
  s.gs = need("t_gs");
  s.d = need("t_d");
  s.zero = need("t_zero");
  s.flags32 = need("t_flags32");
  s.mul32 = need("t_mul32");
  s.divl = need("t_divl");
  s.idivl = need("t_idivl");
  s.refuse = need("t_refuse");
  s.fault = need("t_fault");

  // Decode, one instruction after the other.
  Decoder dec(image, 0x100);
  std::vector<Insn> code;
  std::map<uint32_t, size_t> at;
  for (uint32_t a = s.start386; a < s.end386;) {
    code.push_back(dec.decode(a));
    at[a] = code.size() - 1;
    a += code.back().len;
  }
  auto find = [&](uint32_t target, const Insn& from) {
    auto it = at.find(target);
    if (it == at.end())
      throw Failure(hex(from.addr) + ": " + from.name + ": target " + hex(target) + " is not an instruction of the 386 part");
    return it->second;
  };

  // Successors, functions and their return sites.
  size_t n = code.size();
  std::vector<std::vector<size_t>> succ(n);
  std::set<size_t> entries = {0};
  for (size_t i = 0; i < n; ++i) {
    const Insn& in = code[i];
    bool falls = !Translator::ends_flow(in);
    if (in.kind == Kind::Jmp || in.kind == Kind::Jcc) succ[i].push_back(find(in.target, in));
    if (in.kind == Kind::Call) entries.insert(find(in.target, in));
    if (falls && i + 1 < n) succ[i].push_back(i + 1);
  }
  // The functions each instruction belongs to, by reaching it from an entry.
  std::vector<std::set<size_t>> owners(n);
  for (size_t entry : entries) {
    std::vector<size_t> work = {entry};
    while (!work.empty()) {
      size_t i = work.back();
      work.pop_back();
      if (!owners[i].insert(entry).second) continue;
      for (size_t j : succ[i]) work.push_back(j);
    }
  }
  // What the start reaches: the functions called, transitively, from the
  // first instruction's.  Calls are all direct, so nothing else can run;
  // the rest is not translated.
  std::set<size_t> called = {0};
  for (std::vector<size_t> work = {0}; !work.empty();) {
    size_t entry = work.back();
    work.pop_back();
    for (size_t i = 0; i < n; ++i)
      if (code[i].kind == Kind::Call && owners[i].count(entry) && called.insert(find(code[i].target, code[i])).second)
        work.push_back(find(code[i].target, code[i]));
  }
  std::vector<bool> reached(n, false);
  for (size_t i = 0; i < n; ++i)
    for (size_t entry : owners[i]) reached[i] = reached[i] || called.count(entry) != 0;
  std::map<size_t, std::vector<uint32_t>> sites;  // entry -> the return addresses of its calls
  for (size_t i = 0; i < n; ++i)
    if (code[i].kind == Kind::Call && reached[i]) {
      if (i + 1 >= n) throw Failure(hex(code[i].addr) + ": a call as the last instruction");
      sites[find(code[i].target, code[i])].push_back(code[i].addr + code[i].len);
    }

  // Liveness, to a fixed point.  Each round that changes anything adds a
  // flag to some instruction's set and none takes one away, so there are at
  // most (flags + 1) * n + 1 rounds; more is a fault of this pass.
  std::vector<unsigned> live_in(n, 0), live_out(n, 0);
  const size_t round_bound = (__builtin_popcount(kAll) + 1) * n + 1;
  size_t rounds = 0;
  for (bool changed = true; changed;) {
    if (++rounds > round_bound)
      throw Failure("flag liveness: no fixed point after " + std::to_string(round_bound) + " rounds");
    changed = false;
    for (size_t k = n; k-- > 0;) {
      unsigned out = 0;
      for (size_t j : succ[k]) out |= live_in[j];
      FlagEffect fe = effect(code[k]);
      unsigned in = fe.reads | (out & ~fe.defs & ~fe.undefs);
      if (out != live_out[k] || in != live_in[k]) changed = true;
      live_out[k] = out;
      live_in[k] = in;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    FlagEffect fe = effect(code[k]);
    if (live_out[k] & fe.undefs)
      throw Failure(hex(code[k].addr) + ": " + code[k].name + ": a later instruction reads a flag it leaves undefined");
  }
  for (size_t entry : entries)
    if (live_in[entry] && !(entry == 0 && start_flags && !sites.count(0)))
      throw Failure(hex(code[entry].addr) + ": a function that reads flags it was not given");

  // What --dump=FROM-TO shows of each instruction in that range: its
  // decoding, whether the start reaches it, the flags live around it and
  // the 8086 lines it became, on standard output.
  uint32_t dump_from = 1, dump_to = 0;
  if (!dump_option.empty()) {
    const size_t dash = dump_option.find('-');
    if (dash == std::string::npos) throw Failure("--dump=" + dump_option + ": not a range FROM-TO");
    dump_from = address_option("--dump", dump_option.substr(0, dash));
    dump_to = address_option("--dump", dump_option.substr(dash + 1));
  }

  // The translation.
  std::ofstream file(argv[3]);
  if (!file) throw Failure(std::string("cannot write ") + argv[3]);
  std::ostringstream out;
  out << "# The 8086 translation of the 386 part " << hex(s.start386) << "-" << hex(s.end386)
      << ", made by translate86.\n    .code16\n    .arch i8086\n    .section .text86t, \"ax\"\n";
  std::ostringstream points;
  Translator t(s, out);
  std::set<uint32_t> targets;  // where control arrives other than by falling through
  for (auto& in : code) {
    if (in.kind == Kind::Jmp || in.kind == Kind::Jcc || in.kind == Kind::Call) targets.insert(in.target);
    if (in.kind == Kind::Call) targets.insert(in.addr + in.len);
  }
  bool shared = false;  // the last translation was empty: this one starts at the same place
  for (size_t k = 0; k < n; ++k) {
    const Insn& in = code[k];
    if (!reached[k]) continue;
    std::vector<uint32_t> returns;
    if (in.kind == Kind::Ret)
      for (size_t entry : owners[k])
        for (uint32_t site : sites[entry]) returns.push_back(site);
    out << Translator::label(in.addr) << ":\n";
    // A point of the lockstep map where a translation starts at a place of
    // its own; an instruction after an empty one is none (it is never a
    // target, so control only reaches the place as the empty one's).
    if (!shared)
      points << "    .word " << hex(in.addr) << ", " << Translator::label(in.addr) << ", " << hex(live_in[k]) << "\n";
    bool target_next = k + 1 < n && targets.count(code[k + 1].addr);
    const size_t before = static_cast<size_t>(out.tellp());
    shared = !t.translate(in, live_out[k], returns, k + 1 == n, target_next);
    if (in.addr >= dump_from && in.addr <= dump_to) {
      std::string bytes;
      for (uint8_t b : in.bytes) {
        char two[4];
        std::snprintf(two, sizeof two, " %02x", b);
        bytes += two;
      }
      std::printf("%s:%s  %s (%s)  flags live in %s, out %s\n%s", hex(in.addr).c_str(), bytes.c_str(),
                  in.name.c_str(), in.form.c_str(), hex(live_in[k]).c_str(), hex(live_out[k]).c_str(),
                  out.str().substr(before).c_str());
    }
  }
  out << "t_code_end:\n" << t.records();
  out << "    .section .tpoints, \"a\"\n" << points.str();
  file << out.str();

  // The forms list.
  std::map<std::string, std::pair<std::set<std::string>, int>> forms;
  size_t dead = 0, dead_bytes = 0;
  std::string dead_ranges;
  for (size_t k = 0; k < n; ++k) {
    const Insn& in = code[k];
    if (!reached[k]) {
      if (k == 0 || reached[k - 1]) dead_ranges += (dead_ranges.empty() ? " " : ", ") + hex(in.addr);
      if (k + 1 == n || reached[k + 1]) dead_ranges += "-" + hex(in.addr + in.len);
      ++dead;
      dead_bytes += in.len;
      continue;
    }
    auto& entry = forms[in.form];
    entry.first.insert(in.name);
    ++entry.second;
  }
  std::ofstream list(argv[4]);
  if (!list) throw Failure(std::string("cannot write ") + argv[4]);
  list << "Instruction forms translated from the 386 part (" << hex(s.start386) << "-" << hex(s.end386)
       << "), " << n - dead << " instructions: " << forms.size() << " forms\n";
  for (auto& [key, v] : forms) {
    std::string names;
    for (auto& name : v.first) names += (names.empty() ? "" : " ") + name;
    char b[128];
    std::snprintf(b, sizeof b, "  %-9s %s  (%d)\n", key.c_str(), names.c_str(), v.second);
    list << b;
  }
  list << "Flags: " << t.stats_.setters << " instructions set flags; for " << t.stats_.dead
       << " of them no flag they set is read, so none is computed. Of the " << t.stats_.tokens
       << " flags they set (LT, SF xor OF, counted as one), " << t.stats_.live_tokens << " are read: liveness left out "
       << t.stats_.tokens - t.stats_.live_tokens << " flag computations\n";
  list << "Not reached from the start, so not translated: " << dead << " instructions (" << dead_bytes << " bytes)"
       << (dead ? ":" + dead_ranges : "") << "\n";
  file.close();
  list.close();
  if (!file || !list) throw Failure(std::string("cannot write ") + argv[3] + " or " + argv[4]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& e) {
    std::fprintf(stderr, "translate86: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {  // a fault of the translator's own: said, never a crash
    std::fprintf(stderr, "translate86: internal error: %s\n", e.what());
    return 1;
  }
}
