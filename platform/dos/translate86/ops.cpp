// SPDX-License-Identifier: MIT
// Typed 8086 operations: their text, their effect on FLAGS, and the
// peephole pass that keeps 386 register words in the 8086 registers that
// already hold them.
#include "ops.h"

#include <cstdio>

#include <map>
#include <string>

#include "insn.h"

namespace translate86 {

Loc reg86(R86 r) {
  Loc l;
  l.kind = Loc::Reg;
  l.reg = r;
  return l;
}
Loc imm86(uint32_t v) {
  Loc l;
  l.kind = Loc::Imm;
  l.imm = v;
  return l;
}
Loc mem86(Pre86 seg, int32_t disp, Base86 base) {
  Loc l;
  l.kind = Loc::Mem;
  l.seg = seg;
  l.disp = disp;
  l.base = base;
  return l;
}
Loc to86(const Label& target) {
  Loc l;
  l.kind = Loc::Target;
  l.target = target;
  return l;
}

namespace {

// The registers' and bases' names, by R86 and Base86.
const char* const kRegNames[] = {"%ax", "%cx", "%dx", "%bx", "%sp", "%bp", "%si", "%di", "%al", "%cl",
                                 "%dl", "%bl", "%ah", "%ch", "%dh", "%bh", "%es", "%cs", "%ss", "%ds"};
const char* const kBaseNames[] = {"(%bx,%si)", "(%bx,%di)", "(%bp,%si)", "(%bp,%di)", "(%si)", "(%di)", "(%bp)",
                                  "(%bx)", ""};
const char* const kPrefixNames[] = {"", "%es:", "%cs:", "%ss:"};
// The mnemonics, by Op; those that take a size get a b or w after them.
const char* const kOpNames[] = {"add", "or",  "adc",  "sbb",  "and", "sub",  "xor",  "cmp",  "mov",   "test",
                                "inc", "dec", "neg",  "shl",  "shr", "sar",  "rcl",  "rcr",  "lea",   "push",
                                "pop", "pushf", "popf", "cbw", "cwd", "mul", "imul", "div", "j", "jmp",
                                "call", "loop", "int", "movsb", "stosb", "scasb", "nop", ".byte", ""};
static_assert(sizeof kOpNames / sizeof *kOpNames == static_cast<size_t>(Op::Label) + 1);

std::string operand(const Loc& l) {
  switch (l.kind) {
    case Loc::None: return "";
    case Loc::Reg: return kRegNames[static_cast<int>(l.reg)];
    case Loc::Imm: return "$" + hex(l.imm);
    case Loc::Target: return text(l.target);
    case Loc::Mem:
      if (l.base == Base86::None) return kPrefixNames[static_cast<int>(l.seg)] + hex(static_cast<uint32_t>(l.disp) & 0xFFFF);
      return kPrefixNames[static_cast<int>(l.seg)] + (l.disp ? std::to_string(l.disp) : std::string()) +
             kBaseNames[static_cast<int>(l.base)];
  }
  return "";
}

}  // namespace

std::string text(const Label& l) {
  char b[24];
  switch (l.kind) {
    case Label::None: return "";
    case Label::Insn: std::snprintf(b, sizeof b, "t_%04x", l.addr); return b;
    case Label::Fast: std::snprintf(b, sizeof b, "f_%04x", l.addr); return b;
    case Label::Entry: std::snprintf(b, sizeof b, "e_%04x", l.addr); return b;
    case Label::Local: return ".L" + std::to_string(l.addr) + "_" + std::to_string(l.index);
    case Label::FastLocal: return ".Lf" + std::to_string(l.addr) + "_" + std::to_string(l.index);
    case Label::Stop: return ".Lstop" + std::to_string(l.addr) + (l.index ? "r" : "f");
    case Label::Through: return ".Lfb" + std::to_string(l.index) + "_" + text(Label::of(l.via, l.via_addr, l.via_index));
    case Label::Hop: return ".Lh" + std::to_string(l.index);
    case Label::Routine: return hex(l.addr);
    case Label::End: return "t_code_end";
  }
  return "";
}

std::string text(const Op86& o) {
  if (o.op == Op::Label) return text(o.dst.target) + ":";
  if (o.op == Op::Data && o.dst.kind == Loc::Target) return "    .word " + text(o.dst.target);
  if (o.op == Op::Data) {  // `size` bytes of src.imm, low byte first
    std::string s = "    .byte ";
    for (int k = 0; k < o.size; ++k) s += (k ? ", " : "") + hex(o.src.imm >> (8 * k) & 0xFF);
    return s;
  }
  std::string s = "    ";
  if (o.rep == Rep86::Rep) s += "rep ";
  if (o.rep == Rep86::Repne) s += "repne ";
  s += kOpNames[static_cast<int>(o.op)];
  if (o.op == Op::Jcc) s += kCondNames[index_of(o.cc)];
  if (o.size) s += o.size == 1 ? "b" : "w";
  if (o.src.kind != Loc::None) s += " " + operand(o.src) + ",";
  if (o.dst.kind != Loc::None) s += " " + operand(o.dst);
  return s;
}

bool writes_flags(const Op86& o) {
  switch (o.op) {
    case Op::Mov: case Op::Lea: case Op::Push: case Op::Pop: case Op::Pushf: case Op::Cbw: case Op::Cwd:
    case Op::Jcc: case Op::Jmp: case Op::Loop: case Op::Movsb: case Op::Stosb: case Op::Nop: case Op::Label:
    case Op::Data:
      return false;
    default:  // the ALU group, test, inc, dec, neg, the shifts, the multiplies and divides, popf, call, int, scasb
      return true;
  }
}

namespace {

// The bytes a ModRM operand adds after the ModRM byte (a segment override
// included): none for a register, 2 for an absolute address, else the
// displacement's 0, 1 or 2 (BP alone always takes one).
int modrm_extra(const Loc& l) {
  if (l.kind != Loc::Mem) return 0;
  // (SS with BP is the form's own segment: the assembler writes no prefix.)
  const bool bp = l.base == Base86::BP || l.base == Base86::BP_SI || l.base == Base86::BP_DI;
  const int prefix = l.seg == Pre86::None || (l.seg == Pre86::SS && bp) ? 0 : 1;
  if (l.base == Base86::None) return prefix + 2;
  if (l.disp == 0 && l.base != Base86::BP) return prefix;
  return prefix + (l.disp >= -128 && l.disp <= 127 ? 1 : 2);
}

bool is_acc(const Loc& l) { return l.kind == Loc::Reg && (l.reg == R86::AX || l.reg == R86::AL); }
bool is_word_reg(const Loc& l) { return l.kind == Loc::Reg && l.reg <= R86::DI; }
bool is_seg_reg(const Loc& l) { return l.kind == Loc::Reg && l.reg >= R86::ES; }
int imm_bytes(int size) { return size == 1 ? 1 : 2; }

}  // namespace

// The encodings are the 8086's (its manual's instruction tables): one
// opcode byte, a ModRM byte where there are two operands or an r/m one,
// then displacement and immediate; the short forms are those of AX and AL
// with an immediate or an absolute address, inc, dec, push and pop of a
// word register, and the sign-extended byte immediate (83h) that the
// assembler picks where the value fits.
int size86(const Op86& o) {
  if (o.dead) return 0;
  const Loc& m = o.dst.kind == Loc::Mem ? o.dst : o.src;  // the r/m operand, where one is memory
  switch (o.op) {
    case Op::Label: return 0;
    case Op::Data: return o.size;
    case Op::Mov:
      if (o.src.kind == Loc::Imm) return o.dst.kind == Loc::Reg ? 1 + imm_bytes(o.size) : 2 + modrm_extra(o.dst) + imm_bytes(o.size);
      if ((is_acc(o.src) && o.dst.kind == Loc::Mem && o.dst.base == Base86::None) ||
          (is_acc(o.dst) && o.src.kind == Loc::Mem && o.src.base == Base86::None))
        return 1 + modrm_extra(m);  // A0h-A3h: the address as the operand
      return 2 + modrm_extra(m);
    case Op::Add: case Op::Or: case Op::Adc: case Op::Sbb: case Op::And: case Op::Sub: case Op::Xor: case Op::Cmp:
      if (o.src.kind == Loc::Imm) {
        const bool byte_imm = o.size == 1 || static_cast<int16_t>(o.src.imm) == static_cast<int8_t>(o.src.imm);
        if (is_acc(o.dst) && !(o.size == 2 && byte_imm)) return 1 + imm_bytes(o.size);
        return 2 + modrm_extra(o.dst) + (byte_imm ? 1 : 2);
      }
      return 2 + modrm_extra(m);
    case Op::Test:
      if (o.src.kind == Loc::Imm) return is_acc(o.dst) ? 1 + imm_bytes(o.size) : 2 + modrm_extra(o.dst) + imm_bytes(o.size);
      return 2 + modrm_extra(m);
    case Op::Inc: case Op::Dec:
      return is_word_reg(o.dst) && o.size == 2 ? 1 : 2 + modrm_extra(o.dst);
    case Op::Push: case Op::Pop:
      return is_word_reg(o.dst) || is_seg_reg(o.dst) ? 1 : 2 + modrm_extra(o.dst);
    case Op::Neg: case Op::Mul: case Op::Imul: case Op::Div: case Op::Shl: case Op::Shr: case Op::Sar: case Op::Rcl:
    case Op::Rcr: case Op::Lea:
      return 2 + modrm_extra(m);
    case Op::Pushf: case Op::Popf: case Op::Cbw: case Op::Cwd: case Op::Nop: return 1;
    case Op::Movsb: case Op::Stosb: case Op::Scasb: return o.rep == Rep86::None ? 1 : 2;
    case Op::Int: return 2;
    case Op::Jcc: case Op::Loop: return 2;
    case Op::Jmp: case Op::Call: return 3;
  }
  return 0;
}

namespace {

// The peephole's knowledge: for each word of t_regs (the 16 words of the
// eight registers, by word_bit's numbering), the scratch registers AX, CX,
// DX and BX that hold its value now (bits 0-3, by R86), and those whose
// low byte (AL, CL, DL, BL) holds its low byte, the word apart.
// Also the value each of the four holds, where it is a known constant.
struct Held {
  uint8_t by[16] = {};
  uint8_t low[16] = {};
  bool known[4] = {};
  uint16_t value[4] = {};

  void forget() {
    for (auto& b : by) b = 0;
    for (auto& b : low) b = 0;
    for (auto& k : known) k = false;
  }
  // Register r (of the four) gets another value.
  void overwrite(int r) {
    for (auto& b : by) b = static_cast<uint8_t>(b & ~(1u << r));
    for (auto& b : low) b = static_cast<uint8_t>(b & ~(1u << r));
    known[r] = false;
  }
  // The registers whose low byte holds word w's low byte.
  uint8_t low_of(int w) const { return static_cast<uint8_t>(by[w] | low[w]); }
  // What both this and o know.
  void meet(const Held& o) {
    for (int w = 0; w < 16; ++w) by[w] = static_cast<uint8_t>(by[w] & o.by[w]);
    for (int w = 0; w < 16; ++w) low[w] = static_cast<uint8_t>(low_of(w) & o.low_of(w) & ~by[w]);
    for (int r = 0; r < 4; ++r) known[r] = known[r] && o.known[r] && value[r] == o.value[r];
  }
  bool operator==(const Held& o) const {
    for (int w = 0; w < 16; ++w)
      if (by[w] != o.by[w] || low[w] != o.low[w]) return false;
    for (int r = 0; r < 4; ++r)
      if (known[r] != o.known[r] || (known[r] && value[r] != o.value[r])) return false;
    return true;
  }
  // The register of the four that holds constant v, or -1.
  int holding(uint32_t v) const {
    for (int r = 0; r < 4; ++r)
      if (known[r] && value[r] == v) return r;
    return -1;
  }
};

constexpr int kWords = 16;  // the words of t_regs

// The scratch register that word or byte register r is, or is part of
// (0-3: AX CX DX BX), or -1 for SP, BP, SI, DI and the segment registers.
int scratch(R86 r) {
  const int n = static_cast<int>(r);
  if (n <= static_cast<int>(R86::BX)) return n;
  if (n >= static_cast<int>(R86::AL) && n <= static_cast<int>(R86::BH)) return (n - static_cast<int>(R86::AL)) & 3;
  return -1;
}

// The word of t_regs that absolute operand l (DS, no base) is, or -1.
int slot(const Loc& l, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None || l.seg != Pre86::None) return -1;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  return off >= 0 && off < 2 * kWords && off % 2 == 0 ? static_cast<int>(off / 2) : -1;
}

// What a write of `size` bytes to memory operand l may change of t_regs:
// the words it overlaps when it is absolute (in any segment, as SS or ES
// may be DS).  A based one is a 386 instruction's store, and the state
// lies where the program writes nothing (past its variables and its
// stack's top, below the copy of TZ, com.ld): none.
void clobber_memory(const Loc& l, int size, uint32_t regs, Held& h) {
  if (l.base != Base86::None) return;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  for (int64_t b = off; b < off + (size ? size : 2); ++b)
    if (b >= 0 && b < 2 * kWords) {
      const int w = static_cast<int>(b / 2);
      h.low[w] = b % 2 ? h.low_of(w) : 0;  // a write of the high byte keeps the low one
      h.by[w] = 0;
    }
}

// The word of t_regs whose low byte absolute operand l (DS, no base) is, or -1.
int byte_slot(const Loc& l, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None || l.seg != Pre86::None) return -1;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  return off >= 0 && off < 2 * kWords && off % 2 == 0 ? static_cast<int>(off / 2) : -1;
}

// The register of the four (its word, or its low byte for a byte) that
// holds what operand l of `size` bytes reads, or -1.
int holder(const Loc& l, int size, uint32_t regs, const Held& h) {
  const int w = size == 2 ? slot(l, regs) : size == 1 ? byte_slot(l, regs) : -1;
  if (w < 0) return -1;
  const uint8_t mask = size == 2 ? h.by[w] : h.low_of(w);
  for (int q = 0; q < 4; ++q)
    if (mask & (1u << q)) return q;
  return -1;
}

// Scratch register q (0-3) as an operand of `size` bytes: AX or AL, and so on.
Loc scratch_loc(int q, int size) {
  return reg86(static_cast<R86>(size == 1 ? static_cast<int>(R86::AL) + q : q));
}

// The 8086's flags as the check of undefined reads names them.
constexpr unsigned kFlagCF = 0x001, kFlagPF = 0x004, kFlagZF = 0x040, kFlagSF = 0x080, kFlagOF = 0x800;
constexpr unsigned kFlagsAll = kFlagCF | kFlagPF | kFlagZF | kFlagSF | kFlagOF;

// The flags condition c reads (the 8086 manual's conditional jumps).
unsigned flags_of(Cond c) {
  switch (c) {
    case Cond::O: case Cond::NO: return kFlagOF;
    case Cond::B: case Cond::AE: return kFlagCF;
    case Cond::E: case Cond::NE: return kFlagZF;
    case Cond::BE: case Cond::A: return kFlagCF | kFlagZF;
    case Cond::S: case Cond::NS: return kFlagSF;
    case Cond::P: case Cond::NP: return kFlagPF;
    case Cond::L: case Cond::GE: return kFlagSF | kFlagOF;
    case Cond::LE: case Cond::G: return kFlagZF | kFlagSF | kFlagOF;
  }
  return kFlagsAll;
}

// Whether op writes its dst operand (a register or memory).
bool writes_dst(Op op) {
  switch (op) {
    case Op::Cmp: case Op::Test: case Op::Push: case Op::Pushf: case Op::Popf: case Op::Jcc: case Op::Jmp:
    case Op::Call: case Op::Loop: case Op::Int: case Op::Nop: case Op::Data: case Op::Label: case Op::Mul: case Op::Imul:
    case Op::Div:
      return false;
    default:
      return true;
  }
}

}  // namespace

// What each operation does to the five flags, from the 8086 manual's
// instruction descriptions (AF, which nothing here reads, left out): the
// flags it sets, those it leaves undefined, those it reads.  A shift or
// rotate by CL leaves OF undefined (defined for a count of 1 only); MUL
// and IMUL define only CF and OF; DIV defines none.
std::string undefined_flag_read(const std::vector<Op86>& code, unsigned undefined_after) {
  unsigned undefined = 0;
  for (const Op86& o : code) {
    if (o.dead) continue;
    unsigned reads = 0, sets = 0, leaves = 0;
    const bool by_cl = o.src == reg86(R86::CL);
    switch (o.op) {
      case Op::Label: undefined = 0; continue;
      case Op::Add: case Op::Or: case Op::And: case Op::Sub: case Op::Xor: case Op::Cmp: case Op::Test:
      case Op::Neg: case Op::Scasb: case Op::Popf:
        sets = kFlagsAll;
        break;
      case Op::Adc: case Op::Sbb: reads = kFlagCF; sets = kFlagsAll; break;
      case Op::Inc: case Op::Dec: sets = kFlagsAll & ~kFlagCF; break;
      case Op::Shl: case Op::Shr: case Op::Sar:
        sets = kFlagsAll & ~(by_cl ? kFlagOF : 0u);
        leaves = by_cl ? kFlagOF : 0u;
        break;
      case Op::Rcl: case Op::Rcr:
        reads = kFlagCF;
        sets = kFlagCF | (by_cl ? 0u : kFlagOF);
        leaves = by_cl ? kFlagOF : 0u;
        break;
      case Op::Mul: case Op::Imul: sets = kFlagCF | kFlagOF; leaves = kFlagPF | kFlagZF | kFlagSF; break;
      case Op::Div: leaves = kFlagsAll; break;
      case Op::Jcc: reads = flags_of(o.cc); break;
      case Op::Call:
        if (o.dst.target.kind == Label::Routine && (undefined_after >> o.dst.target.index & 1)) leaves = kFlagsAll;
        else sets = kFlagsAll;  // what another routine leaves, it says (runtime86.S)
        break;
      case Op::Int: sets = kFlagsAll; break;
      case Op::Mov: case Op::Lea: case Op::Push: case Op::Pop: case Op::Pushf: case Op::Cbw: case Op::Cwd:
      case Op::Jmp: case Op::Loop: case Op::Movsb: case Op::Stosb: case Op::Nop: case Op::Data:
        break;
    }
    if (reads & undefined) return text(o);
    undefined = (undefined & ~(sets | leaves)) | leaves;
  }
  return "";
}

namespace {

// What operation o (not dead) does to h: where a register holds what it
// loads or stores, o is dropped or made a move (counted in st).  A label's
// merge of the paths into it is the caller's; here only a point's dead words.
void step(Op86& o, Held& h, uint32_t regs, PeepholeStats& st) {
  switch (o.op) {
    case Op::Label:
      if (o.point)
        for (int w = 0; w < kWords; ++w)  // a dead word's slot may be given any value there
          if (!(o.words & (1u << w))) h.by[w] = h.low[w] = 0;
      return;
    case Op::Jmp: case Op::Call: case Op::Int:
      h.forget();  // what follows is reached by a label, or the routine changed the state
      return;
    case Op::Data:  // bytes a stop's call reads, never run
      return;
    case Op::Mov:
      if (o.size == 2 && o.src.kind == Loc::Imm && h.holding(o.src.imm) >= 0) {
        // A constant that a register holds: a store (or move) of that
        // register, which is shorter.
        const int q = h.holding(o.src.imm);
        if (o.dst == reg86(static_cast<R86>(q))) {
          o.dead = true;
          ++st.loads;
          return;
        }
        o.src = reg86(static_cast<R86>(q));
        ++st.constants;
      }
      if (o.size == 2 && o.dst.kind == Loc::Reg && scratch(o.dst.reg) >= 0) {
        const int r = scratch(o.dst.reg), s = slot(o.src, regs);
        if (s >= 0 && (h.by[s] & (1u << r))) {  // r holds it already
          o.dead = true;
          ++st.loads;
          return;
        }
        h.overwrite(r);
        if (s >= 0) {
          for (int q = 0; q < 4; ++q)
            if (h.by[s] & (1u << q)) {  // another register holds it: a move from that one
              o.src = reg86(static_cast<R86>(q));
              ++st.moves;
              break;
            }
          h.by[s] = static_cast<uint8_t>(h.by[s] | (1u << r));
        } else if (o.src.kind == Loc::Reg && o.src.reg <= R86::BX) {
          const int q = scratch(o.src.reg);  // r now holds what q holds
          for (auto& b : h.by)
            if (b & (1u << q)) b = static_cast<uint8_t>(b | (1u << r));
          h.known[r] = h.known[q];
          h.value[r] = h.value[q];
        } else if (o.src.kind == Loc::Imm) {
          h.known[r] = true;
          h.value[r] = static_cast<uint16_t>(o.src.imm);
        }
        return;
      }
      if (o.size == 2 && o.src.kind == Loc::Reg && scratch(o.src.reg) >= 0) {
        const int r = scratch(o.src.reg), s = slot(o.dst, regs);
        if (s >= 0) {
          if (h.by[s] & (1u << r)) {  // the slot holds that value already
            o.dead = true;
            ++st.stores;
          } else {
            h.by[s] = static_cast<uint8_t>(1u << r);
            h.low[s] = 0;
          }
          return;
        }
      }
      if (o.size == 1 && o.dst.kind == Loc::Reg && o.dst.reg >= R86::AL && o.dst.reg <= R86::BL) {
        // A byte load into AL, CL, DL or BL: from the low byte of a slot
        // that the register's low byte holds already, nothing to do.
        const int r = scratch(o.dst.reg), s = byte_slot(o.src, regs);
        if (s >= 0 && (h.low_of(s) & (1u << r))) {
          o.dead = true;
          ++st.loads;
          return;
        }
        h.overwrite(r);
        if (s >= 0) h.low[s] = static_cast<uint8_t>(h.low[s] | (1u << r));
        return;
      }
      if (o.size == 1 && o.src.kind == Loc::Reg && o.src.reg >= R86::AL && o.src.reg <= R86::BL) {
        const int r = scratch(o.src.reg), s = byte_slot(o.dst, regs);
        if (s >= 0) {
          if (h.low_of(s) & (1u << r)) {  // the slot's low byte holds it already
            o.dead = true;
            ++st.stores;
            return;
          }
          clobber_memory(o.dst, 1, regs, h);
          h.low[s] = static_cast<uint8_t>(1u << r);
          return;
        }
      }
      break;
    case Op::Add: case Op::Or: case Op::Adc: case Op::Sbb: case Op::And: case Op::Sub: case Op::Xor:
    case Op::Cmp: case Op::Test: case Op::Push: {
      // A slot read where a register holds its value: that register,
      // which is the shorter operand (cmp and test read dst too).
      const int q = holder(o.src, o.size, regs, h);
      if (q >= 0) {
        o.src = scratch_loc(q, o.size);
        ++st.operands;
      } else if (o.op == Op::Cmp || o.op == Op::Test || o.op == Op::Push) {
        const int p = holder(o.dst, o.op == Op::Push ? 2 : o.size, regs, h);
        if (p >= 0 && o.src.kind != Loc::Mem) {
          o.dst = scratch_loc(p, o.op == Op::Push ? 2 : o.size);
          ++st.operands;
        }
      }
      break;
    }
    default:
      break;
  }
  // Any other operation: forget what it may overwrite.
  if (writes_dst(o.op) && o.dst.kind == Loc::Reg && scratch(o.dst.reg) >= 0) h.overwrite(scratch(o.dst.reg));
  if (o.op == Op::Xor && o.size == 2 && o.dst.kind == Loc::Reg && o.src == o.dst && scratch(o.dst.reg) >= 0) {
    h.known[scratch(o.dst.reg)] = true;  // the idiom for zero
    h.value[scratch(o.dst.reg)] = 0;
  }
  if (writes_dst(o.op) && o.dst.kind == Loc::Mem) clobber_memory(o.dst, o.size, regs, h);
  switch (o.op) {
    case Op::Cbw: h.overwrite(0); break;
    case Op::Cwd: h.overwrite(2); break;
    case Op::Mul: case Op::Imul: case Op::Div:
      h.overwrite(0);
      h.overwrite(2);
      break;
    case Op::Loop: h.overwrite(1); break;
    case Op::Movsb: case Op::Stosb: case Op::Scasb:
      h.forget();  // ES:DI, and CX
      break;
    default:
      break;
  }
}

// Whether the jump o goes to a label (of the code, or of a stop path).
bool jumps_to_label(const Op86& o) {
  return (o.op == Op::Jcc || o.op == Op::Jmp || o.op == Op::Loop) && o.dst.kind == Loc::Target;
}

// The 386 register word that 8086 register r holds for the whole
// translation (SI ESI's low word, DI EDI's), as a word of t_regs is
// numbered, or 0.
unsigned home_word(const Loc& l) {
  if (l.kind != Loc::Reg) return 0;
  return l.reg == R86::SI ? 1u << 12 : l.reg == R86::DI ? 1u << 14 : 0u;
}

// The home words a memory operand's address reads.
unsigned address_homes(const Loc& l) {
  if (l.kind != Loc::Mem) return 0;
  switch (l.base) {
    case Base86::BX_SI: case Base86::BP_SI: case Base86::SI: return 1u << 12;
    case Base86::BX_DI: case Base86::BP_DI: case Base86::DI: return 1u << 14;
    case Base86::BP: case Base86::BX: case Base86::None: return 0;
  }
  return 0;
}

}  // namespace

unsigned state_words(const Loc& l, int size, uint32_t regs) {
  if (l.kind != Loc::Mem || l.base != Base86::None || l.seg != Pre86::None) return 0;
  const int64_t off = static_cast<int64_t>(static_cast<uint32_t>(l.disp) & 0xFFFF) - regs;
  unsigned w = 0;
  for (int64_t b = off; b < off + size; ++b)
    if (b >= 0 && b < 2 * kWords) w |= 1u << (b / 2);
  return w;
}

StateAccess state_access(const Op86& o, uint32_t regs) {
  StateAccess a;
  if (o.op == Op::Data || o.op == Op::Label || o.dead) return a;
  const int size = o.op == Op::Push || o.op == Op::Pop ? 2 : o.size;
  bool reads_dst = false;
  switch (o.op) {
    case Op::Add: case Op::Or: case Op::Adc: case Op::Sbb: case Op::And: case Op::Sub: case Op::Xor: case Op::Cmp:
    case Op::Test: case Op::Inc: case Op::Dec: case Op::Neg: case Op::Shl: case Op::Shr: case Op::Sar: case Op::Rcl:
    case Op::Rcr: case Op::Push: case Op::Mul: case Op::Imul: case Op::Div:
      reads_dst = true;
      break;
    case Op::Movsb:  // DS:SI to ES:DI
      a.reads = a.writes = 1u << 12 | 1u << 14;
      return a;
    case Op::Stosb: case Op::Scasb:  // ES:DI
      a.reads = a.writes = 1u << 14;
      return a;
    case Op::Mov: case Op::Lea: case Op::Pop: case Op::Pushf: case Op::Popf: case Op::Cbw: case Op::Cwd:
    case Op::Jcc: case Op::Jmp: case Op::Call: case Op::Loop: case Op::Int: case Op::Nop: case Op::Data: case Op::Label:
      break;
  }
  a.reads |= address_homes(o.src) | address_homes(o.dst);
  if (o.op != Op::Lea) a.reads |= state_words(o.src, o.size, regs) | home_word(o.src);
  if (reads_dst) a.reads |= state_words(o.dst, size, regs) | home_word(o.dst);
  if (writes_dst(o.op) && size == 2) {
    if (slot(o.dst, regs) >= 0) a.writes |= 1u << slot(o.dst, regs);
    a.writes |= home_word(o.dst);
  }
  return a;
}

void base_state(std::vector<Op86>& code, uint32_t from, uint32_t to) {
  for (auto& o : code)
    for (Loc* l : {&o.src, &o.dst}) {
      if (l->kind != Loc::Mem || l->base != Base86::None) continue;
      const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(l->disp) & 0xFFFF) - static_cast<int32_t>(from);
      const bool state = l->seg == Pre86::None && d >= 0 && d < static_cast<int32_t>(to - from);
      const bool stack = l->seg == Pre86::SS && d >= -128 && d <= 127;
      if (!state && !stack) continue;
      l->base = Base86::BP;
      l->seg = Pre86::None;
      l->disp = d;
    }
}

PeepholeStats peephole(std::vector<Op86>& code, uint32_t regs) {
  const size_t n = code.size();
  // The paths into each label that a jump reaches: the jumps to it, and the
  // operation before it where that one falls through.  The first label is
  // where the run-time enters the code: nothing is known there.
  std::map<Label, size_t> label_at;
  for (size_t i = 0; i < n; ++i)
    if (code[i].op == Op::Label && !code[i].dead) label_at.emplace(code[i].dst.target, i);
  std::vector<std::vector<size_t>> from(n);
  size_t jumps = 0;
  for (size_t i = 0; i < n; ++i) {
    if (code[i].dead || !jumps_to_label(code[i])) continue;
    auto it = label_at.find(code[i].dst.target);
    if (it != label_at.end()) from[it->second].push_back(i), ++jumps;
  }
  size_t first = n;
  for (size_t i = 0; i < n && first == n; ++i)
    if (code[i].op == Op::Label && !code[i].dead) first = i;
  // Forward, to a fixed point: what each jump carries to its label, the
  // jumps not yet reached taken to carry anything (so each round only
  // narrows what they carry).  Each narrowing clears a bit of a jump's
  // state (64 word bits, 64 byte bits, 4 constants), or moves a byte bit
  // to its word's, so there are at most (64 + 64 + 64 + 4 + 1) rounds a
  // jump, and one more.
  std::vector<Held> carried(n);
  std::vector<bool> reached(n, false);
  const auto pass = [&](bool apply, PeepholeStats& st) {
    bool changed = false;
    Held h;
    bool falls = true;
    for (size_t i = 0; i < n; ++i) {
      if (code[i].dead) continue;
      Op86 copy = code[i];
      Op86& o = apply ? code[i] : copy;
      if (o.op == Op::Label && (o.joins || o.entered)) {
        Held m;
        bool any = false;
        if (falls) {
          m = h;
          any = true;
        }
        for (size_t j : from[i]) {
          if (!reached[j]) continue;
          if (any) m.meet(carried[j]);
          else m = carried[j];
          any = true;
        }
        if (i == first || !any || o.entered) m.forget();
        h = m;
      }
      const Held before = h;
      step(o, h, regs, st);
      if (jumps_to_label(o) && !o.dead) {
        const Held& with = o.op == Op::Jmp ? before : h;  // (jmp: as it goes; loop: CX changed first)
        if (!reached[i] || !(carried[i] == with)) changed = true;
        carried[i] = with;
        reached[i] = true;
      }
      if (!o.dead && o.op != Op::Label && o.op != Op::Data) falls = o.op != Op::Jmp && !o.leaves;
    }
    return changed;
  };
  PeepholeStats counted, ignored;
  const size_t bound = 197 * jumps + 2;
  for (size_t round = 0; pass(false, ignored); ++round)
    if (round > bound) throw Failure("peephole: no fixed point after " + std::to_string(bound) + " rounds");
  pass(true, counted);
  return counted;
}

}  // namespace translate86
