// SPDX-License-Identifier: MIT
// The 8086 code of each 386 form, as typed operations (ops.h).
//
// How the translation keeps the 386's state is described in runtime86.S.
// The registers live in t_regs, ESP's low word in SP.  Only the flags that
// liveness finds read are computed; the signed conditions read SF and OF
// only as SF xor OF (LT), which a double-word compare gives without either.
#include "emit.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/dos/state86.h"
#include "flow.h"
#include "ops.h"
#include "loops.h"
#include "ranges.h"

namespace translate86 {
namespace {

// An operand as the 8086 reaches it.
struct Operand {
  enum { Reg, Mem, Imm } kind = Reg;
  int reg = 0;           // Reg: the 386 register number
  uint32_t imm = 0;      // Imm
  Pre86 seg = Pre86::None;      // Mem: an override prefix, or none
  int64_t disp = 0;             // Mem: the displacement (the address, when absolute)
  Base86 base = Base86::None;   // Mem: BX and the like, or None when absolute
  bool hi_zero = false;  // Reg, read as a source: its high word is proven 0 ($0)
};

// The 8086 registers the emitter works with, as operands.
const Loc kAX = reg86(R86::AX), kCX = reg86(R86::CX), kDX = reg86(R86::DX), kBX = reg86(R86::BX);
const Loc kSP = reg86(R86::SP), kSI = reg86(R86::SI), kES = reg86(R86::ES);
const Loc kAL = reg86(R86::AL), kAH = reg86(R86::AH), kCL = reg86(R86::CL), kDL = reg86(R86::DL);
const Loc kDH = reg86(R86::DH);
// The 8086 conditions the emitter's own jumps use, by the low nibble of
// 70h-7Fh (as kCondNames); a condition's inverse is it xor 1.
constexpr uint8_t kJC = 2, kJNC = 3, kJE = 4, kJNE = 5;

}  // namespace

namespace {

class Translator {
 public:
  explicit Translator(const Symbols& s) : sym_(s) {}

  // The translation of `in`, appended to the code; live_out: the flags
  // live after it.  Returns false when the translation is empty (it then
  // starts where the next one does); `target_next`: the next instruction
  // is jumped to, so that it must start a translation of its own.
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
    std::vector<Op86> body = generate(in, 0, return_sites);
    if (keep_ && !f.defs && clobbers(body)) {  // (inc and dec keep CF themselves)
      // The work changes FLAGS that a later instruction reads: keep them on
      // the stack around it (the word below SP is free, as on the 386).
      // Made again with SP 2 lower only where it reads SP.
      if (reads_sp(body)) body = generate(in, 2, return_sites);
      body.insert(body.begin(), op0(Op::Pushf));
      body.push_back(op0(Op::Popf));
    }
    auto guard = rg.ebp_guard.find(k);
    if (guard != rg.ebp_guard.end()) {
      const std::vector<Op86> check = ebp_guard(guard->second, live_out, f);
      body.insert(body.begin(), check.begin(), check.end());
    }
    if (body.empty() && target_next) body.push_back(op0(Op::Nop));
    const bool empty = body.empty();
    code_.insert(code_.end(), body.begin(), body.end());
    if (!empty) bodies_.push_back(code_.size() - body.size());
    if (last && !in.ends_flow()) {
      // Past the end of the 386 part: what follows is not code.
      code_.push_back(op2(Op::Mov, 2, imm86(in.addr + in.len), kSI));
      code_.push_back(jump(Op::Jmp, hex(sym_.refuse)));
    }
    if (f.defs && !(live_out & f.defs)) ++stats_.dead;
    if (f.defs) ++stats_.setters;
    stats_.tokens += __builtin_popcount(f.defs);
    stats_.live_tokens += __builtin_popcount(live_out & f.defs);
    return !empty;
  }

  // The label of the instruction at `addr`, where the next translation
  // starts; joins: a jump may reach it; point: it is a lockstep point, with
  // `words` the register words live there.
  void mark(uint32_t addr, bool joins, bool point, unsigned words) {
    Op86 l = labelop(fast_ ? fast_label(addr) : label(addr), joins);
    l.point = point;
    l.words = words;
    code_.push_back(l);
  }

  // The code's end: the peephole pass over the whole (a translation the
  // pass would leave empty gets its first operation back, so that no two
  // points share a place), then the stop paths placed, then t_code_end.
  void finish() {
    peep_ = peephole(code_, sym_.regs);
    for (size_t b : bodies_) {
      size_t k = b;
      bool live = false;
      for (; k < code_.size() && code_[k].op != Op::Label && !live; ++k) live = !code_[k].dead;
      if (!live) code_[b].dead = false;
    }
    place_stops();
    final_.push_back(labelop("t_code_end", true));
  }

  // The whole code, as assembler text.
  std::string output() const {
    std::string s;
    for (const auto& o : final_)
      if (!o.dead) s += text(o) + "\n";
    return s;
  }

  std::vector<Op86> code_;   // the translations, in order, with their labels
  std::vector<Op86> final_;  // the same with the stop paths placed (finish)
  EmitStats stats_;
  PeepholeStats peep_;

  static std::string label(uint32_t addr) { return named('t', addr); }
  static std::string fast_label(uint32_t addr) { return named('f', addr); }
  // Where the entry check enters the fast copy of the loop at `addr`.
  static std::string entry_label(uint32_t addr) { return named('e', addr); }
  // "x_ADDR": a label of the code at 386 address `addr`, of the kind `x`.
  static std::string named(char kind, uint32_t addr) {
    char b[16];
    std::snprintf(b, sizeof b, "%c_%04x", kind, addr);
    return b;
  }

  // The entry check of a fast copy (loops.h), after the translation of the
  // instruction before its head: the high word of each register of `regs`
  // 0, to the fast copy's head; else on into the translation's.  Flags are
  // dead there.
  void guard(unsigned regs, uint32_t head) {
    for (int r = 0; r < 8; ++r) {
      if (!(regs >> r & 1)) continue;
      code_.push_back(op2(Op::Cmp, 2, imm86(0), reg(r, 2, 1)));
      const bool last = !(regs >> (r + 1));
      code_.push_back(last ? jump(Op::Jcc, entry_label(head), kJE) : jump(Op::Jcc, label(head), kJNE));
    }
  }

  // The fast copy of instructions from..to (addresses) follows, with the
  // high words of `regs` 0: its jumps within stay in it, and its steps of
  // those registers leave it on a carry.
  void begin_fast(unsigned regs, uint32_t from, uint32_t to) {
    fast_ = regs;
    fast_from_ = from;
    fast_to_ = to;
    code_.push_back(labelop(entry_label(from), true));
    fast_start_ = code_.size();
  }
  // Its end: where the tail falls through (`falls`), a jump to the
  // translation at `next`; then the exits its steps made; then the
  // copy's allocation (allocate_bx).  Returns the register word that lives
  // in BX through the copy (word_bit's numbering), or -1.
  int end_fast(uint32_t next, bool falls) {
    if (falls) code_.push_back(jump(Op::Jmp, label(next)));
    code_.insert(code_.end(), exits_.begin(), exits_.end());
    exits_.clear();
    fast_ = 0;
    return allocate_bx(fast_start_);
  }

  // The fast copy's allocation, over its operations from `from` on: the low
  // word of one of EAX, ECX, EDX and EBX that the copy names at least twice
  // (a load into BX, a memory operand, or a byte of it), where nothing else
  // writes BX, nothing calls and nothing writes the word but its steps,
  // lives in BX through the copy.  Its loads into BX are left out, its
  // other uses take BX (or BL, BH); it is loaded at the copy's entry and
  // stored back on every way out but the stop paths, which end the run.
  // Returns the word, or -1 (nothing changed).
  int allocate_bx(size_t from) {
    const size_t end = code_.size();
    std::set<std::string> inside;
    for (size_t i = from; i < end; ++i)
      if (code_[i].op == Op::Label) inside.insert(code_[i].dst.target);
    auto is_word = [](const Loc& l, int32_t at) {
      return l.kind == Loc::Mem && l.base == Base86::None && l.seg == Pre86::None && (l.disp & 0xFFFF) == (at & 0xFFFF);
    };
    auto writes_bx = [](const Op86& o) {
      const bool to_bx = o.dst.kind == Loc::Reg && (o.dst.reg == R86::BX || o.dst.reg == R86::BL || o.dst.reg == R86::BH);
      return to_bx && o.op != Op::Cmp && o.op != Op::Test && o.op != Op::Push;
    };
    int best = -1, best_uses = 1;
    for (int r : {EAX, ECX, EDX, EBX}) {
      const int32_t at = static_cast<int32_t>(sym_.regs + static_cast<uint32_t>(4 * r));
      int uses = 0;
      bool ok = true;
      for (size_t i = from; i < end && ok; ++i) {
        const Op86& o = code_[i];
        if (o.dead) continue;
        if (o.op == Op::Call || o.op == Op::Int) ok = false;
        if (o.op == Op::Mov && o.size == 2 && is_word(o.src, at) && o.dst == kBX) {
          ++uses;
          continue;
        }
        if (writes_bx(o)) ok = false;
        for (const Loc* l : {&o.src, &o.dst})
          if (is_word(*l, at) || (o.size == 1 && is_word(*l, at + 1))) ++uses;
        // A write of the word other than a step in place (add, sub, inc or
        // dec of a constant) is left to the slot: an address formed in BX
        // from the word's old value may still be in use after it.
        const bool written = (is_word(o.dst, at) || (o.size == 1 && is_word(o.dst, at + 1))) && o.op != Op::Cmp &&
                             o.op != Op::Test && o.op != Op::Push;
        const bool step = (o.op == Op::Add || o.op == Op::Sub || o.op == Op::Adc || o.op == Op::Sbb ||
                           o.op == Op::Inc || o.op == Op::Dec) &&
                          (o.src.kind == Loc::Imm || o.src.kind == Loc::None);
        if (written && !step) ok = false;
      }
      if (ok && uses > best_uses) {
        best = r;
        best_uses = uses;
      }
    }
    if (best < 0) return -1;
    const int32_t at = static_cast<int32_t>(sym_.regs + static_cast<uint32_t>(4 * best));
    const Loc slot = mem86(Pre86::None, at);
    // The copy made again: the load on entry, the uses in BX, a store before
    // each jump out and through a store for each conditional one.
    std::vector<Op86> out = {op2(Op::Mov, 2, slot, kBX)}, stores;
    std::vector<size_t> moved(end - from);  // old index - from -> new index
    for (size_t i = from; i < end; ++i) {
      Op86 o = code_[i];
      if (!o.dead && o.op == Op::Mov && o.size == 2 && is_word(o.src, at) && o.dst == kBX) {
        o = op0(Op::Nop);  // (left out; a nop, not the load, should a translation need reviving)
        o.dead = true;
      }
      for (Loc* l : {&o.src, &o.dst}) {
        if (is_word(*l, at)) *l = o.size == 1 ? reg86(R86::BL) : kBX;
        else if (o.size == 1 && is_word(*l, at + 1)) *l = reg86(R86::BH);
      }
      const bool leaves = !o.dead && (o.op == Op::Jcc || o.op == Op::Jmp) && o.dst.kind == Loc::Target &&
                          !inside.count(o.dst.target) && o.dst.target.rfind(".Lstop", 0) != 0;
      if (leaves && o.op == Op::Jcc) {
        const std::string through = ".Lfb" + std::to_string(stores.size() / 3) + "_" + o.dst.target;
        stores.push_back(labelop(through, true));
        stores.push_back(op2(Op::Mov, 2, kBX, slot));
        stores.push_back(jump(Op::Jmp, o.dst.target));
        o.dst = to86(through);
      } else if (leaves) {
        out.push_back(op2(Op::Mov, 2, kBX, slot));
      }
      moved[i - from] = from + out.size();
      out.push_back(o);
    }
    out.insert(out.end(), stores.begin(), stores.end());
    for (size_t& b : bodies_)
      if (b >= from) b = moved[b - from];
    code_.resize(from);
    code_.insert(code_.end(), out.begin(), out.end());
    return 2 * best;
  }

 private:
  // Whether any of these operations reads or writes SP by name (ESP's low
  // word, or a base formed from it), which FLAGS kept on the stack move.
  static bool reads_sp(const std::vector<Op86>& ops) {
    for (const auto& o : ops)
      if (o.src == kSP || o.dst == kSP) return true;
    return false;
  }
  // Whether any of these 8086 operations may change FLAGS.
  static bool clobbers(const std::vector<Op86>& ops) {
    for (const auto& o : ops)
      if (writes_flags(o) || o.op == Op::Pushf) return true;
    return false;
  }

  // Operations with no operand, one (dst), two; a jump (Jmp, Call, Loop,
  // or Jcc with its condition) to `target`; a label.
  static Op86 op0(Op op) {
    Op86 o;
    o.op = op;
    return o;
  }
  static Op86 op1(Op op, int size, const Loc& dst) {
    Op86 o = op0(op);
    o.size = static_cast<uint8_t>(size);
    o.dst = dst;
    return o;
  }
  static Op86 op2(Op op, int size, const Loc& src, const Loc& dst) {
    Op86 o = op1(op, size, dst);
    o.src = src;
    return o;
  }
  static Op86 jump(Op op, const std::string& target, uint8_t cc = 0) {
    Op86 o = op1(op, 0, to86(target));
    o.cc = cc;
    return o;
  }
  static Op86 labelop(const std::string& name, bool joins) {
    Op86 o = op1(Op::Label, 0, to86(name));
    o.joins = joins;
    return o;
  }

  // A new local label within the instruction being translated; an
  // operation of 8086 code (size 1 or 2, or 0 where it takes none); a
  // label there.
  std::string local() {
    return (fast_ ? ".Lf" : ".L") + std::to_string(in_->addr) + "_" + std::to_string(++label_);
  }
  // The label a jump to `addr` goes to: in a fast copy, its own where the
  // copy has it.
  std::string target(uint32_t addr) const {
    return fast_ && addr >= fast_from_ && addr <= fast_to_ ? fast_label(addr) : label(addr);
  }
  void e(Op op) { lines_.push_back(op0(op)); }
  void e(Op op, int size, const Loc& dst) { lines_.push_back(op1(op, size, dst)); }
  void e(Op op, int size, const Loc& src, const Loc& dst) { lines_.push_back(op2(op, size, src, dst)); }
  void jmp(Op op, const std::string& target) { lines_.push_back(jump(op, target)); }
  void jcc(uint8_t cc, const std::string& target) { lines_.push_back(jump(Op::Jcc, target, cc)); }
  void at(const std::string& l) { lines_.push_back(labelop(l, true)); }
  // The label of the instruction's stop path into `routine` (t_fault or
  // t_refuse): SI at the 386 address, then the routine, which reads the
  // opcode there.  One path an instruction and routine, placed by
  // place_stops where no control falls through.
  std::string stub(uint32_t routine) {
    const std::string name = ".Lstop" + std::to_string(in_->addr) + (routine == sym_.fault ? "f" : "r");
    if (stubs_.insert(name).second)
      stops_.push_back({labelop(name, true), op2(Op::Mov, 2, imm86(in_->addr), kSI), jump(Op::Jmp, hex(routine))});
    return name;
  }

  // final_ = code_ with each stop path placed after an unconditional jump
  // (or at the end), where no control falls into it: at the nearest such
  // place after the jumps to it, or before them where that is nearer, so
  // that those jumps are short (a conditional jump more than 127 bytes
  // away becomes 5 bytes).  Distances are size86's.
  void place_stops() {
    const size_t n = code_.size();
    std::vector<int> at(n + 1, 0);  // the byte offset of each operation
    for (size_t i = 0; i < n; ++i) at[i + 1] = at[i] + size86(code_[i]);
    std::vector<size_t> gaps;  // where a path may go: before code_[i]
    std::map<std::string, std::pair<size_t, size_t>> refs;  // a label's first and last jump
    bool after_jump = false;
    for (size_t i = 0; i < n; ++i) {
      const Op86& o = code_[i];
      if (o.dead) continue;
      if (after_jump && o.op == Op::Label) gaps.push_back(i);
      if (o.op != Op::Label) after_jump = o.op == Op::Jmp;
      if ((o.op == Op::Jcc || o.op == Op::Jmp) && o.dst.target.rfind(".Lstop", 0) == 0) {
        auto it = refs.emplace(o.dst.target, std::make_pair(i, i)).first;
        it->second.second = i;
      }
    }
    gaps.push_back(n);
    std::map<size_t, std::vector<size_t>> placed;  // gap -> the paths there, in order
    std::map<size_t, int> bytes;                   // gap -> their bytes
    for (size_t p = 0; p < stops_.size(); ++p) {
      const auto ref = refs.find(stops_[p][0].dst.target);
      size_t gap = n;
      if (ref != refs.end()) {
        const auto [first, last] = ref->second;
        const auto next = std::upper_bound(gaps.begin(), gaps.end(), last);
        gap = *next;
        const int ahead = at[gap] + bytes[gap] - (at[first] + 2);
        if (ahead > 127 && next != gaps.begin() && *(next - 1) <= first) {
          const size_t before = *(next - 1);
          const int back = at[last] + 2 - (at[before] + bytes[before]);
          if (back < ahead) gap = before;
        }
      }
      placed[gap].push_back(p);
      bytes[gap] += 6;
    }
    final_.clear();
    for (size_t i = 0; i <= n; ++i) {
      auto it = placed.find(i);
      if (it != placed.end())
        for (size_t p : it->second) final_.insert(final_.end(), stops_[p].begin(), stops_[p].end());
      if (i < n) final_.push_back(code_[i]);
    }
  }
  // The run stops: unconditionally; or when condition `stop_cc` holds on
  // the FLAGS just set.
  void stop_call(uint32_t routine) { jmp(Op::Jmp, stub(routine)); }
  void stop_if(uint8_t stop_cc, uint32_t routine) { jcc(stop_cc, stub(routine)); }
  // The run stops with an address fault unless condition `ok_cc` holds.
  void fault_unless(uint8_t ok_cc) { stop_if(ok_cc ^ 1, sym_.fault); }
  [[noreturn]] void refuse(const std::string& why) {
    throw Failure(hex(in_->addr) + ": " + in_->name + ": " + why);
  }

  // A string instruction run natively (SI and DI are ESI's and EDI's low
  // words already): CX loaded from the state when repeated, AL where it
  // stores or compares it, then `body`, then CX stored back.
  void string_op(bool uses_al, bool repeated, const std::vector<Op86>& body) {
    if (repeated) e(Op::Mov, 2, reg(ECX, 2, 0), kCX);
    if (uses_al) e(Op::Mov, 1, reg(EAX, 1, 0), kAL);
    for (const auto& o : body) lines_.push_back(o);
    if (repeated) e(Op::Mov, 2, kCX, reg(ECX, 2, 0));
  }

  // The 8086 register that holds word 0 of 386 register r for the whole
  // translation, or none: EBP's, ESI's and EDI's low words live in BP, SI and
  // DI, which the 8086 addresses through as the 386 does through them.
  static bool has_home(int r) { return r == EBP || r == ESI || r == EDI; }
  static R86 home(int r) { return r == EBP ? R86::BP : r == ESI ? R86::SI : R86::DI; }
  static Base86 home_base(int r) { return r == EBP ? Base86::BP : r == ESI ? Base86::SI : Base86::DI; }

  // Word k (0 low, 1 high) of 386 register r, or byte register r (AL..BH)
  // when size is 1.
  Loc reg(int r, int size, int k) {
    if (size == 1) return mem86(Pre86::None, static_cast<int32_t>(sym_.regs + static_cast<uint32_t>(T_REG_BYTE(r))));
    if (r == ESP && k == 0) {
      if (bias_) refuse("ESP read while FLAGS are kept on the stack");
      return kSP;
    }
    if (k == 0 && has_home(r)) return reg86(home(r));
    return mem86(Pre86::None, static_cast<int32_t>(sym_.regs + static_cast<uint32_t>(T_REG_WORD(r, k))));
  }
  // The low word of base register r, where an address is formed from it
  // (SP itself for ESP).
  Loc base_word(int r) { return r == ESP ? kSP : reg(r, 2, 0); }
  // Word k (or, for size 1, the byte) of operand o.
  Loc part(const Operand& o, int size, int k) {
    switch (o.kind) {
      case Operand::Reg:
        if (o.hi_zero && size == 4 && k == 1) return imm86(0);
        return reg(o.reg, size, k);
      case Operand::Imm:
        return imm86(size == 1 ? o.imm & 0xFF : (o.imm >> (16 * k)) & 0xFFFF);
      case Operand::Mem: {
        int64_t d = o.disp + 2 * k;
        if (o.base == Base86::None) return mem86(o.seg, static_cast<int32_t>(static_cast<uint32_t>(d) & 0xFFFF));
        return mem86(o.seg, static_cast<int32_t>(d), o.base);
      }
    }
    return Loc();
  }
  static int sz(int size) { return size == 1 ? 1 : 2; }  // the 8086 operation's size
  static const Loc& acc(int size) { return size == 1 ? kAL : kAX; }
  static int words(int size) { return size == 4 ? 2 : 1; }

  // The segment override for a memory operand; FS and GS go through ES,
  // which `after_` puts back.
  Pre86 segment(int def) {
    int s = in_->seg >= 0 ? in_->seg : def;
    static const Pre86 prefixes[] = {Pre86::ES, Pre86::CS, Pre86::SS, Pre86::None, Pre86::ES, Pre86::ES};
    if (s >= FS) {
      e(Op::Mov, 2, mem86(Pre86::None, static_cast<int32_t>(s == FS ? sym_.fs : sym_.gs)), kES);
      after_.push_back(op2(Op::Mov, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.es)), kES));
    }
    return prefixes[s];
  }

  // At a return site where the ranges take EBP to be as it was before the
  // call: the check that it is, EBP = ESP + delta, else the run stops.
  // When the ranges give EBP one value, it is compared with that; when they
  // put it inside the segment, its high word is 0 and its low word SP +
  // delta: both by t_ebp, given the value in AX.  Else the whole double
  // word is compared here.
  std::vector<Op86> ebp_guard(uint32_t delta, unsigned live_out, const FlagEffect& f) {
    if (f.reads | (live_out & ~f.defs & ~f.undefs)) refuse("flags live across the check of EBP after a call");
    std::vector<Op86> saved;
    saved.swap(lines_);
    const auto ebp = rg_->interval(k_, EBP);
    if (rg_->high_zero(k_, EBP)) {
      if (ebp && ebp->lo == ebp->hi) {
        e(Op::Mov, 2, imm86(static_cast<uint32_t>(ebp->lo)), kAX);  // one value
      } else {
        e(Op::Mov, 2, kSP, kAX);
        if (delta & 0xFFFF) e(Op::Add, 2, imm86(delta & 0xFFFF), kAX);
      }
      e(Op::Mov, 2, imm86(in_->addr), kCX);
      jmp(Op::Call, hex(sym_.ebp));
      saved.swap(lines_);
      return saved;
    }
    e(Op::Mov, 2, kSP, kAX);
    e(Op::Mov, 2, reg(ESP, 2, 1), kDX);
    e(Op::Add, 2, imm86(delta & 0xFFFF), kAX);
    e(Op::Adc, 2, imm86(delta >> 16), kDX);
    e(Op::Cmp, 2, reg(EBP, 2, 0), kAX);
    stop_if(kJNE, sym_.refuse);
    e(Op::Cmp, 2, reg(EBP, 2, 1), kDX);
    stop_if(kJNE, sym_.refuse);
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
    o.seg = segment(stack_segment_ ? SS : DS);
    if (base->lo == base->hi) {  // one address
      o.disp = base->lo + d;
      return true;
    }
    const int64_t bias = in.base == ESP ? bias_ : 0;
    o.disp = static_cast<int16_t>(static_cast<uint16_t>(d + bias));
    if (has_home(in.base)) {  // BP, SI and DI address as EBP, ESI and EDI do, BP through SS
      o.base = home_base(in.base);
      return true;
    }
    e(Op::Mov, 2, base_word(in.base), kBX);
    o.base = Base86::BX;
    return true;
  }

  // The ModRM memory operand of `in`, `size` bytes, with the checks a 386
  // makes: an operand past offset FFFFh stops the run.  Under 32-bit
  // addressing the offset is computed in 32 bits into AX:BX (BX the low
  // word) and checked where it can be out of range; a 16-bit offset wraps
  // as on the 386, and only a word or double word at its very end is out.
  Operand memory(const Insn& in, int size) {
    const bool stack = in.base == ESP || in.base == EBP;  // the operand's own segment: SS through them
    Insn f = in;
    if (in.a32 && in.base >= 0 && in.index >= 0) {
      // A base or an index that the ranges give one value goes into the
      // displacement (modulo 2^32, as the 386 sums): what is left is an
      // index alone, or a base alone.
      const auto b = rg_->interval(k_, in.base), x = rg_->interval(k_, in.index);
      const auto fold = [&](int64_t v) {
        f.disp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(in.disp) + static_cast<uint64_t>(v)));
      };
      if (b && b->lo == b->hi) {
        fold(b->lo);
        f.base = in.scale == 0 ? in.index : kNoReg;  // an index of scale 1 is a base
        f.index = in.scale == 0 ? kNoReg : in.index;
      } else if (x && x->lo == x->hi) {
        fold(x->lo << in.scale);
        f.index = kNoReg;
      }
    }
    return memory_of(f, size, stack);
  }

  // memory() once folded, in SS where `stack` (the operand's own segment,
  // from its base as decoded).
  Operand memory_of(const Insn& in, int size, bool stack) {
    stack_segment_ = stack;
    Operand o;
    o.kind = Operand::Mem;
    uint32_t last = static_cast<uint32_t>(size - 1);
    if (in.absolute) {
      uint64_t a = in.a32 ? static_cast<uint32_t>(in.disp) : static_cast<uint32_t>(in.disp) & 0xFFFF;
      if (a + last > 0xFFFF) stop_call(sym_.fault);  // always out: the 386 faults here
      o.seg = segment(DS);
      o.disp = static_cast<int64_t>(a & 0xFFFF);
      return o;
    }
    if (!in.a32) {
      Base86 base = load16(in.rm);
      int16_t d = static_cast<int16_t>(in.disp);
      if (size > 1) {
        e(Op::Lea, 2, mem86(Pre86::None, d, base), kCX);
        e(Op::Cmp, 2, imm86(0x10000 - last), kCX);
        fault_unless(kJC);
      }
      bool stack = in.rm == 2 || in.rm == 3 || in.rm == 6;
      o.seg = segment(stack ? SS : DS);
      o.disp = d;
      o.base = base;
      return o;
    }
    if (in.base >= 0 && in.index < 0 && proven(in, size, o)) return o;
    if (in.base >= 0 && in.index < 0 && rg_->high_zero(k_, in.base)) {
      // The base has 16 bits: only the carry out of the low word's sum,
      // and the operand's end, can take it past FFFFh.
      const int32_t d = static_cast<int32_t>(in.disp) + (in.base == ESP ? bias_ : 0);
      e(Op::Mov, 2, base_word(in.base), kBX);
      const int32_t d386 = static_cast<int32_t>(in.disp);
      if (d != 0) {
        e(Op::Add, 2, imm86(static_cast<uint32_t>(d) & 0xFFFF), kBX);
        // A displacement up: a carry is past FFFFh; down: no carry is below 0.
        if (d386 > 0) fault_unless(kJNC);
        else if (d386 < 0) fault_unless(kJC);
      }
      if (size > 1 && !(d386 < 0 && -static_cast<int64_t>(d386) >= static_cast<int64_t>(last))) {
        e(Op::Cmp, 2, imm86(0x10000 - last), kBX);
        fault_unless(kJC);
      }
      o.seg = segment(stack_segment_ ? SS : DS);
      o.base = Base86::BX;
      return o;
    }
    if (in.base >= 0 && in.index < 0 && in.disp == 0 && has_home(in.base)) {
      // EBP, ESI or EDI alone: its high word checked, then BP, SI or DI
      // addresses the operand itself.
      e(Op::Cmp, 2, imm86(0), reg(in.base, 2, 1));
      fault_unless(kJE);
      if (size > 1) {
        e(Op::Cmp, 2, imm86(0x10000 - last), reg86(home(in.base)));
        fault_unless(kJC);
      }
      o.seg = segment(stack_segment_ ? SS : DS);
      o.base = home_base(in.base);
      return o;
    }
    if (!address32(in, true)) {
      e(Op::Cmp, 2, imm86(0), reg(in.base, 2, 1));
    } else if (!zf_from_ax_) {
      e(Op::Test, 2, kAX, kAX);  // else the adc has just set ZF from AX
    }
    fault_unless(kJE);
    if (size > 1) {
      e(Op::Cmp, 2, imm86(0x10000 - last), kBX);
      fault_unless(kJC);
    }
    o.seg = segment(stack_segment_ ? SS : DS);
    o.base = Base86::BX;
    return o;
  }

  // The real BX, SI, DI and BP that 16-bit form `rm` uses, loaded with the
  // low words of the 386 registers it names; returns the form's base.
  Base86 load16(int rm) {
    static const int uses[8][2] = {{EBX, ESI}, {EBX, EDI}, {EBP, ESI}, {EBP, EDI},
                                   {ESI, -1}, {EDI, -1}, {EBP, -1}, {EBX, -1}};
    for (int r : uses[rm])
      if (r == EBX) e(Op::Mov, 2, reg(EBX, 2, 0), kBX);  // BP, SI and DI are there already
    return static_cast<Base86>(rm);
  }

  // AX:BX = the 32-bit offset of `in`'s operand (base + index x scale +
  // displacement, modulo 2^32).  Without `high`, BX alone (lea of a 16-bit
  // destination).  With only a base and no displacement, AX is not loaded:
  // returns false then.
  bool address32(const Insn& in, bool high) {
    int64_t disp = in.disp + (in.base == ESP ? bias_ : 0);
    bool only_base = in.index < 0 && disp == 0 && in.base != ESP;
    zf_from_ax_ = false;
    if (in.index >= 0) {
      e(Op::Mov, 2, reg(in.index, 2, 0), kBX);
      if (high) e(Op::Mov, 2, reg(in.index, 2, 1), kAX);
      for (int k = 0; k < in.scale; ++k) {
        e(Op::Shl, 2, imm86(1), kBX);
        if (high) e(Op::Rcl, 2, imm86(1), kAX);
      }
      if (in.base >= 0) {
        e(Op::Add, 2, base_word(in.base), kBX);
        if (high) e(Op::Adc, 2, reg(in.base, 2, 1), kAX);
        zf_from_ax_ = high;
      }
    } else if (in.base >= 0) {
      e(Op::Mov, 2, base_word(in.base), kBX);
      if (high && !only_base) e(Op::Mov, 2, reg(in.base, 2, 1), kAX);
    }
    if (disp != 0) {
      uint32_t d = static_cast<uint32_t>(disp);
      e(Op::Add, 2, imm86(d & 0xFFFF), kBX);
      if (high) e(Op::Adc, 2, imm86(d >> 16), kAX);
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

  std::vector<Op86> generate(const Insn& in, int bias, const std::vector<uint32_t>& return_sites) {
    lines_.clear();
    after_.clear();
    bias_ = bias;
    switch (in.kind) {
      case Kind::Alu: alu(in); break;
      case Kind::Test: test(in); break;
      case Kind::IncDec: incdec(in); break;
      case Kind::Neg: neg(in); break;
      case Kind::Push:
        for (int k = words(in.size) - 1; k >= 0; --k) e(Op::Push, 2, reg(in.rm, 2, k));
        break;
      case Kind::Pop:
        for (int k = 0; k < words(in.size); ++k) e(Op::Pop, 2, k == 1 && dead_hi(regop(in.rm)) ? kAX : reg(in.rm, 2, k));
        break;
      case Kind::PushMem: {
        // The operand's address is formed before the first push moves SP.
        Operand m = rm(in, in.size);
        for (int k = words(in.size) - 1; k >= 0; --k) e(Op::Push, 2, part(m, 2, k));
        break;
      }
      case Kind::Nop:
        break;
      case Kind::Cbw:
        if (in.size == 4) {
          if (dead_hi(regop(EAX))) break;  // cwtl writes nothing else
          e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
          e(Op::Cwd);
          e(Op::Mov, 2, kDX, reg(EAX, 2, 1));
        } else {
          e(Op::Mov, 1, reg(EAX, 1, 0), kAL);
          e(Op::Cbw);
          e(Op::Mov, 2, kAX, reg(EAX, 2, 0));
        }
        break;
      case Kind::PushImm:
        if (in.size == 4) {
          push_imm32(in.imm);
          break;
        }
        for (int k = words(in.size) - 1; k >= 0; --k) {
          uint32_t w = (in.imm >> (16 * k)) & 0xFFFF;
          if (w == 0) {
            e(Op::Push, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.zero)));  // the 8086 has no push of an immediate
            continue;
          }
          e(Op::Mov, 2, imm86(w), kAX);
          e(Op::Push, 2, kAX);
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
        e(Op::Mov, 2, part(s, 2, 0), kAX);
        uint32_t place = in.reg == ES ? sym_.es : in.reg == FS ? sym_.fs : sym_.gs;
        e(Op::Mov, 2, kAX, mem86(Pre86::None, static_cast<int32_t>(place)));
        if (in.reg == ES) e(Op::Mov, 2, kAX, kES);
        break;
      }
      case Kind::Cwd:
        e(Op::Mov, 2, reg(EAX, 2, words(in.size) - 1), kAX);
        e(Op::Cwd);
        for (int k = 0; k < words(in.size) - (in.size == 4 && dead_hi(regop(EDX))); ++k) e(Op::Mov, 2, kDX, reg(EDX, 2, k));
        break;
      case Kind::MovFromSeg: {
        Operand d = rm(in, 2);
        e(Op::Mov, 2, kES, part(d, 2, 0));
        break;
      }
      case Kind::Movs: {
        // The 8086 loses a segment override when an interrupt ends a
        // repetition early: the source segment goes into DS instead, for the
        // one instruction, once SI, DI and CX are loaded from the state.
        // ES CS SS as they stand, FS and GS from their places.
        const Loc sources[6] = {kES, reg86(R86::CS), reg86(R86::SS), reg86(R86::DS),
                                mem86(Pre86::None, static_cast<int32_t>(sym_.fs)),
                                mem86(Pre86::None, static_cast<int32_t>(sym_.gs))};
        const Loc ds = reg86(R86::DS);
        std::vector<Op86> body;
        bool other = in.seg >= 0 && in.seg != DS;
        if (other) body = {op1(Op::Push, 2, ds), op1(Op::Push, 2, sources[in.seg]), op1(Op::Pop, 2, ds)};
        Op86 move = op0(Op::Movsb);
        move.rep = in.rep ? Rep86::Rep : Rep86::None;
        body.push_back(move);
        if (other) body.push_back(op1(Op::Pop, 2, ds));
        string_op(false, in.rep, body);
        break;
      }
      case Kind::Scas: {
        Op86 scan = op0(Op::Scasb);
        scan.rep = in.repne ? Rep86::Repne : Rep86::None;
        string_op(true, in.repne, {scan});
        break;
      }
      case Kind::Stos: {
        Op86 store = op0(Op::Stosb);
        store.rep = in.rep ? Rep86::Rep : Rep86::None;
        string_op(true, in.rep, {store});
        break;
      }
      case Kind::Shift: shift(in); break;
      case Kind::Imul: imul(in); break;
      case Kind::Div:
      case Kind::Idiv: divide(in); break;
      case Kind::Movx: movx(in); break;
      case Kind::Setcc: {
        std::string done = local();
        e(Op::Mov, 1, imm86(0), kDL);
        jcc(static_cast<uint8_t>(in.cc ^ 1), done);
        e(Op::Mov, 1, imm86(1), kDL);
        at(done);
        Operand d = rm(in, 1);
        e(Op::Mov, 1, kDL, part(d, 1, 0));
        break;
      }
      case Kind::Jcc:
        jcc(static_cast<uint8_t>(in.cc), target(in.target));
        break;
      case Kind::Jmp:
        jmp(Op::Jmp, target(in.target));
        break;
      case Kind::Call:
        // The 386 pushes the 32-bit return address: the same two words.
        push_imm32(in.addr + in.len);
        jmp(Op::Jmp, label(in.target));
        break;
      case Kind::Ret: {
        // To the translation of the return address: one of the places that
        // a call of this function returns to, else the run stops.  (The
        // low word in AX, for the compares' shorter form.)
        e(Op::Pop, 2, kAX);
        e(Op::Pop, 2, kBX);
        e(Op::Test, 2, kBX, kBX);
        stop_if(kJNE, sym_.refuse);
        for (uint32_t site : return_sites) {
          e(Op::Cmp, 2, imm86(site), kAX);
          jcc(kJE, label(site));
        }
        stop_call(sym_.refuse);
        break;
      }
      case Kind::Int:
        // Natively, by t_int21, with the low halves of the registers going
        // in and coming back; the end of the run needs only AX.
        if (in.terminates) {
          e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
          e(Op::Int, 0, imm86(DOS_INT));
        } else {
          // Where the ranges know AH, a routine that moves only what that
          // function reads and returns.
          const Value& eax = rg_->before[k_][EAX];
          const uint32_t ah = eax.kind == Value::Const ? (eax.c >> 8) & 0xFF : 0x100;
          jmp(Op::Call, hex(ah == DOS_GET_DATE || ah == DOS_GET_TIME ? sym_.int21_clock
                            : ah == DOS_WRITE                        ? sym_.int21_write
                                                                     : sym_.int21));
        }
        break;
    }
    for (auto& o : after_) lines_.push_back(o);
    return lines_;
  }

  // Whether operand `o` is proven to have a high word of 0 (before the
  // instruction): an immediate under 10000h, a register the ranges bound.
  bool high_zero_operand(const Operand& o) const {
    if (o.kind == Operand::Imm) return o.imm <= 0xFFFF;
    return o.kind == Operand::Reg && rg_->high_zero(k_, o.reg);
  }

  // Whether `d` is a register whose high word the ranges prove 0 before the
  // instruction and after it: work on it changes nothing.
  bool hi_stays_zero(const Operand& d) const {
    return d.kind == Operand::Reg && rg_->high_zero(k_, d.reg) && rg_->high_zero_after(k_, d.reg);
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
    return o.kind == Operand::Reg && size > 1 && k == 0 && (o.reg == ESP || has_home(o.reg));
  }
  // Whether word k of s can be an operation's source beside word k of d as
  // it stands: an immediate, a real register on either side, or the $0 of
  // a high word proven 0.
  static bool direct(const Operand& d, const Operand& s, int size, int k) {
    return s.kind == Operand::Imm || in_register(s, size, k) || in_register(d, size, k) ||
           (k == 1 && s.kind == Operand::Reg && s.hi_zero);
  }

  // d = s, size bytes, a word at a time through AX (or AL) unless
  // either is a register or s an immediate; FLAGS kept.
  void mov(const Operand& d, const Operand& s, int size) {
    for (int k = 0; k < words(size); ++k) {
      if (k == 1 && dead_hi(d)) break;
      if (s.kind == Operand::Imm && d.kind == Operand::Reg && !in_register(d, size, k)) {  // a register's slot
        store_imm(part(s, size, k), part(d, size, k), size);
        continue;
      }
      if (direct(d, s, size, k)) {
        e(Op::Mov, sz(size), part(s, size, k), part(d, size, k));
      } else {
        e(Op::Mov, sz(size), part(s, size, k), acc(size));
        e(Op::Mov, sz(size), acc(size), part(d, size, k));
      }
    }
  }

  // The two words of v pushed, high then low, through AX (the 8086 has no
  // push of an immediate); a word of 0 from t_zero, one instruction.
  void push_imm32(uint32_t v) {
    for (int k = 1; k >= 0; --k) {
      const uint32_t w = (v >> (16 * k)) & 0xFFFF;
      if (w == 0) {
        e(Op::Push, 2, mem86(Pre86::None, static_cast<int32_t>(sym_.zero)));
        continue;
      }
      e(Op::Mov, 2, imm86(w), kAX);
      e(Op::Push, 2, kAX);
    }
  }

  // The slot m of a 386 register's word (or byte, for size 1) = immediate
  // v.  A word of 0, where no flag must be kept, is an and with 0: one byte
  // shorter.  (Only in the translation's own state: the and reads what it
  // writes, and the 386 program's memory is read only where the 386 reads.)
  void store_imm(const Loc& v, const Loc& m, int size) {
    if (v.imm == 0 && size > 1 && !keep_) e(Op::And, 2, imm86(0), m);
    else e(Op::Mov, sz(size), v, m);
  }
  // Word k = 1 of 386 register operand d = 0 (a result proven to have 16
  // bits), as store_imm does it.
  void zero_hi(const Operand& d) { store_imm(imm86(0), part(d, 4, 1), 4); }

  // DX:AX = d op s over 32 bits: the low words with `lo`, the high words
  // with `hi`, whose FLAGS stay.
  void pair32(const Operand& d, const Operand& s, Op lo, Op hi) {
    e(Op::Mov, 2, part(d, 4, 0), kAX);
    e(lo, 2, part(s, 4, 0), kAX);
    e(Op::Mov, 2, part(d, 4, 1), kDX);
    e(hi, 2, part(s, 4, 1), kDX);
  }

  // The flags of a 32-bit result whose high word's operation has just set
  // CF, OF, SF and LT: ZF and PF from DX:AX, which hold the result.  After a
  // logic operation (`logic`: CF and OF are 0) an OR gives ZF with them.
  void fix32(bool logic) {
    if (!(need_ & (kZF | kPF))) return;
    if (!(need_ & ~kZF) || (logic && !(need_ & ~(kZF | kCF | kOF)))) {
      // ZF of the whole; the OR also makes CF and OF 0, as a logic operation does.
      e(Op::Or, 2, kDX, kAX);
      return;
    }
    jmp(Op::Call, hex(sym_.flags32));
  }

  // add, or, adc, and, sub, xor and cmp of 8, 16 and 32 bits: 8 and 16 bits
  // natively, with the 386's flags; 32 bits as a pair of word operations,
  // with what the live flags need (fix32, compare32).  adc keeps CF across
  // the checks of its memory operand.
  void alu(const Insn& in) {
    int size = in.size;
    bool reads_cf = in.alu == ADC || in.alu == SBB;
    bool save = reads_cf && in.mem && !in.absolute;
    if (save) {
      // adc and sbb read CF, which the operand's checks change: keep it.
      e(Op::Pushf);
      bias_ += 2;
    }
    Operand d, s;
    if (in.has_imm) {
      d = in.modrm ? rm(in, size) : regop(EAX);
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
      e(Op::Popf);
    }
    const Op op = static_cast<Op>(in.alu);  // the ALU group's order is Alu's
    if (size < 4) {
      if (direct(d, s, size, 0)) {
        e(op, sz(size), part(s, size, 0), part(d, size, 0));
      } else {
        e(Op::Mov, sz(size), part(s, size, 0), acc(size));
        e(op, sz(size), acc(size), part(d, size, 0));
      }
      return;
    }
    // 32 bits.  The same register twice in xor or sub: zero, and the flags of zero.
    if ((in.alu == XOR || in.alu == SUB) && s.kind == Operand::Reg && d.kind == Operand::Reg && s.reg == d.reg &&
        d.reg != ESP) {
      // An and with 0 of each word (or the xor of BP, SI or DI with itself
      // for the low word), one operation a word, with the flags of zero.
      if (in_register(d, 4, 0)) e(Op::Xor, 2, part(d, 4, 0), part(d, 4, 0));
      else e(Op::And, 2, imm86(0), part(d, 4, 0));
      if (!dead_hi(d)) e(Op::And, 2, imm86(0), part(d, 4, 1));
      return;
    }
    // Each ALU operation as the operations of its low and high words.
    static const Op high[8] = {Op::Adc, Op::Or, Op::Adc, Op::Sbb, Op::And, Op::Sbb, Op::Xor, Op::Sbb};
    static const Op low[8] = {Op::Add, Op::Or, Op::Adc, Op::Sbb, Op::And, Op::Sub, Op::Xor, Op::Sub};
    bool logic = in.alu == OR || in.alu == AND || in.alu == XOR;
    if (in.alu == CMP) {
      compare32(d, s);
      return;
    }
    if (fast_step(in, d)) return;
    if (!(need_ & (kZF | kPF)) || !(need_ & ~kZF)) {
      // On the destination itself; its low word alone when nothing reads
      // the high word or a flag (the low word's result needs no more), or
      // when the high word is proven 0 before and after (its slot holds
      // that 0, as the word is read here; the low word's ZF is the whole's).
      const bool hi_stays = !(need_ & ~kZF) && hi_stays_zero(d);
      for (int k = 0; k < ((need_ == 0 && dead_hi(d)) || hi_stays ? 1 : 2); ++k) {
        const Op op8 = k ? high[in.alu] : low[in.alu];
        if (direct(d, s, 4, k)) {
          e(op8, 2, part(s, 4, k), part(d, 4, k));
        } else {
          e(Op::Mov, 2, part(s, 4, k), kAX);
          e(op8, 2, kAX, part(d, 4, k));
        }
      }
      if ((need_ & kZF) && !hi_stays) {
        e(Op::Mov, 2, part(d, 4, 0), kAX);
        e(Op::Or, 2, part(d, 4, 1), kAX);
      }
      return;
    }
    pair32(d, s, low[in.alu], high[in.alu]);
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    e(Op::Mov, 2, kDX, part(d, 4, 1));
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
        e(Op::Cmp, 2, part(s, 4, 0), part(d, 4, 0));
        return;
      }
      if (need_ == kZF) {
        // Equality alone: the low words first, as they are the ones that
        // mostly differ (a pointer against its end), then the high words
        // where the low ones are equal.
        for (int k = 0; k < (low_only ? 1 : 2); ++k) {
          if (direct(d, s, 4, k)) {
            e(Op::Cmp, 2, part(s, 4, k), part(d, 4, k));
          } else {
            e(Op::Mov, 2, part(d, 4, k), kAX);
            e(Op::Cmp, 2, part(s, 4, k), kAX);
          }
          if (k == 0 && !low_only) jcc(kJNE, done);
        }
        if (!low_only) at(done);
        return;
      }
      if (s.kind == Operand::Imm && !is_signed) {
        e(Op::Cmp, 2, part(s, 4, 1), part(d, 4, 1));
        jcc(kJNE, done);
        e(Op::Cmp, 2, part(s, 4, 0), part(d, 4, 0));
        at(done);
        return;
      }
      if (!low_only) {
        if (direct(d, s, 4, 1)) {
          e(Op::Cmp, 2, part(s, 4, 1), part(d, 4, 1));
        } else {
          e(Op::Mov, 2, part(d, 4, 1), kAX);
          e(Op::Cmp, 2, part(s, 4, 1), kAX);
        }
        jcc(kJNE, done);
      }
      e(Op::Mov, 2, part(d, 4, 0), kAX);
      if (!is_signed) {
        e(Op::Cmp, 2, part(s, 4, 0), kAX);
      } else {
        e(Op::Xor, 1, imm86(0x80), kAH);
        if (s.kind == Operand::Imm) {
          e(Op::Cmp, 2, imm86((s.imm ^ 0x8000) & 0xFFFF), kAX);
        } else {
          e(Op::Mov, 2, part(s, 4, 0), kDX);
          e(Op::Xor, 1, imm86(0x80), kDH);
          e(Op::Cmp, 2, kDX, kAX);
        }
      }
      at(done);
      return;
    }
    pair32(d, s, Op::Sub, Op::Sbb);
    fix32(false);
  }

  // test: natively for 8 and 16 bits; for 32, only as far as flags are live
  // (ZF alone: the two words tested apart, or OR-ed for a register with
  // itself).
  void test(const Insn& in) {
    int size = in.size;
    Operand d = rm(in, size), s = in.has_imm ? immop(in.imm) : regop(in.reg);
    if (size < 4 && s.kind == Operand::Imm) {  // the 8086's own test r/m, imm
      e(Op::Test, sz(size), part(s, size, 0), part(d, size, 0));
      return;
    }
    if (size < 4) {
      if (d.kind == Operand::Reg && d.reg == s.reg && !(size == 2 && d.reg == ESP)) {
        // A register with itself: the flags of a compare with 0 (CF and OF
        // 0, ZF, SF and PF from the value; only AF differs, which nothing reads).
        e(Op::Cmp, sz(size), imm86(0), part(d, size, 0));
        return;
      }
      e(Op::Mov, sz(size), part(s, size, 0), acc(size));
      e(Op::Test, sz(size), acc(size), part(d, size, 0));
      return;
    }
    if (!need_) return;
    if (!(need_ & ~(kZF | kCF | kOF))) {
      if (d.kind == Operand::Reg && d.reg == s.reg && high_zero_operand(d)) {
        e(Op::Cmp, 2, imm86(0), part(d, 4, 0));  // CF and OF 0, ZF from the low word, as the high one is 0
        return;
      }
      if (d.kind == Operand::Reg && d.reg == s.reg) {
        e(Op::Mov, 2, part(d, 4, 1), kAX);
        e(Op::Or, 2, part(d, 4, 0), kAX);
        return;
      }
      std::string done = local();
      e(Op::Mov, 2, part(s, 4, 1), kAX);
      e(Op::Test, 2, kAX, part(d, 4, 1));
      jcc(kJNE, done);
      e(Op::Mov, 2, part(s, 4, 0), kAX);
      e(Op::Test, 2, kAX, part(d, 4, 0));
      at(done);
      return;
    }
    pair32(d, s, Op::And, Op::And);
    fix32(true);
  }

  // inc and dec: natively for 8 and 16 bits; for 32 an add or subtract of 1,
  // with the CF from before put back when a later instruction reads it.
  void incdec(const Insn& in) {
    Operand d = in.modrm ? rm(in, in.size) : regop(in.rm);
    const Op step = in.alu ? Op::Dec : Op::Inc;
    if (in.size < 4) {
      e(step, sz(in.size), part(d, in.size, 0));
      return;
    }
    if (d.kind == Operand::Reg && d.reg == ESP) refuse("inc or dec of ESP");
    if (fast_step(in, d)) return;
    if ((need_ == 0 && dead_hi(d)) || (!(need_ & ~kZF) && hi_stays_zero(d))) {
      // The low word alone; the 8086's inc and dec keep CF, as the 386's
      // do (and where the high word stays 0, ZF is the low word's).
      e(step, 2, part(d, 4, 0));
      return;
    }
    bool keep_cf = keep_ & kCF;
    if (keep_cf && in.mem) refuse("CF kept across an inc or dec of memory");
    if (keep_cf) {
      // The 386 leaves CF alone: keep it in CX while the sum is worked out.
      e(Op::Pushf);
      e(Op::Pop, 2, kCX);
    }
    const Op lo = in.alu ? Op::Sub : Op::Add, hi = in.alu ? Op::Sbb : Op::Adc;
    if (!(need_ & (kZF | kPF)) && !keep_cf) {
      e(lo, 2, imm86(1), part(d, 4, 0));
      e(hi, 2, imm86(0), part(d, 4, 1));
    } else {
      e(Op::Mov, 2, part(d, 4, 0), kAX);
      e(lo, 2, imm86(1), kAX);
      e(Op::Mov, 2, part(d, 4, 1), kDX);
      e(hi, 2, imm86(0), kDX);
      e(Op::Mov, 2, kAX, part(d, 4, 0));
      e(Op::Mov, 2, kDX, part(d, 4, 1));
      if (keep_cf) {
        jmp(Op::Call, hex(sym_.flags32));
        e(Op::Pushf);
        e(Op::Pop, 2, kAX);
        e(Op::And, 1, imm86(0xfe), kAL);
        e(Op::And, 1, imm86(0x01), kCL);
        e(Op::Or, 1, kCL, kAL);
        e(Op::Push, 2, kAX);
        e(Op::Popf);
      } else {
        fix32(false);
      }
    }
  }

  // In a fast copy, a step of one of its registers (is_step), whose high
  // word is 0 before: the low word's add or sub, and on a carry (the high
  // word becomes 1, or FFFFh) out to the translation of the next
  // instruction, that word stored.  No flag is live after a step (loops.h).
  bool fast_step(const Insn& in, const Operand& d) {
    int step = 0;
    if (d.kind != Operand::Reg || !(fast_ >> d.reg & 1) || !is_step(in, d.reg, &step)) return false;
    if (need_ || keep_) throw Failure("at " + hex(in.addr) + ", emit: a flag is live after a fast copy's step");
    if (dead_hi(d)) return false;
    const std::string out = local();
    const uint32_t amount = in.kind == Kind::IncDec ? 1 : in.imm;
    e(step > 0 ? Op::Add : Op::Sub, 2, imm86(amount), part(d, 4, 0));
    jcc(kJC, out);
    exits_.push_back(labelop(out, true));
    exits_.push_back(op2(Op::Mov, 2, imm86(step > 0 ? 1 : 0xFFFF), part(d, 4, 1)));
    exits_.push_back(jump(Op::Jmp, label(in.addr + in.len)));
    return true;
  }

  // neg: natively for 8 and 16 bits; for 32, 0 minus the operand.
  void neg(const Insn& in) {
    Operand d = rm(in, in.size);
    if (in.size < 4) {
      e(Op::Neg, sz(in.size), part(d, in.size, 0));
      return;
    }
    if (need_ == 0 && dead_hi(d)) {  // the low word's negation needs no more
      e(Op::Neg, 2, part(d, 4, 0));
      return;
    }
    e(Op::Xor, 2, kAX, kAX);
    e(Op::Xor, 2, kDX, kDX);
    e(Op::Sub, 2, part(d, 4, 0), kAX);
    e(Op::Sbb, 2, part(d, 4, 1), kDX);
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    e(Op::Mov, 2, kDX, part(d, 4, 1));
    fix32(false);
  }

  // lea of each addressing kind into a 16- or 32-bit register; no check, as
  // the 386 reads no memory.
  void lea(const Insn& in) {
    Operand d = regop(in.reg);
    if (!in.a32) {
      if (in.absolute) {
        e(Op::Mov, 2, imm86(static_cast<uint32_t>(in.disp) & 0xFFFF), kBX);
      } else {
        Base86 base = load16(in.rm);
        e(Op::Lea, 2, mem86(Pre86::None, static_cast<int16_t>(in.disp), base), kBX);
      }
      e(Op::Mov, 2, kBX, part(d, 2, 0));
      if (in.size == 4 && !dead_hi(d)) zero_hi(d);
      return;
    }
    if (in.index < 0 && in.base >= 0 && in.disp == 0 && in.base != ESP) {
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
          e(Op::Mov, 2, base_word(in.base), kBX);
          e(Op::Lea, 2, mem86(Pre86::None, static_cast<int16_t>(static_cast<uint16_t>(in.disp + bias)), Base86::BX), kBX);
          e(Op::Mov, 2, kBX, part(d, 2, 0));
          if (in.size == 4 && !dead_hi(d)) zero_hi(d);
          return;
        }
      }
    }
    bool high = in.size == 4 && !dead_hi(d);
    address32(in, high);  // (a base alone, which leaves AX unloaded, is a mov above)
    e(Op::Mov, 2, kBX, part(d, 2, 0));
    if (high) e(Op::Mov, 2, kAX, part(d, 4, 1));
  }

  // movzx and movsx from 8 or 16 bits into 16 or 32.
  void movx(const Insn& in) {
    Operand s = rm(in, in.srcsize), d = regop(in.reg);
    if (!in.sx && in.size == 4 && !dead_hi(d) && !keep_ && in.srcsize == 2 && in_register(s, 2, 0)) {
      // A word of SI, DI or BP, where no flag must be kept: the high word
      // and-ed with 0, the low one moved.
      e(Op::And, 2, imm86(0), part(d, 4, 1));
      e(Op::Mov, 2, part(s, 2, 0), part(d, 4, 0));
      return;
    }
    if (!in.sx && in.size == 4 && !dead_hi(d) && !keep_ && in.srcsize == 1) {
      // Where no flag must be kept: AX zeroed first, then the high word
      // stored from it, 3 bytes shorter than an immediate 0; then the low
      // word from AL.
      e(Op::Xor, 2, kAX, kAX);
      e(Op::Mov, 2, kAX, part(d, 4, 1));
      e(Op::Mov, 1, part(s, 1, 0), kAL);
      e(Op::Mov, 2, kAX, part(d, 4, 0));
      return;
    }
    if (in.srcsize == 1) {
      e(Op::Mov, 1, part(s, 1, 0), kAL);
      if (in.sx) e(Op::Cbw);
      else e(Op::Mov, 1, imm86(0), kAH);
    } else {
      e(Op::Mov, 2, part(s, 2, 0), kAX);
    }
    e(Op::Mov, 2, kAX, part(d, 2, 0));
    if (in.size == 4 && !dead_hi(d)) {
      if (in.sx) {
        e(Op::Cwd);
        e(Op::Mov, 2, kDX, part(d, 4, 1));
      } else {
        zero_hi(d);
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
    const Op op = in.alu == SHL ? Op::Shl : in.alu == SHR ? Op::Shr : Op::Sar;
    if (in.size < 4) {
      e(Op::Mov, 1, imm86(count), kCL);
      e(op, sz(in.size), kCL, part(d, in.size, 0));
      return;
    }
    e(Op::Mov, 2, part(d, 4, 0), kAX);
    e(Op::Mov, 2, part(d, 4, 1), kDX);
    if (!need_ && count >= 16) {
      // Whole words, then the rest of the count on one word.
      if (in.alu == SHL) {
        e(Op::Mov, 2, kAX, kDX);
        e(Op::Xor, 2, kAX, kAX);
      } else {
        e(Op::Mov, 2, kDX, kAX);
        if (in.alu == SHR) e(Op::Xor, 2, kDX, kDX);
        else e(Op::Cwd);
      }
      if (count > 16) {
        e(Op::Mov, 1, imm86(count - 16), kCL);
        e(op, 2, kCL, in.alu == SHL ? kDX : kAX);
      }
    } else {
      // A bit at a time through the carry: CF is the last bit out.
      std::string again = local();
      e(Op::Mov, 2, imm86(count), kCX);
      at(again);
      if (in.alu == SHL) {
        e(Op::Shl, 2, imm86(1), kAX);
        e(Op::Rcl, 2, imm86(1), kDX);
      } else {
        e(op, 2, imm86(1), kDX);
        e(Op::Rcr, 2, imm86(1), kAX);
      }
      jmp(Op::Loop, again);
      if (need_ & (kZF | kPF | kSF)) jmp(Op::Call, hex(sym_.flags32));
    }
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    e(Op::Mov, 2, kDX, part(d, 4, 1));
  }

  // imul by an immediate: 16 bits with the CPU's imul; 32 bits with two
  // multiplies for a factor under 2^16, else t_mul32.
  void imul(const Insn& in) {
    Operand s = rm(in, in.size), d = regop(in.reg);
    if (in.size == 2) {
      e(Op::Mov, 2, part(s, 2, 0), kAX);
      e(Op::Mov, 2, imm86(in.imm & 0xFFFF), kCX);
      e(Op::Imul, 2, kCX);
      e(Op::Mov, 2, kAX, part(d, 2, 0));
      return;
    }
    if (in.imm <= 0xFFFF && (high_zero_operand(s) || dead_hi(d))) {
      // Both factors of 16 bits (the ranges bound the register), or a high
      // word nothing reads: one of the CPU's multiplies gives the whole
      // product, or its low word.
      e(Op::Mov, 2, imm86(in.imm), kCX);
      e(Op::Mov, 2, part(s, 4, 0), kAX);
      e(Op::Mul, 2, kCX);
      e(Op::Mov, 2, kAX, part(d, 4, 0));
      if (!dead_hi(d)) e(Op::Mov, 2, kDX, part(d, 4, 1));
      return;
    }
    if (in.imm <= 0xFFFF) {
      // A factor of 16 bits: two of the CPU's multiplies, the high word's
      // product kept in BX.
      e(Op::Mov, 2, imm86(in.imm), kCX);
      e(Op::Mov, 2, part(s, 4, 1), kAX);
      e(Op::Mul, 2, kCX);
      e(Op::Mov, 2, kAX, kBX);
      e(Op::Mov, 2, part(s, 4, 0), kAX);
      e(Op::Mul, 2, kCX);
      e(Op::Add, 2, kBX, kDX);
    } else {
      e(Op::Mov, 2, part(s, 4, 0), kAX);
      e(Op::Mov, 2, part(s, 4, 1), kDX);
      e(Op::Mov, 2, imm86(in.imm & 0xFFFF), kBX);
      e(Op::Mov, 2, imm86(in.imm >> 16), kCX);
      jmp(Op::Call, hex(sym_.mul32));
    }
    e(Op::Mov, 2, kAX, part(d, 4, 0));
    e(Op::Mov, 2, kDX, part(d, 4, 1));
  }

  // div and idiv of EDX:EAX: the 16-bit div natively (interrupt 0 as on the
  // 386); 32 bits through t_divl and t_idivl, the divisor in t_d.
  void divide(const Insn& in) {
    Operand s = rm(in, in.size);
    if (in.size == 1) {  // AX by a byte: AL the quotient, AH the remainder
      e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
      e(Op::Div, 1, part(s, 1, 0));
      e(Op::Mov, 2, kAX, reg(EAX, 2, 0));
      return;
    }
    if (in.size == 2) {
      e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
      e(Op::Mov, 2, reg(EDX, 2, 0), kDX);
      e(Op::Div, 2, part(s, 2, 0));
      e(Op::Mov, 2, kAX, reg(EAX, 2, 0));
      e(Op::Mov, 2, kDX, reg(EDX, 2, 0));
      return;
    }
    const Value& edx = rg_->before[k_][EDX];
    const Value& by = in.mod == 3 ? rg_->before[k_][static_cast<size_t>(in.rm)] : Value{};
    if (in.kind == Kind::Div && edx.kind == Value::Const && edx.c == 0 && by.kind == Value::Const && by.c > 0xFFFF) {
      if (divide_by_shifted(by.c)) return;
      // Any other constant: t_divk, given its shift and top 16 bits.
      const int k = 16 - __builtin_clz(by.c);
      for (int w = 0; w < 2; ++w)
        e(Op::Mov, 2, imm86(w ? by.c >> 16 : by.c & 0xFFFF), mem86(Pre86::None, static_cast<int32_t>(sym_.d + 2u * static_cast<uint32_t>(w))));
      e(Op::Mov, 1, imm86(static_cast<uint32_t>(k)), kCL);
      e(Op::Mov, 2, imm86(by.c >> k), kBX);
      for (auto& o : after_) lines_.push_back(o);  // the run-time uses ES as it is
      after_.clear();
      jmp(Op::Call, hex(sym_.divk));
      return;
    }
    if (in.kind == Kind::Div && in.mod == 3 && edx.kind == Value::Const && edx.c == 0 && high_zero_operand(s)) {
      // EDX proven 0 and a divisor of 16 bits: the quotient's two words
      // from two of the CPU's divides, each under 10000h (a divisor of 0
      // issues interrupt 0, as on the 386).  EDX's high word is 0 before
      // (its slot holds that 0, as the divide reads it) and after.
      const Operand divisor = source(in.rm, 4);
      e(Op::Mov, 2, part(divisor, 4, 0), kCX);
      e(Op::Xor, 2, kDX, kDX);
      e(Op::Mov, 2, reg(EAX, 2, 1), kAX);
      e(Op::Div, 2, kCX);
      e(Op::Mov, 2, kAX, reg(EAX, 2, 1));
      e(Op::Mov, 2, reg(EAX, 2, 0), kAX);
      e(Op::Div, 2, kCX);
      e(Op::Mov, 2, kAX, reg(EAX, 2, 0));
      e(Op::Mov, 2, kDX, reg(EDX, 2, 0));
      return;
    }
    for (int k = 0; k < 2; ++k) {
      e(Op::Mov, 2, part(s, 4, k), kAX);
      e(Op::Mov, 2, kAX, mem86(Pre86::None, static_cast<int32_t>(sym_.d + static_cast<uint32_t>(2 * k))));
    }
    for (auto& o : after_) lines_.push_back(o);  // the run-time uses ES as it is
    after_.clear();
    jmp(Op::Call, hex(in.kind == Kind::Div ? sym_.divl : sym_.idivl));
  }

  // div with EDX proven 0 by a constant d of 10000h or more that is m x 2^k,
  // m under 10000h (86400 is 675 x 2^7): EAX shifted right by k divided by
  // m at once (its high word, under 2^(16 - k), is below m), the quotient
  // EAX; the remainder is m's shifted back with EAX's low k bits.  Returns
  // false, having emitted nothing, for any other d.
  bool divide_by_shifted(uint32_t d) {
    const int k = __builtin_ctz(d);
    const uint32_t m = d >> k;
    if (m > 0xFFFF || k < 1 || k > 15) return false;
    const Loc eax_lo = reg(EAX, 2, 0), eax_hi = reg(EAX, 2, 1);
    e(Op::Mov, 2, eax_hi, kDX);
    e(Op::Mov, 2, kDX, kAX);
    e(Op::Mov, 1, imm86(static_cast<uint32_t>(16 - k)), kCL);
    e(Op::Shl, 2, kCL, kAX);                 // AX = the high word's low k bits, on top
    e(Op::Mov, 1, imm86(static_cast<uint32_t>(k)), kCL);
    e(Op::Shr, 2, kCL, kDX);                 // DX = the high word >> k, under m
    e(Op::Mov, 2, eax_lo, kBX);
    e(Op::Shr, 2, kCL, kBX);
    e(Op::Or, 2, kBX, kAX);                  // DX:AX = EAX >> k
    e(Op::Mov, 2, imm86(m), kBX);
    e(Op::Div, 2, kBX);                      // AX = the quotient, DX = the remainder by m
    e(Op::Mov, 2, eax_lo, kBX);
    e(Op::And, 2, imm86((1u << k) - 1), kBX);  // EAX's low k bits
    e(Op::Mov, 2, kAX, eax_lo);
    store_imm(imm86(0), eax_hi, 2);
    e(Op::Mov, 2, kDX, kAX);
    e(Op::Shl, 2, kCL, kDX);
    e(Op::Or, 2, kBX, kDX);
    e(Op::Mov, 2, kDX, reg(EDX, 2, 0));
    e(Op::Mov, 1, imm86(static_cast<uint32_t>(16 - k)), kCL);
    e(Op::Shr, 2, kCL, kAX);
    e(Op::Mov, 2, kAX, reg(EDX, 2, 1));
    return true;
  }

  const Symbols& sym_;
  const Ranges* rg_ = nullptr;
  size_t k_ = 0;  // the instruction's index, for its ranges
  unsigned words_out_ = 0;  // the register words live after it (word_bit)
  bool zf_from_ax_ = false;  // address32's last step was an adc into AX, whose ZF it set
  bool stack_segment_ = false;  // the memory operand being formed is in SS by its own form
  const Insn* in_ = nullptr;
  std::vector<Op86> lines_, after_;
  unsigned need_ = 0, keep_ = 0;
  int bias_ = 0, label_ = 0;
  unsigned fast_ = 0;                 // in a fast copy: its registers (loops.h), else 0
  size_t fast_start_ = 0;             // where its operations start in code_
  uint32_t fast_from_ = 0, fast_to_ = 0;  // its first and last instructions' addresses
  std::vector<Op86> exits_;           // its steps' ways out on a carry, placed at its end
  std::vector<std::vector<Op86>> stops_;  // the stop paths, in the order made
  std::set<std::string> stubs_;           // their labels
  std::vector<size_t> bodies_;   // where each translation that is not empty starts in code_
};

}  // namespace

struct Emitter::Impl {
  explicit Impl(const Symbols& s) : t(s) {}
  Translator t;
};

Emitter::Emitter(const Symbols& s) : impl_(std::make_unique<Impl>(s)) {}
Emitter::~Emitter() = default;
bool Emitter::translate(const Insn& in, unsigned live_out, const std::vector<uint32_t>& returns, bool last,
                        bool target_next, const Ranges& rg, size_t k, unsigned words_out) {
  return impl_->t.translate(in, live_out, returns, last, target_next, rg, k, words_out);
}
void Emitter::mark(uint32_t addr, bool joins, bool point, unsigned words) { impl_->t.mark(addr, joins, point, words); }
void Emitter::guard(unsigned regs, uint32_t head) { impl_->t.guard(regs, head); }
void Emitter::begin_fast(unsigned regs, uint32_t from, uint32_t to) { impl_->t.begin_fast(regs, from, to); }
int Emitter::end_fast(uint32_t next, bool falls) { return impl_->t.end_fast(next, falls); }
std::string Emitter::fast_label(uint32_t addr) { return Translator::fast_label(addr); }
size_t Emitter::size() const { return impl_->t.code_.size(); }
void Emitter::finish() { impl_->t.finish(); }
std::string Emitter::output() const { return impl_->t.output(); }
std::string Emitter::text(size_t from, size_t to) const {
  std::string s;
  const auto& code = impl_->t.code_;
  for (size_t k = from; k < to && k < code.size(); ++k)
    if (!code[k].dead) s += translate86::text(code[k]) + "\n";
  return s;
}
const EmitStats& Emitter::stats() const { return impl_->t.stats_; }
const PeepholeStats& Emitter::peephole_stats() const { return impl_->t.peep_; }
std::string Emitter::label(uint32_t addr) { return Translator::label(addr); }

}  // namespace translate86
