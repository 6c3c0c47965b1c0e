// SPDX-License-Identifier: MIT
// The decoder that the forms table (forms.cpp) drives.
#include "decode.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/dos/state86.h"

namespace translate86 {

// Lower case, without leading zeros. The longest result, "0x" with eight digits and the
// terminator, takes 11 of the 16 bytes.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

namespace {

// The operand of `in` in slot `slot` (not No), with `role`.
Arg operand(const Insn& in, Form::Slot slot, uint8_t role) {
  switch (slot) {
    case Form::E: return in.mem ? Arg{Arg::Mem, role, kNoReg, in.size} : Arg{Arg::Reg, role, in.r_rm(), in.size};
    case Form::X: return in.mem ? Arg{Arg::Mem, role, kNoReg, in.srcsize} : Arg{Arg::Reg, role, in.r_rm(), in.srcsize};
    case Form::G: return {Arg::Reg, role, in.r_reg(), in.size};
    case Form::A: return {Arg::Reg, role, EAX, in.size};
    case Form::O: return {Arg::Reg, role, in.r_rm(), in.size};
    case Form::M: return {Arg::Address, role, kNoReg, in.size};
    case Form::No: break;
  }
  throw Failure(hex(in.addr) + ": decode: an operand of no slot");
}

// in.args from its row's slots (in.dir swaps them) and its immediate.  Two
// operands' effect is not their roles': the xor or sub of a register with
// itself reads neither (it makes zero), and a shift by 0 changes nothing.
void operands(Insn& in, const Form& f) {
  Form::Slot dst = f.dst, src = f.src;
  if (in.dir) std::swap(dst, src);
  uint8_t dst_role = f.role, src_role = kRead;
  const bool zeroes = (in.alu == Alu::Xor || in.alu == Alu::Sub) && in.kind == Kind::Alu && !in.has_imm && !in.mem &&
                      in.reg == in.rm && in.size == 4;
  if (zeroes) dst_role = kWrite, src_role = 0;
  if (dst != Form::No) in.args[in.nargs++] = operand(in, dst, dst_role);
  if (src != Form::No) in.args[in.nargs++] = operand(in, src, src_role);
  if (in.has_imm) in.args[in.nargs++] = {Arg::Imm, kRead, kNoReg, in.size};
  if (in.kind == Kind::Shift && (in.imm & 31) == 0)
    for (Arg& a : in.args) a.role = 0;
}

// Two upper-case digits, as the form keys in the table are written, so built and given keys look
// alike: 6 gives "06".
std::string two(uint8_t op) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", op);
  return b;
}

}  // namespace

Insn Decoder::decode(uint32_t addr) {
  Insn in;
  in.addr = addr;
  pos_ = addr;
  start_ = addr;
  prefixes(in);
  opcode_at_ = pos_;
  const Form& f = form(in);
  in.kind = f.kind;
  in.flags = f.flags;
  const int wide = in.o32 ? 4 : 2;
  in.size = f.size == Form::Byte ? 1 : f.size == Form::Wide ? wide : f.size == Form::Word ? 2 : (in.op & 1) ? wide : 1;
  encoding(in, f);
  operation(in, f);
  operands(in, f);
  needs(in, f);
  name(in, f);
  in.len = pos_ - addr;
  in.bytes.assign(image_.begin() + (addr - origin_), image_.begin() + (pos_ - origin_));
  return in;
}

// The prefixes at the decoding position into `in`.
void Decoder::prefixes(Insn& in) {
  for (;;) {
    uint8_t b = peek();
    if (b == 0x66) in.o32 = true;
    else if (b == 0x67) in.a32 = true;
    else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) in.seg = static_cast<Seg>((b >> 3) & 3);
    else if (b == 0x64 || b == 0x65) in.seg = b == 0x64 ? Seg::FS : Seg::GS;
    else if (b == 0xF3) in.rep = true;
    else if (b == 0xF2) in.repne = true;
    else break;
    ++pos_;
  }
}

// The opcode (after 0Fh: in.esc) and the row of the forms table that
// decodes it; the ModRM byte, where its rows take one, is read here, as
// they are told apart by its /reg.  None: the form is refused.
const Form& Decoder::form(Insn& in) {
  uint8_t op = byte();
  if (op == 0x0F) {
    in.esc = true;
    op = byte();
  }
  in.op = op;

  // The rows of this opcode; those that take a ModRM byte are told apart
  // by its /reg.
  const Form* form = nullptr;
  bool any = false;
  for (const Form& f : forms()) {
    if (f.esc != in.esc || op < f.op || op > f.last) continue;
    if (!any && f.operand == Form::ModRM) modrm(in);
    any = true;
    if (f.reg == kAnyReg || f.reg == in.reg) {
      form = &f;
      break;
    }
  }
  if (!form) refuse();
  return *form;
}

// The operands' encoding past the opcode and ModRM (the accumulator, a
// register in the opcode, a displacement, an address, a number) and the
// immediate.
void Decoder::encoding(Insn& in, const Form& f) {
  const uint8_t op = in.op;
  switch (f.operand) {
    case Form::None:
    case Form::ModRM:
      break;
    case Form::Acc:
      in.mod = 3;
      in.rm = num(EAX);
      break;
    case Form::RegInOp:
      in.mod = 3;
      in.rm = op & 7;
      break;
    case Form::Rel8: {
      int8_t rel = static_cast<int8_t>(byte());
      in.target = (pos_ + static_cast<uint32_t>(rel)) & 0xFFFF;
      break;
    }
    case Form::Rel: {
      uint32_t rel = in.o32 ? word32() : word16();
      in.target = in.o32 ? pos_ + rel : (pos_ + rel) & 0xFFFF;
      break;
    }
    case Form::Moffs:
      in.reg = num(EAX);
      in.modrm = true;
      in.mem = true;
      in.absolute = true;
      in.disp = in.a32 ? word32() : word16();
      break;
    case Form::Number:
      in.imm = byte();
      if (in.imm != DOS_INT) refuse();
      break;
  }
  switch (f.imm) {
    case Form::NoImm: break;
    case Form::ImmSize: immediate(in, in.size, false); break;
    case Form::ImmSizeSx: immediate(in, in.size, true); break;
    case Form::Imm8: immediate(in, 1, false); break;
    case Form::Imm8Sx: immediate(in, 1, true); break;
    case Form::One:
      in.has_imm = true;
      in.imm = 1;
      break;
  }
}

// What the operation is, beyond the form: the ALU operation, a direction,
// the shift, the condition, the source's size.
void Decoder::operation(Insn& in, const Form& f) {
  const uint8_t op = in.op;
  switch (in.kind) {
    case Kind::Alu:
      in.alu = static_cast<Alu>(f.reg == kAnyReg ? op >> 3 : in.reg);
      in.dir = f.operand == Form::ModRM && f.reg == kAnyReg && (op & 2);
      break;
    case Kind::Mov:
      in.dir = f.operand == Form::Moffs ? op < 0xA2 : (op & 2) != 0;
      break;
    case Kind::IncDec: in.dec = f.operand == Form::RegInOp ? op >= 0x48 : in.reg == 1; break;
    case Kind::Shift: in.shift = static_cast<Shift>(in.reg); break;
    case Kind::Jcc:
    case Kind::Setcc: in.cc = static_cast<Cond>(op & 15); break;
    case Kind::Movx:
      in.srcsize = (op & 1) ? 2 : 1;
      in.sx = op >= 0xBE;
      break;
    default: break;
  }
}

// Refuses `in` where its form needs what its prefixes and operands lack.
void Decoder::needs(const Insn& in, const Form& f) {
  const unsigned n = f.needs;
  if ((n & kNeedO32) && !in.o32) refuse();
  if ((n & kNeedMem) && !in.mem) refuse();
  if ((n & kNoA32) && in.a32) refuse();
  if ((n & kNoOverride) && in.seg != Seg::None) refuse();
  if ((n & kNotESP) && in.r_rm() == ESP) refuse();
  if (in.rep && !(n & kRepOk)) refuse();
  if (in.repne && !(n & kRepneOk)) refuse();
}

// The forms list's key and the mnemonic of `in`.
void Decoder::name(Insn& in, const Form& f) {
  const uint8_t op = in.op;
  in.form = f.key ? f.key : (in.esc ? "0F " : "") + two(op) + (f.reg != kAnyReg ? "/" + std::to_string(f.reg) : "");
  if (f.name) {
    in.name = f.name;
  } else {
    switch (in.kind) {
      case Kind::Alu: in.name = kAluNames[index_of(in.alu)]; break;
      case Kind::Jcc: in.name = std::string("j") + kCondNames[index_of(in.cc)]; break;
      case Kind::Setcc: in.name = std::string("set") + kCondNames[index_of(in.cc)]; break;
      case Kind::Cbw: in.name = in.o32 ? "cwtl" : "cbtw"; break;
      case Kind::Cwd: in.name = in.o32 ? "cltd" : "cwtd"; break;
      case Kind::Movs: in.name = in.rep ? "rep movs" : "movs"; break;
      case Kind::Stos: in.name = in.rep ? "rep stos" : "stos"; break;
      case Kind::Scas: in.name = in.repne ? "repne scas" : "scas"; break;
      default: throw Failure(hex(in.addr) + ": decode: the forms table names no mnemonic for " + two(op));
    }
  }
}

// The byte at the decoding position; past the image is a failure.
uint8_t Decoder::peek() {
  // The lower bound is tested first because pos_ - origin_ is unsigned and would wrap to a huge
  // number below the origin.
  if (pos_ < origin_ || pos_ - origin_ >= image_.size()) throw Failure(hex(pos_) + ": past the end of the image");
  return image_[pos_ - origin_];
}

// The byte at the decoding position, which moves past it.
uint8_t Decoder::byte() {
  uint8_t b = peek();
  ++pos_;
  return b;
}

// The next 16 or 32 bits, low byte first.
uint32_t Decoder::word16() {
  // The low byte is read in its own statement: C++ does not fix the order in which the two sides
  // of | are evaluated, and each byte() moves pos_. word32() does the same with its halves.
  uint32_t lo = byte();
  return lo | (uint32_t{byte()} << 8);
}
uint32_t Decoder::word32() {
  uint32_t lo = word16();
  return lo | (word16() << 16);
}

// The next n-byte immediate into in.imm, sign-extended to 32 bits when
// `sign_extend` (and for a byte operand, whose high bits are not used).
void Decoder::immediate(Insn& in, int n, bool sign_extend) {
  in.has_imm = true;
  uint32_t v = n == 1 ? byte() : n == 2 ? word16() : word32();
  // The byte FFh of an 83h form becomes FFFFFFFFh, that is -1 at either operand size. A C1h shift
  // count has a wider operand and no sign extension, so it stays 0 to 255.
  if (n == 1 && (sign_extend || in.size == 1)) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
  if (n == 2 && sign_extend) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  in.imm = v;
}

// ModRM (and SIB and displacement) into `in`.
void Decoder::modrm(Insn& in) {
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
    in.index = reg_of((sib >> 3) & 7);
    if (in.index == ESP) in.index = kNoReg;
    in.base = reg_of(sib & 7);
    if (in.base == EBP && in.mod == 0) {
      in.base = kNoReg;
      in.disp = static_cast<int32_t>(word32());
    }
  } else if (in.rm == 5 && in.mod == 0) {
    in.base = kNoReg;
    in.disp = static_cast<int32_t>(word32());
  } else {
    in.base = in.r_rm();
  }
  if (in.mod == 1) in.disp = static_cast<int8_t>(byte());
  if (in.mod == 2) in.disp = static_cast<int32_t>(word32());
  in.absolute = in.base == kNoReg && in.index == kNoReg;
}

// The refusal of the instruction being decoded: its address, its bytes
// (at least the opcode's and the next) and its mnemonic.
void Decoder::refuse() {
  std::ostringstream m;
  m << hex(start_) << ":";
  // Going at least to the byte after the opcode shows a ModRM byte that was never read; the size
  // test stops at the image's end. F3h 90h C3h at 0x120 reports "0x120: f3 90 c3: nop: no 8086
  // translation".
  for (uint32_t a = start_; a < std::max(pos_, opcode_at_ + 2) && a - origin_ < image_.size(); ++a) {
    char b[4];
    std::snprintf(b, sizeof b, " %02x", image_[a - origin_]);
    m << b;
  }
  // The copy starts at the opcode, so mnemonic() names the instruction and not a prefix.
  std::vector<uint8_t> rest(image_.begin() + (opcode_at_ - origin_), image_.end());
  m << ": " << mnemonic(rest, 0) << ": no 8086 translation";
  throw Failure(m.str());
}

// A straight sweep in which each instruction begins where the last one ended, so start must be an
// instruction boundary and the range must hold no data. end is compared with first bytes, so the
// last instruction may reach beyond it. One refusal throws and no partial list is returned.
std::vector<Insn> decode_all(const std::vector<uint8_t>& image, uint32_t origin, uint32_t start, uint32_t end) {
  Decoder dec(image, origin);
  std::vector<Insn> code;
  for (uint32_t a = start; a < end;) {
    code.push_back(dec.decode(a));
    a += code.back().len;
  }
  return code;
}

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
  if (n == "grp1") return kAluNames[r];
  if (n == "grp2") return grp2[r];
  if (n == "grp3") return grp3[r];
  if (n == "grp4") return r == 0 ? "inc" : r == 1 ? "dec" : "(bad)";
  if (n == "grp5") return grp5[r];
  return n;
}

}  // namespace translate86