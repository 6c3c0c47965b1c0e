// SPDX-License-Identifier: MIT
// The 8086 code of each 386 form.
//
// How the translation keeps the 386's state is described in runtime86.S.
// The registers live in t_regs, ESP's low word in SP.  Only the flags that
// liveness finds read are computed; the signed conditions read SF and OF
// only as SF xor OF (LT), which a double-word compare gives without either.
#include "emit.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "platform/dos/state86.h"
#include "flow.h"
#include "ranges.h"

namespace translate86 {
namespace {

// An operand as the 8086 reaches it.
struct Operand {
  enum { Reg, Mem, Imm } kind = Reg;
  int reg = 0;           // Reg: the 386 register number
  uint32_t imm = 0;      // Imm
  std::string seg;       // Mem: an override prefix, or empty
  int64_t disp = 0;      // Mem: the displacement (the address, when absolute)
  std::string base;      // Mem: "(%bx)" and the like, or empty when absolute
  bool hi_zero = false;  // Reg, read as a source: its high word is proven 0 ($0)
};

class Translator {
 public:
  Translator(const Symbols& s, std::ostream& out) : sym_(s), out_(out) {}

  // The translation of `in`; live_out: the flags live after it.
  // Returns false when the translation is empty (it then starts where the
  // next one does); `target_next`: the next instruction is jumped to, so
  // that it must start a translation of its own.
  bool translate(const Insn& in, unsigned live_out, const std::vector<uint32_t>& return_sites, bool last,
                 bool target_next, const Ranges& rg, size_t k, unsigned words_out) {
    in_ = &in;
    rg_ = &rg;
    k_ = k;
    words_out_ = words_out;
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
    auto guard = rg.ebp_guard.find(k);
    if (guard != rg.ebp_guard.end()) {
      const std::vector<std::string> check = ebp_guard(guard->second, live_out, f);
      body.insert(body.begin(), check.begin(), check.end());
    }
    if (body.empty() && target_next) body.push_back("    nop");
    for (auto& line : body) out_ << line << "\n";
    if (last && !in.ends_flow()) {
      // Past the end of the 386 part: what follows is not code.
      out_ << "    movw $" << hex(in.addr + in.len) << ", %si\n    jmp " << hex(sym_.refuse) << "\n";
    }
    if (last || in.kind == Kind::Jmp || in.kind == Kind::Ret || in.kind == Kind::Call) {
      out_ << pending_;  // where no control falls through
      pending_.clear();
    }
    if (f.defs && !(live_out & f.defs)) ++stats_.dead;
    if (f.defs) ++stats_.setters;
    stats_.tokens += __builtin_popcount(f.defs);
    stats_.live_tokens += __builtin_popcount(live_out & f.defs);
    return !body.empty();
  }

  // The stop paths not yet written: where the last instruction translated
  // ends in none of the jumps after which they are.
  std::string pending_stops() const { return pending_; }

  EmitStats stats_;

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
  // The label of the instruction's stop path into `routine` (t_fault or
  // t_refuse): SI at the 386 address, then the routine, which reads the
  // opcode there.  One path an instruction and routine, kept until the
  // code next ends in a jump (pending_), so that the conditional jumps to
  // it are mostly short and the code still disassembles straight through.
  std::string stub(uint32_t routine) {
    const std::string name = ".Lstop" + std::to_string(in_->addr) + (routine == sym_.fault ? "f" : "r");
    if (stubs_.insert(name).second)
      pending_ += name + ":\n    movw $" + hex(in_->addr) + ", %si\n    jmp " + hex(routine) + "\n";
    return name;
  }
  // The run stops: unconditionally; or when `jump_if_stop` (jnz, jae) is
  // taken on the FLAGS just set.
  void stop_call(uint32_t routine) { e("jmp " + stub(routine)); }
  void stop_if(const std::string& jump_if_stop, uint32_t routine) { e(jump_if_stop + " " + stub(routine)); }
  // The run stops with an address fault unless `jump_if_ok` (jz, jb, jnc,
  // jc) would be taken.
  void fault_unless(const std::string& jump_if_ok) {
    static const std::map<std::string, std::string> inverse = {{"jz", "jnz"}, {"jb", "jae"}, {"jnc", "jc"}, {"jc", "jnc"}};
    stop_if(inverse.at(jump_if_ok), sym_.fault);
  }
  [[noreturn]] void refuse(const std::string& why) {
    throw Failure(hex(in_->addr) + ": " + in_->name + ": " + why);
  }

  // A string instruction run natively (SI and DI are ESI's and EDI's low
  // words already): CX loaded from the state when repeated, AL where it
  // stores or compares it, then `body`, then CX stored back.
  void string_op(bool uses_al, bool repeated, const std::vector<std::string>& body) {
    if (repeated) e("movw " + reg(ECX, 2, 0) + ", %cx");
    if (uses_al) e("movb " + reg(EAX, 1, 0) + ", %al");
    for (const auto& line : body) e(line);
    if (repeated) e("movw %cx, " + reg(ECX, 2, 0));
  }

  // The 8086 register that holds word 0 of 386 register r for the whole
  // translation, or null: EBP's, ESI's and EDI's low words live in BP, SI and
  // DI, which the 8086 addresses through as the 386 does through them.
  static const char* home(int r) { return r == EBP ? "%bp" : r == ESI ? "%si" : r == EDI ? "%di" : nullptr; }

  // The 8086 text of word k (0 low, 1 high) of 386 register r, or of byte
  // register r (AL..BH) when size is 1.
  std::string reg(int r, int size, int k) {
    if (size == 1) return hex(sym_.regs + static_cast<uint32_t>(T_REG_BYTE(r)));
    if (r == 4 && k == 0) {
      if (bias_) refuse("ESP read while FLAGS are kept on the stack");
      return "%sp";
    }
    if (k == 0 && home(r)) return home(r);
    return hex(sym_.regs + static_cast<uint32_t>(T_REG_WORD(r, k)));
  }
  // The 8086 text of word k (or, for size 1, the byte) of operand o.
  std::string part(const Operand& o, int size, int k) {
    switch (o.kind) {
      case Operand::Reg:
        if (o.hi_zero && size == 4 && k == 1) return "$0x0";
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

  // At a return site where the ranges take EBP to be as it was before the
  // call: the check that it is, EBP = ESP + delta, else the run stops.
  // When the ranges give EBP one value, it is compared with that; when they
  // put it inside the segment, its high word is 0 and its low word SP +
  // delta; else the whole double word is compared.
  std::vector<std::string> ebp_guard(uint32_t delta, unsigned live_out, const FlagEffect& f) {
    if (f.reads | (live_out & ~f.defs & ~f.undefs)) refuse("flags live across the check of EBP after a call");
    std::vector<std::string> saved;
    saved.swap(lines_);
    const auto ebp = rg_->interval(k_, EBP);
    if (ebp && ebp->lo == ebp->hi && rg_->high_zero(k_, EBP)) {
      // One value: EBP is compared with it.
      e("cmpw $" + hex(static_cast<uint32_t>(ebp->lo)) + ", " + reg(EBP, 2, 0));
      stop_if("jne", sym_.refuse);
      e("cmpw $0, " + reg(EBP, 2, 1));
      stop_if("jne", sym_.refuse);
      saved.swap(lines_);
      return saved;
    }
    e("movw %sp, %ax");
    if (rg_->high_zero(k_, EBP)) {
      if (delta & 0xFFFF) e("addw $" + hex(delta & 0xFFFF) + ", %ax");
      e("cmpw " + reg(EBP, 2, 0) + ", %ax");
      stop_if("jne", sym_.refuse);
      e("cmpw $0, " + reg(EBP, 2, 1));
    } else {
      e("movw " + reg(ESP, 2, 1) + ", %dx");
      e("addw $" + hex(delta & 0xFFFF) + ", %ax");
      e("adcw $" + hex(delta >> 16) + ", %dx");
      e("cmpw " + reg(EBP, 2, 0) + ", %ax");
      stop_if("jne", sym_.refuse);
      e("cmpw " + reg(EBP, 2, 1) + ", %dx");
    }
    stop_if("jne", sym_.refuse);
    saved.swap(lines_);
    return saved;
  }

  // A base-plus-displacement operand whose every byte the ranges prove
  // inside the segment (a stack slot, a constant address): formed with no
  // check, into `o`.  False when they prove nothing of the kind.
  bool proven(const Insn& in, int size, Operand& o) {
    auto base = rg_->interval(k_, in.base);
    if (!base) return false;
    const int64_t d = static_cast<int32_t>(in.disp);
    if (base->lo + d < 0 || base->hi + d + size - 1 > 0xFFFF) return false;
    o.seg = segment(in.base == ESP || in.base == EBP ? SS : DS);
    if (base->lo == base->hi) {  // one address
      o.disp = base->lo + d;
      return true;
    }
    const int64_t bias = in.base == ESP ? bias_ : 0;
    o.disp = static_cast<int16_t>(static_cast<uint16_t>(d + bias));
    if (home(in.base)) {  // BP, SI and DI address as EBP, ESI and EDI do, BP through SS
      o.base = std::string("(") + home(in.base) + ")";
      return true;
    }
    e("movw " + (in.base == ESP ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
    o.base = "(%bx)";
    return true;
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
    if (in.base >= 0 && in.index < 0 && proven(in, size, o)) return o;
    if (in.base >= 0 && in.index < 0 && rg_->high_zero(k_, in.base)) {
      // The base has 16 bits: only the carry out of the low word's sum,
      // and the operand's end, can take it past FFFFh.
      const int32_t d = static_cast<int32_t>(in.disp) + (in.base == ESP ? bias_ : 0);
      e("movw " + (in.base == ESP ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
      const int32_t d386 = static_cast<int32_t>(in.disp);
      if (d != 0) {
        e("addw $" + hex(static_cast<uint32_t>(d) & 0xFFFF) + ", %bx");
        // A displacement up: a carry is past FFFFh; down: no carry is below 0.
        if (d386 > 0) fault_unless("jnc");
        else if (d386 < 0) fault_unless("jc");
      }
      if (size > 1 && !(d386 < 0 && -static_cast<int64_t>(d386) >= static_cast<int64_t>(last))) {
        e("cmpw $" + hex(0x10000 - last) + ", %bx");
        fault_unless("jb");
      }
      o.seg = segment(in.base == ESP || in.base == EBP ? SS : DS);
      o.base = "(%bx)";
      return o;
    }
    if (!address32(in, true)) {
      e("cmpw $0, " + reg(in.base, 2, 1));
    } else if (!zf_from_ax_) {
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
      if (r >= 0 && reg(r, 2, 0) != real[r]) e("movw " + reg(r, 2, 0) + ", " + real[r]);
    return bases[rm];
  }

  // AX:BX = the 32-bit offset of `in`'s operand (base + index x scale +
  // displacement, modulo 2^32).  Without `high`, BX alone (lea of a 16-bit
  // destination).  With only a base and no displacement, AX is not loaded:
  // returns false then.
  bool address32(const Insn& in, bool high) {
    int64_t disp = in.disp + (in.base == 4 ? bias_ : 0);
    bool only_base = in.index < 0 && disp == 0 && in.base != 4;
    zf_from_ax_ = false;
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
        zf_from_ax_ = high;
      }
    } else if (in.base >= 0) {
      e("movw " + (in.base == 4 ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
      if (high && !only_base) e("movw " + reg(in.base, 2, 1) + ", %ax");
    }
    if (disp != 0) {
      uint32_t d = static_cast<uint32_t>(disp);
      e("addw $" + hex(d & 0xFFFF) + ", %bx");
      if (high) e("adcw $" + hex(d >> 16) + ", %ax");
      zf_from_ax_ = high;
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
  // Register r read as a source of `size` bytes: an immediate where the
  // ranges give its value, else marked when its high word is proven 0.
  Operand source(int r, int size) const {
    Operand o = regop(r);
    if (r == ESP || size == 1) return o;
    const Value& v = rg_->before[k_][static_cast<size_t>(r)];
    if (v.kind == Value::Const) return immop(size == 4 ? v.c : v.c & 0xFFFF);
    o.hi_zero = size == 4 && rg_->high_zero(k_, r);
    return o;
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
        for (int k = 0; k < words(in.size); ++k)
          e("popw " + (k == 1 && dead_hi(regop(in.rm)) ? std::string("%ax") : reg(in.rm, 2, k)));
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
          if (dead_hi(regop(EAX))) break;  // cwtl writes nothing else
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
        if (!in.dir) r = source(in.reg, in.size);
        if (in.dir && !in.mem) m = source(in.rm, in.size);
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
        for (int k = 0; k < words(in.size) - (in.size == 4 && dead_hi(regop(EDX))); ++k) e("movw %dx, " + reg(2, 2, k));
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
        string_op(false, in.rep, body);
        break;
      }
      case Kind::Scas:
        string_op(true, in.repne, {in.repne ? "repne scasb" : "scasb"});
        break;
      case Kind::Stos:
        string_op(true, in.rep, {in.rep ? "rep stosb" : "stosb"});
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
        e("popw %bx");
        e("popw %ax");
        e("testw %ax, %ax");
        stop_if("jnz", sym_.refuse);
        for (uint32_t site : return_sites) {
          e("cmpw $" + hex(site) + ", %bx");
          e("je " + label(site));
        }
        stop_call(sym_.refuse);
        break;
      }
      case Kind::Int:
        // Natively, by t_int21, with the low halves of the registers going
        // in and coming back; the end of the run needs only AX.
        if (in.terminates) {
          e("movw " + reg(EAX, 2, 0) + ", %ax");
          e("int $" + hex(DOS_INT));
        } else {
          e("call " + hex(sym_.int21));
        }
        break;
    }
    for (auto& l : after_) lines_.push_back(l);
    return lines_;
  }

  // Whether operand `o` is proven to have a high word of 0 (before the
  // instruction): an immediate under 10000h, a register the ranges bound.
  bool high_zero_operand(const Operand& o) const {
    if (o.kind == Operand::Imm) return o.imm <= 0xFFFF;
    return o.kind == Operand::Reg && rg_->high_zero(k_, o.reg);
  }

  // Whether `d` is a register whose high word no later instruction reads
  // before it is written again: its work is left out.
  bool dead_hi(const Operand& d) const {
    return d.kind == Operand::Reg && d.reg != ESP && !(words_out_ & word_bit(d.reg, 1));
  }

  // Whether word k of operand o (of `size` bytes) is a real 8086 register:
  // the low word of ESP, EBP, ESI or EDI, which an instruction can take
  // with a memory operand beside it.
  static bool in_register(const Operand& o, int size, int k) {
    return o.kind == Operand::Reg && size > 1 && k == 0 && (o.reg == ESP || home(o.reg));
  }

  // d = s, size bytes, a word at a time through AX (or AL) unless either is
  // a register or s an immediate; FLAGS kept.
  void mov(const Operand& d, const Operand& s, int size) {
    for (int k = 0; k < words(size); ++k) {
      if (k == 1 && dead_hi(d)) break;
      if (s.kind == Operand::Imm || in_register(s, size, k) || in_register(d, size, k) ||
          (k == 1 && s.kind == Operand::Reg && s.hi_zero)) {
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
      // A source the ranges know, unless it is the destination itself (the
      // xor or sub that makes zero).
      if (!(in.mod == 3 && in.reg == in.rm)) {
        if (!in.dir) s = source(in.reg, size);
        else if (!in.mem) s = source(in.rm, size);
      }
    }
    if (save) {
      bias_ -= 2;
      e("popf");
    }
    int op = in.alu;
    bool cmp = op == 7;
    std::string name = kAluNames[op];
    if (size < 4) {
      if (s.kind == Operand::Imm || in_register(s, size, 0) || in_register(d, size, 0)) {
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
      if (!dead_hi(d)) e("movw %ax, " + part(d, 4, 1));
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
      // On the destination itself; its low word alone when nothing reads
      // the high word or a flag (the low word's result needs no more).
      for (int k = 0; k < (need_ == 0 && dead_hi(d) ? 1 : 2); ++k) {
        std::string op8 = k ? high[op] : low[op];
        if (s.kind == Operand::Imm || in_register(s, 4, k) || in_register(d, 4, k) ||
            (k == 1 && s.kind == Operand::Reg && s.hi_zero)) {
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
      // Both high words proven 0: the low words decide, as below.
      const bool low_only = high_zero_operand(d) && high_zero_operand(s);
      if (low_only && s.kind == Operand::Imm && !is_signed) {
        e("cmpw " + part(s, 4, 0) + ", " + part(d, 4, 0));
        return;
      }
      if (s.kind == Operand::Imm && !is_signed) {
        e("cmpw " + part(s, 4, 1) + ", " + part(d, 4, 1));
        e("jne " + done);
        e("cmpw " + part(s, 4, 0) + ", " + part(d, 4, 0));
        at(done);
        return;
      }
      if (!low_only) {
        e("movw " + part(d, 4, 1) + ", %ax");
        e("cmpw " + part(s, 4, 1) + ", %ax");
        e("jne " + done);
      }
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
      if (d.kind == Operand::Reg && d.reg == s.reg && high_zero_operand(d)) {
        e("cmpw $0, " + part(d, 4, 0));  // CF and OF 0, ZF from the low word, as the high one is 0
        return;
      }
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
    if (need_ == 0 && dead_hi(d)) {
      // The low word alone; the 8086's inc and dec keep CF, as the 386's do.
      e(name + "w " + part(d, 4, 0));
      return;
    }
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
    if (need_ == 0 && dead_hi(d)) {  // the low word's negation needs no more
      e("negw " + part(d, 4, 0));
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
      if (in.size == 4 && !dead_hi(d)) e("movw $0, " + part(d, 4, 1));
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
    if (in.index < 0 && in.base >= 0) {
      // A base the ranges bound, whose sum they keep inside 16 bits: one
      // value, or the low words' sum with a high word of 0.
      if (auto b = rg_->interval(k_, in.base)) {
        const int64_t lo = b->lo + static_cast<int32_t>(in.disp), hi = b->hi + static_cast<int32_t>(in.disp);
        if (lo == hi && lo >= 0 && lo <= 0xFFFFFFFF) {
          mov(d, immop(static_cast<uint32_t>(lo)), in.size);
          return;
        }
        if (lo >= 0 && hi <= 0xFFFF) {
          const int64_t bias = in.base == ESP ? bias_ : 0;
          e("movw " + (in.base == ESP ? std::string("%sp") : reg(in.base, 2, 0)) + ", %bx");
          e("leaw " + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(in.disp + bias))) + "(%bx), %bx");
          e("movw %bx, " + part(d, 2, 0));
          if (in.size == 4 && !dead_hi(d)) e("movw $0, " + part(d, 4, 1));
          return;
        }
      }
    }
    bool high = in.size == 4 && !dead_hi(d);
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
    if (in.size == 4 && !dead_hi(d)) {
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
  const Ranges* rg_ = nullptr;
  size_t k_ = 0;  // the instruction's index, for its ranges
  unsigned words_out_ = 0;  // the register words live after it (word_bit)
  bool zf_from_ax_ = false;  // address32's last step was an adc into AX, whose ZF it set
  const Insn* in_ = nullptr;
  std::vector<std::string> lines_, after_;
  unsigned need_ = 0, keep_ = 0;
  int bias_ = 0, label_ = 0;
  std::string pending_;          // stop paths not yet written
  std::set<std::string> stubs_;  // the stop paths' labels
};

}  // namespace

struct Emitter::Impl {
  explicit Impl(const Symbols& s, std::ostream& out) : t(s, out) {}
  Translator t;
};

Emitter::Emitter(const Symbols& s, std::ostream& out) : impl_(std::make_unique<Impl>(s, out)) {}
Emitter::~Emitter() = default;
bool Emitter::translate(const Insn& in, unsigned live_out, const std::vector<uint32_t>& returns, bool last,
                        bool target_next, const Ranges& rg, size_t k, unsigned words_out) {
  return impl_->t.translate(in, live_out, returns, last, target_next, rg, k, words_out);
}
std::string Emitter::pending_stops() const { return impl_->t.pending_stops(); }
const EmitStats& Emitter::stats() const { return impl_->t.stats_; }
std::string Emitter::label(uint32_t addr) { return Translator::label(addr); }

}  // namespace translate86
