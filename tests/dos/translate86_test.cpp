// SPDX-License-Identifier: MIT
// The translator's passes on small byte sequences, on the host: decoding
// (each kind of form, and refusals), control flow (blocks, functions,
// return sites, flags' liveness), ranges, and the peephole pass over the
// emitted 8086 operations.  Programs are given as bytes at offset 100h, as
// the linked program has them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/translate86/decode.h"
#include "platform/dos/translate86/emit.h"
#include "platform/dos/translate86/flow.h"
#include "platform/dos/translate86/loops.h"
#include "platform/dos/translate86/ops.h"
#include "platform/dos/translate86/ranges.h"
#include "platform/dos/translate86/allocate.h"
#include "platform/dos/translate86/checks.h"
#include "platform/dos/translate86/program.h"
#include "platform/dos/translate86/refine.h"
#include "platform/dos/translate86/steps.h"

namespace {

// The most memory the tests may take (as the translator itself, 2 GiB): a
// fault that allocates without end fails with bad_alloc rather than
// filling the machine.  Not under AddressSanitizer, whose shadow memory is
// address space too.
const bool kMemoryLimited = [] {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}();

}  // namespace

namespace {

using namespace translate86;

constexpr uint32_t kOrigin = 0x100;

std::vector<Insn> decode_bytes(const std::vector<uint8_t>& bytes) {
  return decode_all(bytes, kOrigin, kOrigin, kOrigin + static_cast<uint32_t>(bytes.size()));
}

// ---- Decoding ----

struct DecodeRow {
  const char* text;  // what the bytes are, as the assembler writes them
  std::vector<uint8_t> bytes;
  Kind kind;
  const char* form;
  const char* name;
  int size;
};

const DecodeRow kDecodeRows[] = {
    {"addl %ebx,%eax", {0x66, 0x01, 0xd8}, Kind::Alu, "01", "add", 4},
    {"cmpb $7,%al", {0x3c, 0x07}, Kind::Alu, "3C", "cmp", 1},
    {"addw $5,%ax (83h)", {0x83, 0xc0, 0x05}, Kind::Alu, "83/0", "add", 2},
    {"adcl $-1,%eax", {0x66, 0x83, 0xd0, 0xff}, Kind::Alu, "83/2", "adc", 4},
    {"incl %ecx", {0x66, 0x41}, Kind::IncDec, "40+r", "inc", 4},
    {"pushl %ebp", {0x66, 0x55}, Kind::Push, "50+r", "push", 4},
    {"pushl $0x12345678", {0x66, 0x68, 0x78, 0x56, 0x34, 0x12}, Kind::PushImm, "68", "push", 4},
    {"imull $3,%eax,%eax", {0x66, 0x6b, 0xc0, 0x03}, Kind::Imul, "6B", "imul", 4},
    {"jne .-2", {0x75, 0xfc}, Kind::Jcc, "70+cc", "jne", 1},
    {"mov -0x1e(%ebp),%si", {0x67, 0x8b, 0x75, 0xe2}, Kind::Mov, "8B", "mov", 2},
    {"mov (%esp),%eax", {0x66, 0x67, 0x8b, 0x04, 0x24}, Kind::Mov, "8B", "mov", 4},
    {"lea 0x100(,%eax,4),%ebx", {0x66, 0x67, 0x8d, 0x1c, 0x85, 0x00, 0x01, 0x00, 0x00}, Kind::Lea, "8D", "lea", 4},
    {"mov %ax,%es", {0x8e, 0xc0}, Kind::MovSeg, "8E", "mov sreg", 2},
    {"mov 0x2c,%ax", {0xa1, 0x2c, 0x00}, Kind::Mov, "A1", "mov", 2},
    {"mov %al,0x2c (addr32)", {0x67, 0xa2, 0x2c, 0x00, 0x00, 0x00}, Kind::Mov, "A2", "mov", 1},
    {"rep stosb", {0xf3, 0xaa}, Kind::Stos, "AA", "rep stos", 1},
    {"repne scasb", {0xf2, 0xae}, Kind::Scas, "AE", "repne scas", 1},
    {"rep movsb %fs:(%si),%es:(%di)", {0x64, 0xf3, 0xa4}, Kind::Movs, "A4", "rep movs", 1},
    {"mov $0x4c,%ah", {0xb4, 0x4c}, Kind::MovImm, "B0+r", "mov", 1},
    {"shrl $16,%edx", {0x66, 0xc1, 0xea, 0x10}, Kind::Shift, "C1/5", "shr", 4},
    {"sarl %eax", {0x66, 0xd1, 0xf8}, Kind::Shift, "D1/7", "sar", 4},
    {"retl", {0x66, 0xc3}, Kind::Ret, "C3", "retl", 1},
    {"movl $1,-0x18(%ebp)", {0x66, 0x67, 0xc7, 0x45, 0xe8, 0x01, 0x00, 0x00, 0x00}, Kind::MovImm, "C7/0", "mov", 4},
    {"int $0x21", {0xcd, 0x21}, Kind::Int, "CD", "int", 1},
    {"calll .+6", {0x66, 0xe8, 0x00, 0x00, 0x00, 0x00}, Kind::Call, "E8", "calll", 1},
    {"divl %ecx", {0x66, 0xf7, 0xf1}, Kind::Div, "F7/6", "div", 4},
    {"idivl %ecx", {0x66, 0xf7, 0xf9}, Kind::Idiv, "F7/7", "idiv", 4},
    {"testb $1,%al (F6h)", {0xf6, 0xc0, 0x01}, Kind::Test, "F6/0", "test", 1},
    {"testl $0x10000,%edi (F7h)", {0x66, 0xf7, 0xc7, 0x00, 0x00, 0x01, 0x00}, Kind::Test, "F7/0", "test", 4},
    {"pushl 4(%esp)", {0x66, 0x67, 0xff, 0x74, 0x24, 0x04}, Kind::PushMem, "FF/6", "push", 4},
    {"je .+0x102 (0F 84h)", {0x0f, 0x84, 0x00, 0x01}, Kind::Jcc, "0F 80+cc", "je", 1},
    {"setb %dl", {0x0f, 0x92, 0xc2}, Kind::Setcc, "0F 90+cc", "setb", 1},
    {"movsbl (%bx),%eax", {0x66, 0x0f, 0xbe, 0x07}, Kind::Movx, "0F BE", "movsx", 4},
    {"cltd", {0x66, 0x99}, Kind::Cwd, "99", "cltd", 4},
    {"cwtl", {0x66, 0x98}, Kind::Cbw, "98", "cwtl", 4},
};

// A row as GoogleTest names it: its text.
void PrintTo(const DecodeRow& row, std::ostream* os) { *os << row.text; }

class DecodeForm : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeForm, GivesTheFormItsKindAndLength) {
  const DecodeRow& row = GetParam();
  const auto code = decode_bytes(row.bytes);
  ASSERT_EQ(code.size(), 1u) << row.text;
  const Insn& in = code[0];
  EXPECT_EQ(in.kind, row.kind) << row.text;
  EXPECT_EQ(in.form, row.form) << row.text;
  EXPECT_EQ(in.name, row.name) << row.text;
  EXPECT_EQ(in.size, row.size) << row.text;
  EXPECT_EQ(in.len, row.bytes.size()) << row.text;
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodeForm, ::testing::ValuesIn(kDecodeRows),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(Decode, OperandsOfTheAddressingForms) {
  // -0x1e(%ebp): a base and a negative displacement.
  Insn a = decode_bytes({0x67, 0x8b, 0x75, 0xe2})[0];
  EXPECT_TRUE(a.mem && a.a32);
  EXPECT_EQ(a.base, EBP);
  EXPECT_EQ(a.index, kNoReg);
  EXPECT_EQ(a.disp, -0x1e);
  EXPECT_EQ(a.r_reg(), ESI);
  // (%esp): the SIB form with no index.
  Insn b = decode_bytes({0x66, 0x67, 0x8b, 0x04, 0x24})[0];
  EXPECT_EQ(b.base, ESP);
  EXPECT_EQ(b.index, kNoReg);
  EXPECT_FALSE(b.absolute);
  // 0x100(,%eax,4): an index alone, with a 32-bit displacement.
  Insn c = decode_bytes({0x66, 0x67, 0x8d, 0x1c, 0x85, 0x00, 0x01, 0x00, 0x00})[0];
  EXPECT_EQ(c.base, kNoReg);
  EXPECT_EQ(c.index, EAX);
  EXPECT_EQ(c.scale, 2);
  EXPECT_EQ(c.disp, 0x100);
  // A moffs operand, an immediate sign-extended from 8 bits, a jump's target.
  EXPECT_TRUE(decode_bytes({0xa1, 0x2c, 0x00})[0].absolute);
  EXPECT_EQ(decode_bytes({0x66, 0x83, 0xd0, 0xff})[0].imm, 0xFFFFFFFFu);
  EXPECT_EQ(decode_bytes({0x75, 0xfc})[0].target, 0x0FEu);
  EXPECT_EQ(decode_bytes({0x66, 0xe8, 0x10, 0x00, 0x00, 0x00})[0].target, 0x116u);
  EXPECT_EQ(decode_bytes({0x64, 0xf3, 0xa4})[0].seg, Seg::FS);
}

struct RefusalRow {
  const char* text;
  std::vector<uint8_t> bytes;
  const char* message;  // what the failure says after the address
};

const RefusalRow kRefusalRows[] = {
    {"ud2", {0x0f, 0x0b}, "0x100: 0f 0b: ud2: no 8086 translation"},
    {"xorl $1,%eax (83h /6)", {0x66, 0x83, 0xf0, 0x01}, ": xor: no 8086 translation"},
    {"int $0x10", {0xcd, 0x10}, ": int: no 8086 translation"},
    {"pusha", {0x60}, ": pusha: no 8086 translation"},
    {"mov %ax,%ds", {0x8e, 0xd8}, ": mov: no 8086 translation"},
    {"a 16-bit call", {0xe8, 0x00, 0x00}, ": call: no 8086 translation"},
    {"a 16-bit ret", {0xc3}, ": ret: no 8086 translation"},
    {"rep before scasb", {0xf3, 0xae}, ": scasb: no 8086 translation"},
    {"push %esp", {0x66, 0x54}, ": push: no 8086 translation"},
    {"lea of a register", {0x66, 0x8d, 0xc0}, ": lea: no 8086 translation"},
    {"an instruction cut short by the image's end", {0x66, 0x83}, "past the end of the image"},
};

void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.text; }

class DecodeRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(DecodeRefusal, FailsNamingTheAddressAndMnemonic) {
  const RefusalRow& row = GetParam();
  try {
    decode_bytes(row.bytes);
    FAIL() << row.text << " decoded";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << row.text << ": " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, DecodeRefusal, ::testing::ValuesIn(kRefusalRows),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// Every row of the forms table decodes to its own kind and flag use, and
// no two rows claim the same opcode and /reg.
TEST(Decode, TheFormsTableHasNoOverlaps) {
  const auto& table = forms();
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) {
      const Form& a = table[i];
      const Form& b = table[j];
      const bool ops = a.esc == b.esc && a.op <= b.last && b.op <= a.last;
      const bool regs = a.reg == kAnyReg || b.reg == kAnyReg || a.reg == b.reg;
      EXPECT_FALSE(ops && regs) << "rows " << i << " and " << j;
    }
}

// ---- The two models of what an instruction writes ----

// Instances of one row of the forms table: its opcodes, each with and
// without an operand-size prefix where its size follows it, a register
// operand (/reg ECX or the row's own, r/m EDX) and, where the row takes
// one, a memory operand; immediates of 3, displacements of 0.  Those the
// decoder refuses (a prefix the form does not take) are left out.
std::vector<Insn> instances(const Form& f) {
  std::vector<Insn> out;
  for (int op = f.op; op <= f.last; ++op) {
    for (bool o32 : {false, true}) {
      for (bool mem : {false, true}) {
        if (f.operand != Form::ModRM && mem) continue;
        std::vector<uint8_t> b;
        if (o32) b.push_back(0x66);
        if (f.esc) b.push_back(0x0F);
        b.push_back(static_cast<uint8_t>(op));
        const bool wide = f.size == Form::Wide || (f.size == Form::ByOp && (op & 1));
        const int size = f.size == Form::Byte || !wide ? 1 : f.size == Form::Word ? 2 : o32 ? 4 : 2;
        if (f.operand == Form::ModRM) {
          const int reg = f.reg == kAnyReg ? num(ECX) : f.reg;
          b.push_back(static_cast<uint8_t>(mem ? (reg << 3) | 6 : 0xC0 | (reg << 3) | num(EDX)));
          if (mem) b.insert(b.end(), {0x00, 0x90});  // 9000h, a 16-bit address alone
        }
        switch (f.operand) {
          case Form::Rel8: b.push_back(0); break;
          case Form::Rel: b.insert(b.end(), o32 ? 4 : 2, 0); break;
          case Form::Moffs: b.insert(b.end(), {0x00, 0x90}); break;
          case Form::Number: b.push_back(0x21); break;
          default: break;
        }
        const int imm = f.imm == Form::Imm8 || f.imm == Form::Imm8Sx ? 1
                        : f.imm == Form::ImmSize || f.imm == Form::ImmSizeSx ? size
                                                                            : 0;
        for (int k = 0; k < imm; ++k) b.push_back(k == 0 ? 3 : 0);
        try {
          std::vector<Insn> code = decode_bytes(b);
          if (code.size() == 1) out.push_back(code[0]);
        } catch (const Failure&) {
        }
      }
    }
  }
  return out;
}

// The registers (a bit each, ESP apart) of which liveness takes `in` to
// write a word whole.
unsigned registers_of(unsigned words) {
  unsigned r = 0;
  for (int k = 0; k < 8; ++k)
    if (words & (word_bit(reg_of(k), 0) | word_bit(reg_of(k), 1))) r |= 1u << k;
  return r & ~(1u << num(ESP));
}

TEST(Models, LivenessAndRangesAgreeOnWhatEveryFormWrites) {
  // What word_effect calls written (defs, whole words) and what the ranges'
  // step changes must be the same registers for every instruction whose
  // operand is a word or a double word; a byte write kills no word, but the
  // step may change its register.
  size_t checked = 0;
  for (const Form& f : forms()) {
    const std::vector<Insn> all = instances(f);
    EXPECT_FALSE(all.empty()) << "no instance decodes of the row for " << std::hex << int{f.op};
    for (const Insn& in : all) {
      const unsigned liveness = registers_of(word_effect(in).defs), ranges = registers_written(in);
      std::string bytes;
      for (uint8_t b : in.bytes) bytes += " " + std::to_string(b);
      if (in.size == 1) EXPECT_EQ(liveness & ~ranges, 0u) << in.name << " (" << in.form << "):" << bytes;
      else EXPECT_EQ(liveness, ranges) << in.name << " (" << in.form << "), size " << in.size << ":" << bytes;
      ++checked;
    }
  }
  EXPECT_GT(checked, forms().size());
}

// ---- Emission ----

// The addresses the emission tests give the state and the run-time: the
// registers at C1E0h, as the peephole rows have them.
Symbols test_symbols(uint32_t end) {
  Symbols s;
  s.start386 = kOrigin;
  s.end386 = end;
  s.regs = 0xC1E0;
  s.es = 0xC200, s.fs = 0xC202, s.gs = 0xC204, s.d = 0xC206, s.zero = 0xC20A;
  s.state_end = 0xC210;
  for (size_t r = 0; r < kRoutines; ++r) s.routines[r] = 0x1000 + 0x10 * static_cast<uint32_t>(r);  // t_flags32 at 1000h on
  s.present = (1u << kRoutines) - 1;
  return s;
}

// The 8086 lines (as the peephole pass leaves them, the stop paths apart)
// of instruction `at` of the program `bytes` at 100h, followed by the exit
// (mov $4Ch,%ah; int 21h), with its flags given at the start and its end
// reading every register (--whole-end), as the tests' small programs are
// translated; with `whole`, the whole translation's lines as the output
// has them.
std::vector<std::string> lowered(std::vector<uint8_t> bytes, size_t at, bool whole = false) {
  bytes.insert(bytes.end(), {0xb4, 0x4c, 0xcd, 0x21});
  std::vector<Insn> code = decode_bytes(bytes);
  Flow fl = analyse(code, true, true);
  const Ranges rg = find_ranges(code, fl);
  refine_liveness(code, fl, rg);
  const Symbols symbols = test_symbols(kOrigin + static_cast<uint32_t>(bytes.size()));  // (the emitter keeps a reference)
  Emitter t(symbols);
  std::vector<Dumped> dumped;
  std::map<size_t, int> in_bx_of;
  const std::string program = emit_program(t, code, fl, rg, {}, code.at(at).addr, code.at(at).addr, dumped, in_bx_of);
  std::vector<std::string> lines;
  const std::string text = whole ? t.output() : t.text(dumped.at(0).from, dumped.at(0).to);
  for (size_t i = 0; i < text.size();) {
    const size_t end = text.find('\n', i);
    lines.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return lines;
}

struct LoweringRow {
  const char* what;
  const char* text;  // the program, as the assembler takes it
  std::vector<uint8_t> bytes;
  size_t at;  // the instruction whose lines are shown
  std::vector<std::string> lines;
};

// Each family's variants, lowered: a change to one shows here, without an
// emulator (its behaviour is the lockstep tests').  The lines are those of
// today's translator, read through once: a row that changes on purpose is
// read again and rewritten (DATELINE_SHOW_LOWERINGS=1 prints each row's
// lines as the translator gives them).
const LoweringRow kLoweringRows[] = {
    {"add of registers, both words, the carry between", "addl %ebx,%eax", {0x66, 0x01, 0xd8}, 0,
     {"    movw 12(%bp), %ax", "    addw %ax, (%bp)", "    movw 14(%bp), %ax", "    adcw %ax, 2(%bp)"}},
    {"add of bytes", "addb %bl,%al", {0x00, 0xd8}, 0,
     {"    movb 12(%bp), %al", "    addb %al, (%bp)"}},
    {"add of an immediate whose low word is 0", "addl $0x10000,%ecx", {0x66, 0x81, 0xc1, 0x00, 0x00, 0x01, 0x00}, 0,
     {"    addw $0x0, 4(%bp)", "    adcw $0x1, 6(%bp)"}},
    {"and of an immediate of ones above", "andl $-16,%eax", {0x66, 0x83, 0xe0, 0xf0}, 0,
     {"    andw $0xfff0, (%bp)", "    andw $0xffff, 2(%bp)"}},
    {"xor of a register with itself: zero, through AX", "xorl %eax,%eax", {0x66, 0x31, 0xc0}, 0,
     {"    xorw %ax, %ax", "    movw %ax, (%bp)", "    movw %ax, 2(%bp)"}},
    {"xor of a register with itself, its low word in SI", "xorl %esi,%esi", {0x66, 0x31, 0xf6}, 0,
     {"    xorw %si, %si", "    andw $0x0, 26(%bp)"}},
    {"adc of an immediate, its carry read", "adcl $-1,%edx; jb 1f; 1:", {0x66, 0x83, 0xd2, 0xff, 0x72, 0x00}, 0,
     {"    adcw $0xffff, 8(%bp)", "    adcw $0xffff, 10(%bp)"}},
    {"inc, ZF read", "incl %ecx; jne 1f; 1:", {0x66, 0x41, 0x75, 0x00}, 0,
     {"    movw 4(%bp), %ax", "    addw $0x1, %ax", "    movw 6(%bp), %dx", "    adcw $0x0, %dx",
      "    movw %ax, 4(%bp)", "    movw %dx, 6(%bp)", "    orw %dx, %ax"}},
    {"neg, CF read", "negl %ebx; jb 1f; 1:", {0x66, 0xf7, 0xdb, 0x72, 0x00}, 0,
     {"    xorw %ax, %ax", "    xorw %dx, %dx", "    subw 12(%bp), %ax", "    sbbw 14(%bp), %dx",
      "    movw %ax, 12(%bp)", "    movw %dx, 14(%bp)"}},
    {"cmp of double words, ZF read", "cmpl %ebx,%eax; jne 1f; 1:", {0x66, 0x39, 0xd8, 0x75, 0x00}, 0,
     {"    movw (%bp), %ax", "    cmpw 12(%bp), %ax", "    jne .L256_1", "    movw 2(%bp), %ax",
      "    cmpw 14(%bp), %ax", ".L256_1:"}},
    {"cmp of double words, SF xor OF read", "cmpl %ebx,%eax; jl 1f; 1:", {0x66, 0x39, 0xd8, 0x7c, 0x00}, 0,
     {"    movw 2(%bp), %ax", "    cmpw 14(%bp), %ax", "    jne .L256_1", "    movw (%bp), %ax",
      "    xorb $0x80, %ah", "    movw 12(%bp), %dx", "    xorb $0x80, %dh", "    cmpw %dx, %ax", ".L256_1:"}},
    {"cmp of double words, CF and ZF read", "cmpl %ebx,%eax; ja 1f; 1:", {0x66, 0x39, 0xd8, 0x77, 0x00}, 0,
     {"    movw 2(%bp), %ax", "    cmpw 14(%bp), %ax", "    jne .L256_1", "    movw (%bp), %ax",
      "    cmpw 12(%bp), %ax", ".L256_1:"}},
    {"test of a register with itself", "testl %eax,%eax; je 1f; 1:", {0x66, 0x85, 0xc0, 0x74, 0x00}, 0,
     {"    movw 2(%bp), %ax", "    orw (%bp), %ax"}},
    {"test of a byte with an immediate", "testb $0x81,%bl; jne 1f; 1:", {0xf6, 0xc3, 0x81, 0x75, 0x00}, 0,
     {"    testb $0x81, 12(%bp)"}},
    {"mov of registers", "movl %eax,%ebx", {0x66, 0x89, 0xc3}, 0,
     {"    movw (%bp), %ax", "    movw %ax, 12(%bp)", "    movw 2(%bp), %ax", "    movw %ax, 14(%bp)"}},
    {"movzx of a word", "movzwl %ax,%ecx", {0x66, 0x0f, 0xb7, 0xc8}, 0,
     {"    movw (%bp), %ax", "    movw %ax, 4(%bp)", "    andw $0x0, 6(%bp)"}},
    {"movsx of a byte", "movsbl %bl,%edx", {0x66, 0x0f, 0xbe, 0xd3}, 0,
     {"    movb 12(%bp), %al", "    cbw", "    movw %ax, 8(%bp)", "    cwd", "    movw %dx, 10(%bp)"}},
    {"lea, base index and scale", "leal 4(%ebx,%esi,2),%ecx", {0x67, 0x66, 0x8d, 0x4c, 0x73, 0x04}, 0,
     {"    movw %si, %bx", "    movw 26(%bp), %ax", "    shlw $0x1, %bx", "    rclw $0x1, %ax",
      "    addw 12(%bp), %bx", "    adcw 14(%bp), %ax", "    addw $0x4, %bx", "    adcw $0x0, %ax",
      "    movw %bx, 4(%bp)", "    movw %ax, 6(%bp)"}},
    {"push of a double word", "pushl %eax; popl %ebx", {0x66, 0x50, 0x66, 0x5b}, 0,
     {"    pushw 2(%bp)", "    pushw (%bp)"}},
    // (Two runs of all four first: the runs must save more than the
    // routines' own bytes.)
    {"pushes of ESI and EBX, a function's entry: none at the first",
     "pushl %ebp; pushl %edi; pushl %esi; pushl %ebx (twice); pushl %esi; pushl %ebx",
     {0x66, 0x55, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53, 0x66, 0x55, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53, 0x66, 0x56, 0x66, 0x53},
     8, {}},
    {"pushes of ESI and EBX: both at the last, through t_push_esi",
     "pushl %ebp; pushl %edi; pushl %esi; pushl %ebx (twice); pushl %esi; pushl %ebx",
     {0x66, 0x55, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53, 0x66, 0x55, 0x66, 0x57, 0x66, 0x56, 0x66, 0x53, 0x66, 0x56, 0x66, 0x53},
     9, {"    call 0x10d0"}},
    {"pushes of ESI and EBX alone, which save less than the routines cost: made inline", "pushl %esi; pushl %ebx",
     {0x66, 0x56, 0x66, 0x53}, 1, {"    pushw 14(%bp)", "    pushw 12(%bp)"}},
    {"pop of a double word", "pushl %eax; popl %ebx", {0x66, 0x50, 0x66, 0x5b}, 1,
     {"    popw 12(%bp)", "    popw 14(%bp)"}},
    {"mov of an immediate", "movl $0x12345678,%ecx", {0x66, 0xb9, 0x78, 0x56, 0x34, 0x12}, 0,
     {"    movw $0x5678, 4(%bp)", "    movw $0x1234, 6(%bp)"}},
    {"cltd", "cltd", {0x66, 0x99}, 0,
     {"    movw 2(%bp), %ax", "    cwd", "    movw %dx, 8(%bp)", "    movw %dx, 10(%bp)"}},
    {"a 32-bit base with a displacement: the checks", "movl 4(%esi),%eax", {0x67, 0x66, 0x8b, 0x46, 0x04}, 0,
     {"    movw %si, %bx", "    movw 26(%bp), %ax", "    addw $0x4, %bx", "    adcw $0x0, %ax",
      "    jne .Lstop256f", "    cmpw $0xfffd, %bx", "    jae .Lstop256f", "    movw (%bx), %ax",
      "    movw %ax, (%bp)", "    movw 2(%bx), %ax", "    movw %ax, 2(%bp)"}},
    {"a 16-bit address", "movb (%bx,%si),%al", {0x8a, 0x00}, 0,
     {"    movw 12(%bp), %bx", "    movb (%bx,%si), %al", "    movb %al, (%bp)"}},
    {"a 16-bit address through BP: EBP's low word in BX, the segment SS", "movb (%bp,%si),%al", {0x8a, 0x02}, 0,
     {"    movw 20(%bp), %bx", "    movb %ss:(%bx,%si), %al", "    movb %al, (%bp)"}},
    {"an absolute address", "movl 0x9000,%eax", {0x66, 0xa1, 0x00, 0x90}, 0,
     {"    movw 0x9000, %ax", "    movw %ax, (%bp)", "    movw 0x9002, %ax", "    movw %ax, 2(%bp)"}},
    {"a zero-extended base: the end's check alone", "movzwl %si,%esi; movw (%esi),%ax", {0x66, 0x0f, 0xb7, 0xf6, 0x67, 0x8b, 0x06}, 1,
     {"    movw %si, %bx", "    cmpw $0xffff, %bx", "    jae .Lstop260f", "    movw (%bx), %ax",
      "    movw %ax, (%bp)"}},
    {"an ES override", "movw %es:(%si),%ax", {0x26, 0x8b, 0x04}, 0,
     {"    leaw (%si), %cx", "    cmpw $0xffff, %cx", "    jae .Lstop256f", "    movw %es:(%si), %ax",
      "    movw %ax, (%bp)"}},
    {"shl of a double word", "shll $5,%eax", {0x66, 0xc1, 0xe0, 0x05}, 0,
     {"    movw (%bp), %ax", "    movw 2(%bp), %dx", "    movw $0x5, %cx", ".L256_1:", "    shlw $0x1, %ax",
      "    rclw $0x1, %dx", "    loop .L256_1", "    movw %ax, (%bp)", "    movw %dx, 2(%bp)"}},
    {"sar by 31", "sarl $31,%edx", {0x66, 0xc1, 0xfa, 0x1f}, 0,
     {"    movw 10(%bp), %dx", "    movw %dx, %ax", "    cwd", "    movb $0xf, %cl", "    sarw %cl, %ax", "    movw %ax, 8(%bp)", "    movw %dx, 10(%bp)"}},
    {"shr by 16: the high word into the low", "shrl $16,%ebx", {0x66, 0xc1, 0xeb, 0x10}, 0,
     {"    movw 14(%bp), %ax", "    xorw %dx, %dx", "    movw %ax, 12(%bp)", "    movw %dx, 14(%bp)"}},
    {"imul by a constant", "imull $3,%ebx,%eax", {0x66, 0x6b, 0xc3, 0x03}, 0,
     {"    movw $0x3, %cx", "    movw 14(%bp), %ax", "    mulw %cx", "    movw %ax, %bx", "    movw 12(%bp), %ax",
      "    mulw %cx", "    addw %bx, %dx", "    movw %ax, (%bp)", "    movw %dx, 2(%bp)"}},
    {"div through the run-time", "divl %ebx", {0x66, 0xf7, 0xf3}, 0,
     {"    movw 12(%bp), %ax", "    movw %ax, 38(%bp)", "    movw 14(%bp), %ax", "    movw %ax, 40(%bp)",
      "    call 0x1020"}},
    {"idiv through the run-time", "idivl %ebx", {0x66, 0xf7, 0xfb}, 0,
     {"    movw 12(%bp), %ax", "    movw %ax, 38(%bp)", "    movw 14(%bp), %ax", "    movw %ax, 40(%bp)",
      "    call 0x1040"}},
    {"div with EDX 0 by a 16-bit constant", "xorl %edx,%edx; movl $60,%ebx; divl %ebx", {0x66, 0x31, 0xd2, 0x66, 0xbb, 0x3c, 0x00, 0x00, 0x00, 0x66, 0xf7, 0xf3}, 2,
     // (EDX's high word, which the xor left unstored as the divide takes
     // it from the ranges, is stored here, by an and where no flag is
     // live: the remainder leaves it 0, and the end of the run reads it.)
     {"    andw $0x0, 10(%bp)", "    movw $0x3c, %cx", "    xorw %dx, %dx", "    movw 2(%bp), %ax", "    divw %cx",
      "    movw %ax, 2(%bp)", "    movw (%bp), %ax", "    divw %cx", "    movw %ax, (%bp)", "    movw %dx, 8(%bp)"}},
    {"div with EDX 0 by 675 x 2^7", "xorl %edx,%edx; movl $86400,%ebx; divl %ebx", {0x66, 0x31, 0xd2, 0x66, 0xbb, 0x80, 0x51, 0x01, 0x00, 0x66, 0xf7, 0xf3}, 2,
     {"    movw 2(%bp), %dx", "    movw %dx, %ax", "    movb $0x9, %cl", "    shlw %cl, %ax", "    movb $0x7, %cl",
      "    shrw %cl, %dx", "    movw (%bp), %bx", "    shrw %cl, %bx", "    orw %bx, %ax", "    movw $0x2a3, %bx",
      "    divw %bx", "    movw (%bp), %bx", "    andw $0x7f, %bx", "    movw %ax, (%bp)",
      "    andw $0x0, 2(%bp)", "    movw %dx, %ax", "    shlw %cl, %dx", "    orw %bx, %dx",
      "    movw %dx, 8(%bp)", "    movb $0x9, %cl", "    shrw %cl, %ax", "    movw %ax, 10(%bp)"}},
    {"rep stosb", "rep stosb", {0xf3, 0xaa}, 0,
     {"    movw 4(%bp), %cx", "    movb (%bp), %al", "    rep stosb", "    movw %cx, 4(%bp)"}},
    {"repne scasb", "repne scasb", {0xf2, 0xae}, 0,
     {"    movw 4(%bp), %cx", "    movb (%bp), %al", "    repne scasb", "    movw %cx, 4(%bp)"}},
    {"rep movsb from FS", "rep movsb %fs:(%si),%es:(%di)", {0x64, 0xf3, 0xa4}, 0,
     {"    movw 4(%bp), %cx", "    pushw %ds", "    pushw 34(%bp)", "    popw %ds", "    rep movsb", "    popw %ds",
      "    movw %cx, 4(%bp)"}},
    {"jmp", "jmp 1f; 1:", {0xeb, 0x00}, 0,
     {"    jmp t_0102"}},
    {"sete", "sete %cl", {0x0f, 0x94, 0xc1}, 0,
     {"    movb $0x0, %dl", "    jne .L256_1", "    movb $0x1, %dl", ".L256_1:", "    movb %dl, 4(%bp)"}},
    {"call: a pad word and a near call of the callee", "calll 1f; jmp 2f; 1: retl; 2:",
     {0x66, 0xe8, 0x02, 0x00, 0x00, 0x00, 0xeb, 0x02, 0x66, 0xc3}, 0,
     {"    pushw %ax", "    call t_0108"}},
    {"push of an immediate whose words are alike", "pushl $-1", {0x66, 0x6a, 0xff}, 0,
     {"    movw $0xffff, %ax", "    pushw %ax", "    pushw %ax"}},
    {"push of an immediate whose high word is not the low word's sign", "pushl $0x8000", {0x66, 0x68, 0x00, 0x80, 0x00, 0x00}, 0,
     {"    pushw 42(%bp)", "    movw $0x8000, %ax", "    pushw %ax"}},
    {"ret: the 8086's return address and the pad after it", "calll 1f; jmp 2f; 1: retl; 2:",
     {0x66, 0xe8, 0x02, 0x00, 0x00, 0x00, 0xeb, 0x02, 0x66, 0xc3}, 2,
     {"    ret $0x2"}},
    {"int 21h, Get Date known", "movl $0x2a00,%eax; int $0x21", {0x66, 0xb8, 0x00, 0x2a, 0x00, 0x00, 0xcd, 0x21}, 1,
     {"    movw $0x2a00, (%bp)", "    call 0x1090"}},  // (the mov stores nothing: its AX is read only here)
    {"an operand whose every register the ranges bound inside the segment: the low words' sum, no check",
     "movzbl %al,%eax; movl 0x9000(,%eax,4),%ebx", {0x66, 0x0f, 0xb6, 0xc0, 0x67, 0x66, 0x8b, 0x1c, 0x85, 0x00, 0x90, 0x00, 0x00}, 1,
     {"    movw %ax, %bx", "    shlw $0x1, %bx", "    shlw $0x1, %bx", "    addw $0x9000, %bx", "    movw (%bx), %ax",
      "    movw %ax, 12(%bp)", "    movw 2(%bx), %ax", "    movw %ax, 14(%bp)"}},
    {"lea of registers the ranges bound, the sum inside 16 bits: the low words' sum, the high word 0",
     "movzbl %al,%eax; movzbl %bl,%ebx; leal 1(%eax,%ebx,2),%ecx",
     {0x66, 0x0f, 0xb6, 0xc0, 0x66, 0x0f, 0xb6, 0xdb, 0x67, 0x66, 0x8d, 0x4c, 0x58, 0x01}, 2,
     {"    movw %ax, %bx", "    shlw $0x1, %bx", "    addw (%bp), %bx", "    addw $0x1, %bx", "    movw %bx, 4(%bp)",
      "    andw $0x0, 6(%bp)"}},
    {"a 0 stored first where a flag is live (the adc's CF) is a mov", "xorl %ecx,%ecx; cmpl %eax,%ebx; adcl $1,%ecx",
     {0x66, 0x31, 0xc9, 0x66, 0x39, 0xc3, 0x66, 0x83, 0xd1, 0x01}, 2,
     {"    movw $0x0, 4(%bp)", "    movw $0x0, 6(%bp)", "    adcw $0x1, 4(%bp)", "    adcw $0x0, 6(%bp)"}},
    {"an instruction nothing reads is left out", "movl $5,%ecx; movl $6,%ecx",
     {0x66, 0xb9, 0x05, 0x00, 0x00, 0x00, 0x66, 0xb9, 0x06, 0x00, 0x00, 0x00}, 0, {}},
    {"a word the ranges give: read as an immediate, or stored first where an operand of memory reads it",
     "xorl %edx,%edx; movl $7,%ebp; divw %bp; xorl %ebp,%ebp",
     {0x66, 0x31, 0xd2, 0x66, 0xbd, 0x07, 0x00, 0x00, 0x00, 0xf7, 0xf5, 0x66, 0x31, 0xed}, 2,
     {"    movw $0x7, 20(%bp)", "    movw (%bp), %ax", "    xorw %dx, %dx", "    divw 20(%bp)", "    movw %ax, (%bp)",
      "    movw %dx, 8(%bp)"}},
    {"int 21h, the function unknown", "int $0x21", {0xcd, 0x21}, 0,
     {"    call 0x1080"}},
};

// Two conditional jumps to a target past a byte's displacement (cmpl; je;
// cmpl; je; 40 incl %eax, each 8 bytes translated): the first written as the
// inverse jump over a `jmp`, the second short, to that `jmp`.
TEST(Layout, FarConditionalJumpsShareAJmp) {
  std::vector<uint8_t> bytes = {0x66, 0x39, 0xd8, 0x0f, 0x84, 0x57, 0x00, 0x66, 0x39, 0xd8, 0x0f, 0x84, 0x50, 0x00};
  for (int k = 0; k < 40; ++k) bytes.insert(bytes.end(), {0x66, 0x40});
  const std::vector<std::string> lines = lowered(bytes, 0, true);
  const std::vector<std::string> first = {"    jne .Lh1", ".Lh2:", "    jmp t_015e", ".Lh1:"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), first.begin(), first.end()), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    je .Lh2"), lines.end());
}

// A stop path goes where no control falls into it: after a jmp, ahead of
// the labels that follow, never between two of them (the first may be
// jumped to with nothing of its own, and fall into the next).  100h: jmp
// 10Eh; 102h: movl $5,%ecx (jumped to, and left out: ECX is written next);
// 108h: movl $6,%ecx; 10Eh: cmpl %ebx,%eax; je 102h; movb $0,(%eax), whose
// stop path the 20 incl %eax after it keep from a place ahead.
TEST(Layout, AStopPathGoesAheadOfTheLabelsAfterAJmp) {
  std::vector<uint8_t> bytes = {0xeb, 0x0c, 0x66, 0xb9, 0x05, 0x00, 0x00, 0x00, 0x66, 0xb9, 0x06, 0x00, 0x00, 0x00,
                                0x66, 0x39, 0xd8, 0x74, 0xef, 0x67, 0xc6, 0x00, 0x00};
  for (int k = 0; k < 20; ++k) bytes.insert(bytes.end(), {0x66, 0x40});
  const std::vector<std::string> lines = lowered(bytes, 0, true);
  const auto at = std::find(lines.begin(), lines.end(), "t_0102:");
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(at[1], "t_0108:");  // t_0102 has no line of its own, and falls into t_0108
  EXPECT_NE(std::find(lines.begin(), at, "    call 0x1070"), at);  // the stop path (t_fault), ahead of both
}

class Lowering : public ::testing::TestWithParam<LoweringRow> {};

TEST_P(Lowering, GivesTheRowsLines) {
  const LoweringRow& row = GetParam();
  const std::vector<std::string> got = lowered(row.bytes, row.at);
  if (getenv("DATELINE_SHOW_LOWERINGS")) {
    std::string shown;
    for (const std::string& l : got) shown += "\"" + l + "\", ";
    std::printf("LOWERING %s|%s\n", row.what, shown.c_str());
  }
  EXPECT_EQ(got, row.lines) << row.text;
}

INSTANTIATE_TEST_SUITE_P(Rows, Lowering, ::testing::ValuesIn(kLoweringRows),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// ---- Flow ----

// 100h: calll 10Ah; mov $4Ch,%ah; int $21h (the end); 10Ah: incl %eax;
// jne 10Ah; retl; 110h: decl %ebx; retl (called by nothing).
const std::vector<uint8_t> kProgram = {0x66, 0xe8, 0x04, 0x00, 0x00, 0x00, 0xb4, 0x4c, 0xcd, 0x21,
                                       0x66, 0x40, 0x75, 0xfc, 0x66, 0xc3, 0x66, 0x4b, 0x66, 0xc3};

TEST(Flow, BlocksFunctionsAndReturnSites) {
  auto code = decode_bytes(kProgram);
  ASSERT_EQ(code.size(), 8u);
  const Flow fl = analyse(code, false);
  // Blocks: the start, the return site, the loop (a call's and a jump's
  // target), after the loop's jump, and the code after the exit.
  EXPECT_EQ(fl.leaders, (std::vector<size_t>{0, 1, 3, 5, 6}));
  EXPECT_EQ(fl.entries, (std::set<size_t>{0, 3}));
  // The exit ends its function's flow: nothing falls from it into the next.
  EXPECT_TRUE(code[2].terminates);
  EXPECT_TRUE(fl.succ[2].empty());
  EXPECT_EQ(fl.owners[3], (std::set<size_t>{3}));
  EXPECT_EQ(fl.returns(5), (std::vector<uint32_t>{0x106}));
  EXPECT_EQ(fl.targets, (std::set<uint32_t>{0x106, 0x10a}));
  // The function at 110h is never called.
  EXPECT_EQ(fl.reached, (std::vector<bool>{true, true, true, true, true, true, false, false}));
}

// A call of a function that cannot return (none of its paths reaches a
// return, or only past a call of one that cannot) has no return site: what
// follows it is reached only from elsewhere.
TEST(Flow, ACallThatCannotReturnHasNoReturnSite) {
  const std::vector<uint8_t> bytes = {
      0x66, 0xe8, 0x08, 0x00, 0x00, 0x00,  // 100h calll 10Eh, which returns only past a call of 116h
      0x66, 0xe8, 0x0a, 0x00, 0x00, 0x00,  // 106h calll 116h: not reached, nor what follows
      0x90,                                // 10Ch nop
      0x90,                                // 10Dh nop
      0x66, 0xe8, 0x02, 0x00, 0x00, 0x00,  // 10Eh calll 116h
      0x66, 0xc3,                          // 114h retl: not reached
      0x31, 0xc0,                          // 116h xorw %ax,%ax
      0xeb, 0xfc,                          // 118h jmp 116h
  };
  auto code = decode_bytes(bytes);
  const Flow fl = analyse(code, false);
  EXPECT_TRUE(fl.succ[0].empty());  // 10Eh cannot return either
  EXPECT_TRUE(fl.succ[4].empty());
  for (size_t k : {1u, 2u, 3u, 5u}) EXPECT_FALSE(fl.reached[k]) << k;
  for (size_t k : {0u, 4u, 6u, 7u}) EXPECT_TRUE(fl.reached[k]) << k;
  EXPECT_TRUE(fl.sites.empty());  // no return site of either call
  // With a return of its own, a function's call sites are reached.
  const std::vector<uint8_t> returning = {
      0x66, 0xe8, 0x01, 0x00, 0x00, 0x00,  // 100h calll 107h
      0x90,                                // 106h nop
      0x66, 0xc3,                          // 107h retl
  };
  auto plain = decode_bytes(returning);
  const Flow f2 = analyse(plain, false);
  EXPECT_TRUE(f2.reached[1]);
  EXPECT_EQ(f2.returns(2), (std::vector<uint32_t>{0x106}));
}

// The int 21h that ends the run: after a move that gives AH 4Ch, by the
// flow's own look; after an `or $4Ch, %ah` that a jump reaches, by the
// ranges (AH 0 on every path there).  It reads AL's word, or with
// --whole-end every word.
TEST(Flow, TheEndOfTheRun) {
  auto moved = decode_bytes({0x66, 0xb8, 0x03, 0x4c, 0x00, 0x00, 0xcd, 0x21});  // movl $0x4c03,%eax; int $0x21
  analyse(moved, false);
  EXPECT_TRUE(moved[1].terminates);
  const std::vector<uint8_t> bytes = {
      0x66, 0x31, 0xc0,                    // 100h xorl %eax,%eax
      0x74, 0x06,                          // 103h je 10Bh
      0x66, 0xb8, 0x01, 0x00, 0x00, 0x00,  // 105h movl $1,%eax
      0x80, 0xcc, 0x4c,                    // 10Bh orb $0x4c,%ah
      0xcd, 0x21,                          // 10Eh int $0x21
  };
  for (const bool whole : {false, true}) {
    auto code = decode_bytes(bytes);
    const Flow fl = analyse(code, false, whole);
    EXPECT_FALSE(code[4].terminates);  // (the or is a jump's target)
    EXPECT_TRUE(terminations_from_ranges(code, fl.targets, find_ranges(code, fl), whole));
    ASSERT_TRUE(code[4].terminates);
    EXPECT_EQ(word_effect(code[4]).uses, whole ? kAllWords : word_bit(EAX, 0));
    EXPECT_EQ(word_effect(code[4]).defs, 0u);
  }
}

TEST(Flow, FlagLiveness) {
  auto code = decode_bytes(kProgram);
  const Flow fl = analyse(code, false);
  // jne reads ZF, which the inc before it sets; nothing is live at the
  // function's entry, or across the call and the return.
  EXPECT_EQ(fl.live_in[4], kZF);
  EXPECT_EQ(fl.live_out[3], kZF);
  EXPECT_EQ(fl.live_in[3], 0u);
  EXPECT_EQ(fl.live_out[0], 0u);
  EXPECT_EQ(fl.live_in[5], 0u);
}

TEST(Flow, RegisterWordLiveness) {
  const std::vector<uint8_t> bytes = {
      0x66, 0xe8, 0x04, 0x00, 0x00, 0x00,  // 100h calll 10Ah
      0x89, 0xc1,                          // 106h movw %ax,%cx: the caller reads AX alone
      0xeb, 0xfe,                          // 108h jmp 108h
      0x66, 0x89, 0xd8,                    // 10Ah movl %ebx,%eax
      0x89, 0xc8,                          // 10Dh movw %cx,%ax
      0x66, 0xc1, 0xe2, 0x10,              // 10Fh shll $16,%edx
      0x66, 0xc3,                          // 113h retl
  };
  auto code = decode_bytes(bytes);
  const Flow fl = analyse(code, false);
  const unsigned always = kESPWords | word_bit(EBP, 0) | word_bit(EBP, 1);  // ESP, and EBP at a return site
  const unsigned edx = word_bit(EDX, 0) | word_bit(EDX, 1), ebx = word_bit(EBX, 0) | word_bit(EBX, 1);
  // The return: what its one caller reads.
  EXPECT_EQ(fl.words_out[6], word_bit(EAX, 0) | always);
  // After the movl, EAX is dead: its low word is written again, its high
  // word no caller reads; EBX is dead too.  The shll reads EDX.
  EXPECT_EQ(fl.words_out[3], word_bit(ECX, 0) | edx | always);
  EXPECT_EQ(fl.words_in[3], ebx | word_bit(ECX, 0) | edx | always);
  // The call: what the callee reads.
  EXPECT_EQ(fl.words_in[0], fl.words_in[3]);
  // A shift reads and writes the whole register.
  EXPECT_EQ(word_effect(code[5]).uses, edx);
  EXPECT_EQ(word_effect(code[5]).defs, edx);
  // A byte write keeps the rest of its word: it kills nothing.
  EXPECT_EQ(word_effect(decode_bytes({0xb4, 0x4c})[0]).defs, 0u);
}

TEST(Flow, Failures) {
  struct Row {
    const char* text;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Row rows[] = {
      {"jo after shll $2", {0x66, 0xc1, 0xe0, 0x02, 0x70, 0x00, 0x66, 0xc3}, "leaves undefined"},
      {"jb after imull", {0x66, 0x6b, 0xc0, 0x03, 0x72, 0x00, 0x66, 0xc3}, "leaves undefined"},
      // calll 108h; retl; 108h: jb 10Ah; retl
      {"a function that reads CF first", {0x66, 0xe8, 0x02, 0x00, 0x00, 0x00, 0x66, 0xc3, 0x72, 0x00, 0x66, 0xc3},
       "not given"},
      {"a jump into an instruction", {0xeb, 0x01, 0x66, 0x40}, "is not an instruction"},
  };
  for (const Row& row : rows) {
    auto code = decode_bytes(row.bytes);
    try {
      analyse(code, false);
      ADD_FAILURE() << row.text << " passed";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << row.text << ": " << e.what();
    }
  }
}

// ---- Ranges ----

struct Analysed {
  std::vector<Insn> code;
  Flow flow;
  Ranges ranges;
};

Analysed ranges_of(const std::vector<uint8_t>& bytes) {
  Analysed a;
  a.code = decode_bytes(bytes);
  a.flow = analyse(a.code, true);
  a.ranges = find_ranges(a.code, a.flow);
  return a;
}

TEST(Ranges, ZeroExtensionAndWhatBreaksIt) {
  // movzwl %ax,%eax; movzwl %bx,%ebx; addl %ebx,%eax; nop
  auto a = ranges_of({0x66, 0x0f, 0xb7, 0xc0, 0x66, 0x0f, 0xb7, 0xdb, 0x66, 0x01, 0xd8, 0x90});
  EXPECT_EQ(a.ranges.before[2][EAX], Value::zext());  // a movzx gives 16 bits
  EXPECT_EQ(a.ranges.before[2][EBX], Value::zext());
  // The sum of two 16-bit values may reach 1FFFEh: that bound, and no
  // high word of 0.
  EXPECT_EQ(a.ranges.before[3][EAX], Value::zext(0x1FFFE));
  EXPECT_FALSE(a.ranges.high_zero(3, EAX));
  EXPECT_EQ(a.ranges.before[3][EBX], Value::zext());
  // The same as the add leaves it: its high word is not proven 0 after it,
  // though it was before (so the emitter keeps the high word's work).
  EXPECT_TRUE(a.ranges.high_zero(2, EAX));
  EXPECT_FALSE(a.ranges.high_zero_after(2, EAX));
  EXPECT_TRUE(a.ranges.high_zero_after(2, EBX));
  // movzbl %al,%eax; addl $1,%eax; nop: at most 100h, 16 bits before and after.
  auto b = ranges_of({0x66, 0x0f, 0xb6, 0xc0, 0x66, 0x83, 0xc0, 0x01, 0x90});
  EXPECT_TRUE(b.ranges.high_zero(1, EAX));
  EXPECT_TRUE(b.ranges.high_zero_after(1, EAX));
  EXPECT_EQ(b.ranges.after[1][EAX], b.ranges.before[2][EAX]);
}

TEST(Ranges, ADivideWithEdxZeroBoundsItsQuotientAndRemainder) {
  // divl %ecx with nothing known: nothing.  Then xorl %edx,%edx; movl
  // $60,%ecx; divl %ecx; xorl %edx,%edx; divl %ecx; movl $24,%ecx; xorl
  // %edx,%edx; divl %ecx; nop: seconds to minutes, hours and days, each
  // quotient bounded by the one before over the divisor, the last in 16
  // bits; each remainder below its divisor.
  auto a = ranges_of({0x66, 0xf7, 0xf1, 0x66, 0x31, 0xd2, 0x66, 0xb9, 0x3c, 0x00, 0x00, 0x00, 0x66, 0xf7, 0xf1,
                      0x66, 0x31, 0xd2, 0x66, 0xf7, 0xf1, 0x66, 0xb9, 0x18, 0x00, 0x00, 0x00, 0x66, 0x31, 0xd2,
                      0x66, 0xf7, 0xf1, 0x90});
  EXPECT_EQ(a.ranges.before[1][EAX].kind, Value::Unknown);
  EXPECT_EQ(a.ranges.before[1][EDX].kind, Value::Unknown);
  EXPECT_EQ(a.ranges.before[4][EAX], Value::zext(0xFFFFFFFFu / 60));
  EXPECT_EQ(a.ranges.before[4][EDX], Value::zext(59));
  EXPECT_EQ(a.ranges.before[6][EAX], Value::zext(0xFFFFFFFFu / 3600));
  EXPECT_FALSE(a.ranges.high_zero(6, EAX));
  EXPECT_EQ(a.ranges.before[9][EAX], Value::zext(0xFFFFFFFFu / 86400));  // 49710
  EXPECT_TRUE(a.ranges.high_zero(9, EAX));
  EXPECT_EQ(a.ranges.before[9][EDX], Value::zext(23));
}

TEST(Ranges, ASetccIntoAClearedRegisterIsAtMostOne) {
  // xorl %ebx,%ebx; cmpl %ecx,%edx; seta %bl; seta %bh; nop: at most 1
  // after the first setcc (the rest of EBX was 0), 16 bits after the
  // second, which writes the low word's high byte.
  auto a = ranges_of({0x66, 0x31, 0xdb, 0x66, 0x39, 0xca, 0x0f, 0x97, 0xc3, 0x0f, 0x97, 0xc7, 0x90});
  EXPECT_EQ(a.ranges.before[3][EBX], Value::zext(1));
  EXPECT_EQ(a.ranges.before[4][EBX], Value::zext());
}

// An int 21h whose AH the ranges know changes only the low words that
// function returns; any other, the low words of all six.
TEST(Ranges, AnInterruptChangesWhatItsFunctionReturns) {
  struct Row {
    uint8_t ah;
    bool ebx_kept, ecx_kept;
  };
  for (const Row& row : {Row{0x2A, true, false}, Row{0x2C, true, false}, Row{0x40, true, true}, Row{0x09, false, false}}) {
    SCOPED_TRACE(row.ah);
    // movzbl %bl,%ebx; movzbl %cl,%ecx; movl $(ah << 8),%eax; int $0x21; nop
    auto a = ranges_of({0x66, 0x0f, 0xb6, 0xdb, 0x66, 0x0f, 0xb6, 0xc9, 0x66, 0xb8, 0x00, row.ah, 0x00, 0x00, 0xcd, 0x21, 0x90});
    EXPECT_EQ(a.ranges.before[4][EBX], row.ebx_kept ? Value::zext(0xFF) : Value::zext());
    EXPECT_EQ(a.ranges.before[4][ECX], row.ecx_kept ? Value::zext(0xFF) : Value::zext());
    EXPECT_EQ(a.ranges.before[4][EAX], Value::zext());  // AX is always returned
  }
}

TEST(Ranges, APushedConstantPoppedAtOnce) {
  // pushl $7; popl %esi; nop: ESI is 7.
  auto a = ranges_of({0x66, 0x6a, 0x07, 0x66, 0x5e, 0x90});
  EXPECT_EQ(a.ranges.before[2][ESI], Value::constant(7));
  // je 105h; pushl $7; 105h: popl %esi; nop: the pop is also reached
  // without the push, so nothing is known.
  auto b = ranges_of({0x74, 0x03, 0x66, 0x6a, 0x07, 0x66, 0x5e, 0x90});
  EXPECT_EQ(b.ranges.before[3][ESI].kind, Value::Unknown);
}

TEST(Ranges, Bounds) {
  // movzbl %al,%eax; movzwl %bx,%ebx; andl $0x3f,%ebx; leal 0x10(%eax,%ebx,4),%ecx;
  // shrl $4,%ecx; addl %eax,%ecx; nop
  auto a = ranges_of({0x66, 0x0f, 0xb6, 0xc0, 0x66, 0x0f, 0xb7, 0xdb, 0x66, 0x83, 0xe3, 0x3f,
                      0x66, 0x67, 0x8d, 0x4c, 0x98, 0x10, 0x66, 0xc1, 0xe9, 0x04, 0x66, 0x01, 0xc1, 0x90});
  EXPECT_EQ(a.ranges.before[1][EAX], Value::zext(0xFF));  // a byte zero-extended
  EXPECT_EQ(a.ranges.before[3][EBX], Value::zext(0x3F));  // and with 3Fh
  EXPECT_EQ(a.ranges.before[4][ECX], Value::zext(0xFF + 0x3F * 4 + 0x10));
  EXPECT_EQ(a.ranges.before[5][ECX], Value::zext((0xFF + 0x3F * 4 + 0x10) >> 4));
  EXPECT_EQ(a.ranges.before[6][ECX], Value::zext(((0xFF + 0x3F * 4 + 0x10) >> 4) + 0xFF));
  auto i = a.ranges.interval(4, ECX);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->hi, 0xFF + 0x3F * 4 + 0x10);
}

TEST(Ranges, ConstantsAndAWordWrite) {
  // movl $0x12345,%ecx; andl $0xf,%ecx; movl $0x10000,%edx; mov %ax,%dx; nop
  auto a = ranges_of({0x66, 0xb9, 0x45, 0x23, 0x01, 0x00, 0x66, 0x83, 0xe1, 0x0f,
                      0x66, 0xba, 0x00, 0x00, 0x01, 0x00, 0x89, 0xc2, 0x90});
  EXPECT_EQ(a.ranges.before[1][ECX], Value::constant(0x12345));
  EXPECT_EQ(a.ranges.before[2][ECX], Value::constant(5));
  EXPECT_EQ(a.ranges.before[3][EDX], Value::constant(0x10000));
  // A 16-bit write keeps the high word, here 1: no longer 16 bits, nor known.
  EXPECT_EQ(a.ranges.before[4][EDX].kind, Value::Unknown);
}

TEST(Ranges, ALoopCounter) {
  // xorl %ecx,%ecx; 1: incl %ecx; cmp $10,%cx; jne 1b; movzwl %cx,%eax; nop
  auto a = ranges_of({0x66, 0x31, 0xc9, 0x66, 0x41, 0x83, 0xf9, 0x0a, 0x75, 0xf9, 0x66, 0x0f, 0xb7, 0xc1, 0x90});
  EXPECT_EQ(a.ranges.before[1][ECX], Value{});  // 0, then 1, 2, ...: no bound is proven
  EXPECT_EQ(a.ranges.before[4][ECX], Value{});
  EXPECT_EQ(a.ranges.before[5][EAX], Value::zext());  // until it is zero-extended again
}

// A conditional jump's edges narrow what its compare tells: a counter
// compared with a constant settles below it (the merge widens to the
// compared constant, not past it).
TEST(Ranges, ACounterBoundedByItsCompare) {
  // xorl %eax,%eax; 1: incl %eax; cmpl $5,%eax; je 2f; movb (%esi,%eax,1),%dl; jmp 1b; 2: nop
  auto a = ranges_of({0x66, 0x31, 0xc0, 0x66, 0x40, 0x66, 0x83, 0xf8, 0x05, 0x74, 0x06, 0x67, 0x8a, 0x14, 0x06, 0xeb,
                      0xf2, 0x90});
  EXPECT_EQ(a.ranges.before[1][EAX], Value::zext(4));  // the loop's head: 0 to 4
  EXPECT_EQ(a.ranges.before[4][EAX], Value::zext(4));  // 1 to 4, not 5
  EXPECT_EQ(a.ranges.before[6][EAX], Value::constant(5));  // out of the loop, equal
  // movl $3,%ebx; 1: nop; subl $1,%ebx; jae 1b; nop: no borrow leaves EBX at
  // most 2; the borrow nothing.
  auto b = ranges_of({0x66, 0xbb, 0x03, 0x00, 0x00, 0x00, 0x90, 0x66, 0x83, 0xeb, 0x01, 0x73, 0xf9, 0x90});
  EXPECT_EQ(b.ranges.before[1][EBX], Value::zext(3));
  EXPECT_EQ(b.ranges.before[4][EBX].kind, Value::Unknown);
  // cmpl $100,%ecx; jae 1f; nop; 1: cmpl $0x20000,%edx; ja 2f; nop; 2: nop:
  // below 100 from nothing known; a bound past FFFFh gives nothing.
  auto c = ranges_of({0x66, 0x83, 0xf9, 0x64, 0x73, 0x01, 0x90, 0x66, 0x81, 0xfa, 0x00, 0x00, 0x02, 0x00, 0x77, 0x01,
                      0x90, 0x90});
  EXPECT_EQ(c.ranges.before[2][ECX], Value::zext(99));
  EXPECT_EQ(c.ranges.before[3][ECX].kind, Value::Unknown);  // the merge with the jump's edge
  EXPECT_EQ(c.ranges.before[5][EDX].kind, Value::Unknown);
  // movzbl %al,%eax; cmpl $5,%eax; je 1f; nop; 1: nop: not 5 bounds nothing
  // that may be past 5.
  auto d = ranges_of({0x66, 0x0f, 0xb6, 0xc0, 0x66, 0x83, 0xf8, 0x05, 0x74, 0x01, 0x90, 0x90});
  EXPECT_EQ(d.ranges.before[3][EAX], Value::zext(0xFF));
}

// The start sets ESP and calls a function with a frame: offsets from its
// entry ESP, which the call makes an interval; EBP checked after the call.
TEST(Ranges, StackOffsetsAndTheirIntervals) {
  const std::vector<uint8_t> bytes = {
      0x66, 0xbc, 0x00, 0xca, 0x00, 0x00,  // 100h movl $0xca00,%esp
      0x66, 0x89, 0xe5,                    // 106h movl %esp,%ebp
      0x66, 0xe8, 0x04, 0x00, 0x00, 0x00,  // 109h calll 113h
      0xb4, 0x4c, 0xcd, 0x21,              // 10Fh mov $4Ch,%ah; int $21h
      0x66, 0x55,                          // 113h pushl %ebp
      0x66, 0x89, 0xe5,                    // 115h movl %esp,%ebp
      0x66, 0x83, 0xec, 0x14,              // 118h subl $0x14,%esp
      0x66, 0x67, 0x8b, 0x45, 0xf0,        // 11Ch movl -0x10(%ebp),%eax
      0x66, 0x83, 0xc4, 0x14,              // 121h addl $0x14,%esp
      0x66, 0x5d,                          // 125h popl %ebp
      0x66, 0xc3,                          // 127h retl
  };
  auto a = ranges_of(bytes);
  const Ranges& rg = a.ranges;
  EXPECT_EQ(rg.before[1][ESP], Value::constant(0xca00));
  EXPECT_EQ(rg.before[5][ESP], Value::stack(0));
  EXPECT_EQ(rg.before[7][ESP], Value::stack(0xFFFFFFFCu));
  EXPECT_EQ(rg.before[7][EBP], Value::stack(0xFFFFFFFCu));
  EXPECT_EQ(rg.before[8][ESP], Value::stack(0xFFFFFFE8u));
  EXPECT_EQ(rg.before[10][ESP], Value::stack(0xFFFFFFFCu));
  // The only call leaves 0xca00 - 4 at the entry, so -0x10(%ebp) is at
  // 0xc9ec, inside the segment.
  ASSERT_EQ(rg.entry_esp.count(5), 1u);
  EXPECT_EQ(rg.entry_esp.at(5).lo, 0xc9fc);
  EXPECT_EQ(rg.entry_esp.at(5).hi, 0xc9fc);
  auto ebp = rg.interval(8, EBP);
  ASSERT_TRUE(ebp);
  EXPECT_EQ(ebp->lo, 0xc9f8);
  EXPECT_TRUE(rg.high_zero(8, EBP));
  // The function returns with ESP as it found it, and writes EBP: after the
  // call ESP and EBP are as before, and EBP is checked there.
  EXPECT_TRUE(rg.balanced.count(5));
  EXPECT_EQ(rg.before[3][ESP], Value::constant(0xca00));
  EXPECT_EQ(rg.before[3][EBP], Value::constant(0xca00));
  ASSERT_EQ(rg.ebp_guard.count(3), 1u);
  EXPECT_EQ(rg.ebp_guard.at(3), 0u);
}

// The start's stack as the start-up leaves it, where the build gives it:
// ESP is that there (so a move of it into ESP changes nothing); else
// nothing is known of it.
TEST(Ranges, TheStartsStackWhereTheStartUpLeavesIt) {
  // pushl %eax; movl $0x1a00,%esp; nop
  auto code = decode_bytes({0x66, 0x50, 0x66, 0xbc, 0x00, 0x1a, 0x00, 0x00, 0x90});
  const Flow fl = analyse(code, false);
  const Ranges given = find_ranges(code, fl, 0x1a04u);
  const auto at_push = given.interval(0, ESP), at_move = given.interval(1, ESP);
  ASSERT_TRUE(at_push && at_move);
  EXPECT_EQ(at_push->lo, 0x1a04);
  EXPECT_EQ(at_push->hi, 0x1a04);
  EXPECT_EQ(at_move->lo, 0x1a00);
  EXPECT_EQ(at_move->hi, 0x1a00);
  EXPECT_FALSE(find_ranges(code, fl).interval(0, ESP));
}

TEST(Ranges, AnUnbalancedFunctionLosesESP) {
  const std::vector<uint8_t> bytes = {
      0x66, 0xbc, 0x00, 0xca, 0x00, 0x00,  // 100h movl $0xca00,%esp
      0x66, 0xe8, 0x04, 0x00, 0x00, 0x00,  // 106h calll 110h
      0xb4, 0x4c, 0xcd, 0x21,              // 10Ch mov $4Ch,%ah; int $21h
      0x66, 0x55,                          // 110h pushl %ebp (never popped)
      0x66, 0xc3,                          // 112h retl
  };
  auto a = ranges_of(bytes);
  EXPECT_FALSE(a.ranges.balanced.count(4));
  EXPECT_EQ(a.ranges.before[2][ESP].kind, Value::Unknown);
  EXPECT_TRUE(a.ranges.ebp_guard.empty());
}

TEST(Ranges, AStackThatMayWrapHasNoInterval) {
  const std::vector<uint8_t> bytes = {
      0x66, 0xbc, 0x06, 0x00, 0x00, 0x00,  // 100h movl $6,%esp
      0x66, 0xe8, 0x04, 0x00, 0x00, 0x00,  // 106h calll 110h (its entry ESP 2)
      0xb4, 0x4c, 0xcd, 0x21,              // 10Ch mov $4Ch,%ah; int $21h
      0x66, 0x55,                          // 110h pushl %ebp: SP wraps to FFFEh
      0x66, 0x5d,                          // 112h popl %ebp
      0x66, 0xc3,                          // 114h retl
  };
  auto a = ranges_of(bytes);
  // The offsets would put the push below 0: the function gets no interval,
  // and is not trusted to return with ESP as it was.
  EXPECT_FALSE(a.ranges.entry_esp.count(4));
  EXPECT_FALSE(a.ranges.balanced.count(4));
  EXPECT_FALSE(a.ranges.interval(5, ESP));
  EXPECT_EQ(a.ranges.before[2][ESP].kind, Value::Unknown);
}


// ---- Fast copies of loops ----

struct LoopRow {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<FastLoop> loops;  // head, tail, registers
};

constexpr unsigned bit(Reg r) { return 1u << num(r); }
const LoopRow kLoopRows[] = {
    // nop; 1: cmpl %esi,%ecx; je 2f; movb (%esi),%dl; movb %dl,(%eax); incl %esi; incl %eax; jmp 1b; 2: nop
    {"a copy: its pointers and its end, not the byte's register",
     {0x90, 0x66, 0x39, 0xf1, 0x74, 0x0c, 0x67, 0x8a, 0x16, 0x67, 0x88, 0x10, 0x66, 0x46, 0x66, 0x40, 0xeb, 0xef, 0x90},
     {{1, 7, bit(ESI) | bit(ECX) | bit(EAX)}}},
    // nop; 1: movb (%esi),%al; movb %al,(%edi); subl $1,%esi; incl %edi; decl %ecx; jne 1b; xorl %eax,%eax
    {"a count down whose flags the jump reads is not taken; the steps are",
     {0x90, 0x67, 0x8a, 0x06, 0x67, 0x88, 0x07, 0x66, 0x83, 0xee, 0x01, 0x66, 0x47, 0x66, 0x49, 0x75, 0xf0, 0x66, 0x31,
      0xc0},
     {{1, 6, bit(ESI) | bit(EDI)}}},
    // cmpl %eax,%ebx; je 3f; 1: movb (%esi),%al; incl %esi; 3: movb %al,(%edi); incl %edi; jmp 1b
    {"none for a loop entered in its middle",
     {0x66, 0x39, 0xc3, 0x74, 0x05, 0x67, 0x8a, 0x06, 0x66, 0x46, 0x67, 0x88, 0x07, 0x66, 0x47, 0xeb, 0xf4},
     {}},
    // nop; 1: movb (%esi),%al; calll 4f; incl %esi; jmp 1b; 4: retl
    {"none for a loop with a call",
     {0x90, 0x67, 0x8a, 0x06, 0x66, 0xe8, 0x04, 0x00, 0x00, 0x00, 0x66, 0x46, 0xeb, 0xf3, 0x66, 0xc3}, {}},
    // nop; 1: movb (%esi),%al; movl %eax,%esi; movb %al,(%edi); incl %edi; jmp 1b; nop
    {"a register written whole other than by a step is not taken; one whose low byte alone is written is",
     {0x90, 0x67, 0x8a, 0x06, 0x66, 0x89, 0xc6, 0x67, 0x88, 0x07, 0x66, 0x47, 0xeb, 0xf3, 0x90},
     {{1, 5, bit(EDI) | bit(EAX)}}},
    // 1: movb (%esi),%al; incl %esi; jmp 1b
    {"none for a loop at the start, with no instruction before it to check its entry",
     {0x67, 0x8a, 0x06, 0x66, 0x46, 0xeb, 0xf9}, {}},
};

std::ostream& operator<<(std::ostream& os, const LoopRow& r) { return os << r.name; }
class FastLoops : public ::testing::TestWithParam<LoopRow> {};

TEST_P(FastLoops, TakeTheLoopsAndRegistersTheyMay) {
  const LoopRow& row = GetParam();
  const Analysed a = ranges_of(row.bytes);
  const std::vector<FastLoop> got = find_fast_loops(a.code, a.flow, a.ranges);
  ASSERT_EQ(got.size(), row.loops.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].head, row.loops[i].head);
    EXPECT_EQ(got[i].tail, row.loops[i].tail);
    EXPECT_EQ(got[i].regs, row.loops[i].regs);
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, FastLoops, ::testing::ValuesIn(kLoopRows));

TEST(FastLoops, TheCopysRangesBoundItsRegisters) {
  const Analysed a = ranges_of(kLoopRows[0].bytes);
  const FastLoop loop = find_fast_loops(a.code, a.flow, a.ranges).at(0);
  const Ranges fast = fast_ranges(a.ranges, loop);
  for (size_t k = loop.head; k <= loop.tail; ++k) {
    EXPECT_FALSE(a.ranges.high_zero(k, ESI));
    EXPECT_TRUE(fast.high_zero(k, ESI) && fast.high_zero_after(k, ESI) && fast.high_zero(k, EAX));
    EXPECT_FALSE(fast.high_zero(k, EDX));  // not one of the copy's
  }
  EXPECT_FALSE(fast.high_zero(loop.tail + 1, ESI));  // nor past the loop
}

// ---- The peephole pass ----

// The state's slots as the rows use them: t_regs at C1E0h, as linked.
constexpr uint32_t kRegsAt = 0xC1E0;
Loc slot86(Reg r, int k) { return mem86(Pre86::None, static_cast<int32_t>(kRegsAt) + 4 * num(r) + 2 * k); }
Op86 mov86(const Loc& src, const Loc& dst, int size = 2) {
  Op86 o;
  o.op = Op::Mov;
  o.size = static_cast<uint8_t>(size);
  o.src = src;
  o.dst = dst;
  return o;
}
Op86 op86(Op op, const Loc& src, const Loc& dst) {
  Op86 o = mov86(src, dst);
  o.op = op;
  return o;
}
// A jump or call to `target`; a call of run-time routine r at `routine`;
// a call of a function of the code, at 200h; a return; an interrupt.
Op86 jump86(Op op, const Label& target, Cond cc = Cond::NE) {
  Op86 o;
  o.op = op;
  o.cc = cc;
  o.dst = to86(target);
  return o;
}
Op86 call86(uint32_t routine, Routine r = Routine::Flags32) {
  return jump86(Op::Call, Label::of(Label::Routine, routine, static_cast<uint32_t>(r)));
}
Op86 call_code86() { return jump86(Op::Call, Label::of(Label::Insn, 0x200)); }
Op86 ret86() {
  Op86 o;
  o.op = Op::Ret;
  o.leaves = true;
  return o;
}
// An interrupt: the end of the run, which reads `words` (every one unless
// told).
Op86 int86(uint32_t n, unsigned words = kAllWords) {
  Op86 o;
  o.op = Op::Int;
  o.dst = imm86(n);
  o.words = words;
  return o;
}
// A label: one a jump reaches, or a lockstep point that control only
// falls into, with the register words live there; a jump (jne) to one.
Op86 label86(bool joins, unsigned words = 0, uint32_t addr = 0x123) {
  Op86 o;
  o.op = Op::Label;
  o.dst = to86(Label::of(Label::Insn, addr));
  o.joins = joins;
  o.point = !joins;
  o.words = words;
  return o;
}
Op86 jne86(uint32_t addr) { return jump86(Op::Jcc, Label::of(Label::Insn, addr)); }

struct PeepholeRow {
  const char* name;
  std::vector<Op86> in;
  std::vector<std::string> out;  // the text of what is left
};

const Loc kAX = reg86(R86::AX), kDX = reg86(R86::DX), kBX = reg86(R86::BX), kAL = reg86(R86::AL);
const PeepholeRow kPeepholeRows[] = {
    {"a load of the word just stored is dropped",
     {mov86(kAX, slot86(EAX, 0)), mov86(slot86(EAX, 0), kAX)}, {"    movw %ax, 0xc1e0"}},
    {"a load into another register becomes a move",
     {mov86(kAX, slot86(EAX, 0)), mov86(slot86(EAX, 0), kDX)}, {"    movw %ax, 0xc1e0", "    movw %ax, %dx"}},
    {"a store of what the slot holds is dropped",
     {mov86(slot86(EBX, 1), kAX), mov86(kAX, slot86(EBX, 1))}, {"    movw 0xc1ee, %ax"}},
    {"across a point that falls through, with the word live",
     {mov86(kAX, slot86(EAX, 0)), label86(false, word_bit(EAX, 0)), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "t_0123:"}},
    {"not across a point where the word is dead (its slot may be given anything)",
     {mov86(kAX, slot86(EAX, 0)), label86(false, word_bit(EAX, 1)), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "t_0123:", "    movw 0xc1e0, %ax"}},
    // (The first label is where the run-time enters: t_0100 here.)
    {"not across a label that a jump reaches with the register holding another value",
     {label86(true, 0, 0x100), jne86(0x123), mov86(kAX, slot86(EAX, 0)), label86(true),
      mov86(slot86(EAX, 0), kAX)},
     {"t_0100:", "    jne t_0123", "    movw %ax, 0xc1e0", "t_0123:", "    movw 0xc1e0, %ax"}},
    {"across a label that every jump reaches with the register holding the word",
     {label86(true, 0, 0x100), mov86(kAX, slot86(EAX, 0)), jne86(0x123), label86(true),
      mov86(slot86(EAX, 0), kAX)},
     {"t_0100:", "    movw %ax, 0xc1e0", "    jne t_0123", "t_0123:"}},
    {"not at the label where the run-time enters",
     {mov86(kAX, slot86(EAX, 0)), label86(true, 0, 0x100), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "t_0100:", "    movw 0xc1e0, %ax"}},
    {"not when the register changed in between",
     {mov86(kAX, slot86(EAX, 0)), op86(Op::Add, imm86(1), kAX), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "    addw $0x1, %ax", "    movw 0xc1e0, %ax"}},
    {"not when the slot changed in between",
     {mov86(kAX, slot86(EAX, 0)), op86(Op::Add, imm86(1), slot86(EAX, 0)), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "    addw $0x1, 0xc1e0", "    movw 0xc1e0, %ax"}},
    {"not when a byte of the slot changed",
     {mov86(kAX, slot86(EAX, 0)), mov86(reg86(R86::CL), mem86(Pre86::None, kRegsAt + 1), 1), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "    movb %cl, 0xc1e1", "    movw 0xc1e0, %ax"}},
    {"across a store through a base (the 386's, which never reaches the state) and a push",
     {mov86(kAX, slot86(EAX, 0)), mov86(kDX, mem86(Pre86::None, 4, Base86::BX)), op86(Op::Push, {}, kDX),
      mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "    movw %dx, 4(%bx)", "    pushw %dx"}},
    {"a byte load of what a register's low byte holds is dropped; so is its store",
     {mov86(kAL, slot86(EDX, 0), 1), mov86(slot86(EDX, 0), kAL, 1), mov86(kAL, slot86(EDX, 0), 1)},
     {"    movb %al, 0xc1e8"}},
    {"a store of the slot's high byte keeps the low one; a write of AH ends AL's",
     {mov86(kAL, slot86(EDX, 0), 1), mov86(reg86(R86::CL), mem86(Pre86::None, kRegsAt + 9), 1),
      mov86(slot86(EDX, 0), kAL, 1), mov86(imm86(1), reg86(R86::AH), 1), mov86(slot86(EDX, 0), kAL, 1)},
     {"    movb %al, 0xc1e8", "    movb %cl, 0xc1e9", "    movb $0x1, %ah", "    movb 0xc1e8, %al"}},
    {"a compare, an add and a push read the register that holds the slot",
     {mov86(slot86(EAX, 0), kBX), op86(Op::Cmp, imm86(0), slot86(EAX, 0)), op86(Op::Add, slot86(EAX, 0), kDX),
      op86(Op::Push, {}, slot86(EAX, 0))},
     {"    movw 0xc1e0, %bx", "    cmpw $0x0, %bx", "    addw %bx, %dx", "    pushw %bx"}},
    {"not after a call, which may change the state",
     {mov86(kAX, slot86(EAX, 0)), call_code86(), mov86(slot86(EAX, 0), kAX)},
     {"    movw %ax, 0xc1e0", "    call t_0200", "    movw 0xc1e0, %ax"}},
    {"after a routine's call, but for the registers and slots its row changes (t_push_ebx: BX)",
     {mov86(kAX, slot86(EAX, 0)), mov86(kBX, slot86(ECX, 0)), call86(0xff0, Routine::PushEbx),
      mov86(slot86(EAX, 0), kAX), mov86(slot86(ECX, 0), kBX)},
     {"    movw %ax, 0xc1e0", "    movw %bx, 0xc1e4", "    call 0xff0", "    movw 0xc1e4, %bx"}},
    {"a constant a register holds is stored from it",
     {op86(Op::Xor, kBX, kBX), mov86(imm86(0), slot86(EAX, 1))}, {"    xorw %bx, %bx", "    movw %bx, 0xc1e2"}},
};

std::ostream& operator<<(std::ostream& os, const PeepholeRow& r) { return os << r.name; }

class Peephole : public ::testing::TestWithParam<PeepholeRow> {};

TEST_P(Peephole, KeepsOnlyWhatNoRegisterHolds) {
  std::vector<Op86> code = GetParam().in;
  peephole(code, kRegsAt);
  std::vector<std::string> left;
  for (const auto& o : code)
    if (!o.dead) left.push_back(text(o));
  EXPECT_EQ(left, GetParam().out);
}

// size86 against what GNU as makes of the same lines (.code16).
TEST(Ops, SizesAsTheAssemblerMakesThem) {
  const Loc slot = slot86(EAX, 0), cl = reg86(R86::CL), ah = reg86(R86::AH);
  Op86 rep = op86(Op::Stosb, Loc(), Loc());
  rep.size = 0;
  rep.rep = Rep86::Rep;
  const struct {
    Op86 op;
    int bytes;
  } rows[] = {
      {mov86(kAX, slot), 3},                                          // movw %ax,0xc1e0 (A3h)
      {mov86(slot86(EAX, 1), kDX), 4},                                // movw 0xc1e2,%dx
      {mov86(imm86(0x1234), slot), 6},                                // movw $0x1234,0xc1e0
      {mov86(imm86(0), ah, 1), 2},                                    // movb $0,%ah
      {mov86(mem86(Pre86::SS, -4, Base86::BP), kAX), 3},              // movw %ss:-4(%bp),%ax (no prefix)
      {op86(Op::Add, imm86(1), slot), 5},                             // addw $1,0xc1e0 (83h)
      {op86(Op::Add, imm86(0x1234), kAX), 3},                         // addw $0x1234,%ax (05h)
      {op86(Op::Cmp, imm86(0), mem86(Pre86::ES, 0xC1E2)), 6},         // cmpw $0,%es:0xc1e2
      {mov86(mem86(Pre86::None, 0, Base86::BX), reg86(R86::AL), 1), 2},  // movb (%bx),%al
      {mov86(mem86(Pre86::None, 0, Base86::BP), kAX), 3},             // movw (%bp),%ax
      {op86(Op::Lea, mem86(Pre86::None, 2, Base86::BX), reg86(R86::CX)), 3},
      {op86(Op::Shl, cl, slot), 4},                                   // shlw %cl,0xc1e0
      {rep, 2},                                                       // rep stosb
  };
  for (const auto& row : rows) EXPECT_EQ(size86(row.op), row.bytes) << text(row.op);
}

// The check that no flag is read where the operation before leaves it
// undefined, on sequences that read each kind of flag after each kind of
// writer: the read it names, or "" for none.
TEST(Ops, FlagsReadWhereAnOperationLeavesThemUndefined) {
  const Loc cl = reg86(R86::CL), kCX = reg86(R86::CX);
  auto jcc = [](Cond c) {
    Op86 o = op86(Op::Jcc, Loc(), to86(Label::of(Label::Insn, 0x200)));
    o.size = 0;
    o.cc = c;
    return o;
  };
  auto call = [](Routine r) {
    Op86 o = op86(Op::Call, Loc(), to86(Label::of(Label::Routine, 0x1000, static_cast<uint32_t>(r))));
    o.size = 0;
    return o;
  };
  Op86 label = op86(Op::Label, Loc(), to86(Label::of(Label::Insn, 0x204)));
  label.size = 0;
  const struct {
    const char* name;
    std::vector<Op86> code;
    bool flagged;
  } rows[] = {
      {"ZF after mul", {op86(Op::Mul, Loc(), kCX), jcc(Cond::E)}, true},
      {"CF after mul", {op86(Op::Mul, Loc(), kCX), jcc(Cond::B)}, false},
      {"SF after div", {op86(Op::Div, Loc(), kCX), jcc(Cond::S)}, true},
      {"OF after a shift by CL", {op86(Op::Shl, cl, kAX), jcc(Cond::O)}, true},
      {"SF xor OF after a shift by CL", {op86(Op::Shl, cl, kAX), jcc(Cond::L)}, true},
      {"CF after a shift by CL", {op86(Op::Shl, cl, kAX), jcc(Cond::B)}, false},
      {"CF into rcl after a shift by CL", {op86(Op::Shr, cl, kAX), op86(Op::Rcl, cl, kDX), jcc(Cond::B)}, false},
      {"OF after rcl by CL", {op86(Op::Rcl, cl, kDX), jcc(Cond::O)}, true},
      {"ZF after t_mul32", {call(Routine::Mul32), jcc(Cond::NE)}, true},
      {"ZF after t_flags32", {call(Routine::Flags32), jcc(Cond::NE)}, false},
      {"ZF after t_ebp", {call(Routine::Ebp), jcc(Cond::NE)}, false},
      {"CF after t_ebp", {call(Routine::Ebp), jcc(Cond::B)}, true},
      {"CF kept by t_push_ebx", {op86(Op::Add, kDX, kAX), call(Routine::PushEbx), jcc(Cond::B)}, false},
      {"CF into adc after mul, set again by add", {op86(Op::Mul, Loc(), kCX), op86(Op::Add, kDX, kAX),
                                                   op86(Op::Adc, imm86(0), kDX)}, false},
      {"ZF kept by inc after mul", {op86(Op::Mul, Loc(), kCX), op86(Op::Inc, Loc(), kAX), jcc(Cond::B)}, false},
      {"CF kept by inc after div", {op86(Op::Div, Loc(), kCX), op86(Op::Inc, Loc(), kAX), jcc(Cond::B)}, true},
      {"ZF after mul past a label", {op86(Op::Mul, Loc(), kCX), label, jcc(Cond::E)}, false},
  };
  for (const auto& row : rows) {
    const std::string read = undefined_flag_read(row.code);
    EXPECT_EQ(!read.empty(), row.flagged) << row.name << ": " << read;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Peephole, ::testing::ValuesIn(kPeepholeRows),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// A move of 0 made an xor where no flag it would change is read before all
// five are written; kept where one may be.
TEST(Peephole, AMoveOfZeroIsAnXorWhereNoFlagIsRead) {
  const Op86 zero_ax = mov86(imm86(0), kAX);
  const Loc cx = reg86(R86::CX), cl = reg86(R86::CL), si = reg86(R86::SI);
  const struct {
    const char* what;
    std::vector<Op86> in;
    std::string first;  // the first operation after
  } rows[] = {
      {"an add writes all five", {zero_ax, op86(Op::Add, cx, kDX), ret86()}, "    xorw %ax, %ax"},
      {"SI too, before a sub", {mov86(imm86(0), si), op86(Op::Sub, imm86(1), kBX), ret86()}, "    xorw %si, %si"},
      {"an adc reads CF", {zero_ax, op86(Op::Adc, cx, kDX), ret86()}, "    movw $0x0, %ax"},
      {"an inc keeps CF, which a jump may read",
       {zero_ax, op86(Op::Inc, {}, cx), jne86(0x123), label86(true), ret86()}, "    movw $0x0, %ax"},
      {"a label may be a point that reads the flags", {zero_ax, label86(false), op86(Op::Add, cx, kDX), ret86()},
       "    movw $0x0, %ax"},
      {"a shift by CL may write no flag", {zero_ax, op86(Op::Shl, cl, kDX), op86(Op::Add, cx, kDX), ret86()},
       "    movw $0x0, %ax"},
      {"a pushf reads them all", {zero_ax, [] { Op86 o; o.op = Op::Pushf; return o; }(), op86(Op::Add, cx, kDX), ret86()},
       "    movw $0x0, %ax"},
  };
  for (const auto& row : rows) {
    std::vector<Op86> code = row.in;
    zero_by_xor(code);
    EXPECT_EQ(text(code[0]), row.first) << row.what;
  }
}

// ---- The allocation and its checker ----

// A store that the allocation took out.
Op86 unstored86(const Loc& src, const Loc& dst) {
  Op86 o = mov86(src, dst);
  o.dead = o.unstored = true;
  return o;
}

const Loc kCX = reg86(R86::CX);
const unsigned kEAX0 = word_bit(EAX, 0), kEBX1 = word_bit(EBX, 1);

struct AllocationRow {
  const char* name;
  std::vector<Op86> in;
  std::vector<std::string> out;  // the text of what is left
  unsigned held = 0;             // what the point at t_0123 names, if there is one
};

const AllocationRow kAllocationRows[] = {
    {"a store written again before any read goes",
     {mov86(kAX, slot86(EAX, 0)), op86(Op::Add, kAX, kDX), mov86(kDX, slot86(EAX, 0)), ret86()},
     {"    addw %ax, %dx", "    movw %dx, 0xc1e0", "    ret"}},
    {"a constant's store goes too",
     {mov86(imm86(7), slot86(EBX, 1)), mov86(kAX, slot86(EBX, 1)), ret86()}, {"    movw %ax, 0xc1ee", "    ret"}},
    {"a store whose slot is read stays",
     {mov86(kAX, slot86(EAX, 0)), op86(Op::Add, slot86(EAX, 0), kDX), mov86(kDX, slot86(EAX, 0)), ret86()},
     {"    movw %ax, 0xc1e0", "    addw 0xc1e0, %dx", "    movw %dx, 0xc1e0", "    ret"}},
    {"a store that a byte of the slot is read from stays, and a byte's write does not end it",
     {mov86(kAX, slot86(EAX, 0)), mov86(kAL, mem86(Pre86::None, kRegsAt + 1), 1), mov86(slot86(EAX, 0), reg86(R86::CL), 1),
      mov86(kDX, slot86(EAX, 0)), ret86()},
     {"    movw %ax, 0xc1e0", "    movb %al, 0xc1e1", "    movb 0xc1e0, %cl", "    movw %dx, 0xc1e0", "    ret"}},
    {"a point where the word is live finds it in its register, and its store goes",
     {mov86(kAX, slot86(EAX, 0)), label86(false, kEAX0), mov86(kDX, slot86(EAX, 0)), ret86()},
     {"t_0123:", "    movw %dx, 0xc1e0", "    ret"}, 0x0001},
    {"not where the register changed before the point",
     {mov86(kAX, slot86(EAX, 0)), op86(Op::Add, imm86(1), kAX), label86(false, kEAX0), mov86(kDX, slot86(EAX, 0)), ret86()},
     {"    movw %ax, 0xc1e0", "    addw $0x1, %ax", "t_0123:", "    movw %dx, 0xc1e0", "    ret"}},
    {"a point finds each word in a register of its own: the second word its slot",
     {mov86(kAX, slot86(EAX, 0)), mov86(kAX, slot86(EBX, 1)), label86(false, kEAX0 | kEBX1),
      mov86(kDX, slot86(EAX, 0)), mov86(kDX, slot86(EBX, 1)), ret86()},
     {"    movw %ax, 0xc1ee", "t_0123:", "    movw %dx, 0xc1e0", "    movw %dx, 0xc1ee", "    ret"}, 0x0001},
    {"a call of a function of the code reads the words live at its entry; a return those live at its instruction",
     {label86(true, 0xFFFF, 0x100), mov86(kAX, slot86(EAX, 0)), mov86(kAX, slot86(EBX, 1)),
      call_code86(), label86(false, kEAX0, 0x105), mov86(kDX, slot86(ECX, 0)), ret86(),
      label86(true, kEAX0, 0x200), ret86()},
     {"t_0100:", "    movw %ax, 0xc1e0", "    call t_0200", "t_0105:", "    ret", "t_0200:", "    ret"}},
    {"a call elsewhere, a return and an interrupt read every slot",
     {mov86(kAX, slot86(EAX, 0)), call_code86(), mov86(kAX, slot86(EBX, 1)),
      int86(0x21), mov86(kCX, slot86(EBX, 0)), ret86()},
     {"    movw %ax, 0xc1e0", "    call t_0200", "    movw %ax, 0xc1ee", "    int $0x21", "    movw %cx, 0xc1ec",
      "    ret"}},
    {"the end of the run reads what it carries: here AL's word alone",
     {mov86(kAX, slot86(EAX, 0)), mov86(kAX, slot86(EBX, 1)), int86(0x21, word_bit(EAX, 0)), ret86()},
     {"    movw %ax, 0xc1e0", "    int $0x21", "    ret"}},
    {"a routine reads the slots its row names, and writes those it writes",
     {mov86(kAX, slot86(EBX, 0)), call86(0xff0, Routine::PushEbx), mov86(kAX, slot86(ECX, 0)),
      call86(0xff0, Routine::Int21Clock), ret86()},
     {"    movw %ax, 0xc1ec", "    call 0xff0", "    call 0xff0", "    ret"}},
    {"a stop path reads nothing; a jump what is read at its label",
     {label86(true, 0, 0x100), mov86(kAX, slot86(EAX, 0)), mov86(kAX, slot86(EBX, 1)),
      jump86(Op::Jcc, Label::of(Label::Stop, 0x100)), jne86(0x123), mov86(kDX, slot86(EAX, 0)),
      mov86(kDX, slot86(EBX, 1)), label86(true, 0xFFFF), op86(Op::Add, slot86(EBX, 1), kDX), mov86(kDX, slot86(EAX, 0)),
      mov86(kDX, slot86(EBX, 1)), ret86()},
     {"t_0100:", "    movw %ax, 0xc1ee", "    jne .Lstop256f", "    jne t_0123", "    movw %dx, 0xc1ee", "t_0123:", "    addw 0xc1ee, %dx", "    movw %dx, 0xc1e0", "    movw %dx, 0xc1ee",
      "    ret"}},
};

std::ostream& operator<<(std::ostream& os, const AllocationRow& r) { return os << r.name; }

class Allocation : public ::testing::TestWithParam<AllocationRow> {};

TEST_P(Allocation, TakesOutTheStoresNoPathReads) {
  std::vector<Op86> code = GetParam().in;
  HeldAt held;
  allocate(code, kRegsAt, held);
  std::vector<std::string> left;
  for (const auto& o : code)
    if (!o.dead) left.push_back(text(o));
  EXPECT_EQ(left, GetParam().out);
  const auto at = held.find(Label::of(Label::Insn, 0x123));
  EXPECT_EQ(at == held.end() ? 0 : at->second, GetParam().held);
  EXPECT_EQ(misread_word(code, kRegsAt, held), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, Allocation, ::testing::ValuesIn(kAllocationRows),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// The promotion, as the code's end runs it (the allocation before it and
// after it), and what is left.
std::vector<std::string> promoted(std::vector<Op86> code) {
  HeldAt held;
  std::vector<unsigned> read_after;
  std::vector<size_t> moved;
  allocate(code, kRegsAt, held, &read_after);
  promote(code, kRegsAt, read_after, held, moved);
  allocate(code, kRegsAt, held);
  EXPECT_EQ(misread_word(code, kRegsAt, held), "");
  std::vector<std::string> left;
  for (const auto& o : code)
    if (!o.dead) left.push_back(text(o));
  return left;
}

TEST(Allocation, APromotedRunKeepsItsWordInAFreeRegister) {
  const Op86 set = mov86(imm86(5), slot86(EAX, 0)), inc = op86(Op::Inc, {}, slot86(EAX, 0));
  const Op86 push = op86(Op::Push, {}, slot86(EAX, 0)), cmp = op86(Op::Cmp, imm86(9), slot86(EAX, 0));
  const struct {
    const char* what;
    std::vector<Op86> in;
    std::vector<std::string> out;
  } rows[] = {
      {"each access a byte shorter or two, less the store after the run",
       {set, inc, inc, push, ret86()},
       {"    movw $0x5, %ax", "    incw %ax", "    incw %ax", "    pushw %ax", "    movw %ax, 0xc1e0", "    ret"}},
      {"not into a register whose value is read after the run",
       {mov86(imm86(7), kAX), set, inc, inc, push, mov86(kAX, slot86(EBX, 1)), ret86()},
       {"    movw $0x7, %ax", "    movw $0x5, %cx", "    incw %cx", "    incw %cx", "    pushw %cx",
        "    movw %cx, 0xc1e0", "    movw %ax, 0xc1ee", "    ret"}},
      {"not where no register is free",
       {set, inc, op86(Op::Add, kAX, kBX), inc, op86(Op::Add, kCX, kDX), push, ret86()},
       {"    movw $0x5, 0xc1e0", "    incw 0xc1e0", "    addw %ax, %bx", "    incw 0xc1e0", "    addw %cx, %dx",
        "    pushw 0xc1e0", "    ret"}},
      {"through a loop whose label only the run's jump reaches",
       {label86(true, 0xFFFF, 0x100), set, label86(true, 0xFFFF), inc, inc, cmp, jne86(0x123), push, ret86()},
       {"t_0100:", "    movw $0x5, %ax", "t_0123:", "    incw %ax", "    incw %ax", "    cmpw $0x9, %ax", "    jne t_0123",
        "    pushw %ax", "    movw %ax, 0xc1e0", "    ret"}},
      {"not through a label that a jump from before the run reaches",
       {label86(true, 0xFFFF, 0x100), jne86(0x123), set, label86(true, 0xFFFF), inc, inc, inc, push, ret86()},
       {"t_0100:", "    jne t_0123", "    movw $0x5, 0xc1e0", "t_0123:", "    movw 0xc1e0, %ax", "    incw %ax", "    incw %ax",
        "    incw %ax", "    pushw %ax", "    movw %ax, 0xc1e0", "    ret"}},
  };
  for (const auto& row : rows) EXPECT_EQ(promoted(row.in), row.out) << row.what;
}

TEST(Allocation, MovesThroughARegisterNothingReadsAfterAreMadeOne) {
  const auto left = [](std::vector<Op86> code, const HeldAt& held = {}) {
    coalesce(code, held);
    std::vector<std::string> out;
    for (const auto& o : code)
      if (!o.dead) out.push_back(text(o));
    return out;
  };
  const Op86 push_ax = op86(Op::Push, {}, kAX), push_cx = op86(Op::Push, {}, kCX);
  const Op86 dropped_load = [] {  // a load the peephole pass took out: AX holds the word there
    Op86 o = mov86(slot86(EAX, 0), kAX);
    o.dead = true;
    return o;
  }();
  const struct {
    const char* what;
    std::vector<Op86> in;
    HeldAt held;
    std::vector<std::string> out;
  } rows[] = {
      {"a load into a register, then its move: the load into the second",
       {mov86(slot86(EAX, 0), kAX), mov86(kAX, kCX), mov86(imm86(0), kAX), push_ax, push_cx, ret86()}, {},
       {"    movw 0xc1e0, %cx", "    movw $0x0, %ax", "    pushw %ax", "    pushw %cx", "    ret"}},
      {"a move, then a store of the second: the store of the first",
       {mov86(kCX, kAX), mov86(kAX, slot86(EBX, 1)), mov86(imm86(0), kAX), push_ax, ret86()}, {},
       {"    movw %cx, 0xc1ee", "    movw $0x0, %ax", "    pushw %ax", "    ret"}},
      {"a move into a register that nothing reads after it, taken out",
       {mov86(slot86(EAX, 0), kAX), mov86(imm86(1), kAX), push_ax, ret86()}, {},
       {"    movw $0x1, %ax", "    pushw %ax", "    ret"}},
      {"not where a point after names the register",
       {mov86(slot86(EAX, 0), kAX), mov86(kAX, kCX), label86(false, kEAX0), mov86(imm86(0), kAX), push_ax, push_cx,
        ret86()},
       {{Label::of(Label::Insn, 0x123), 0x0001}},
       {"    movw 0xc1e0, %ax", "    movw %ax, %cx", "t_0123:", "    movw $0x0, %ax", "    pushw %ax", "    pushw %cx",
        "    ret"}},
      {"a move, then an operation that reads the second: the operation reads the first, SI too",
       {mov86(reg86(R86::SI), kAX), op86(Op::Add, kAX, slot86(ECX, 0)), mov86(imm86(0), kAX), push_ax, ret86()}, {},
       {"    addw %si, 0xc1e4", "    movw $0x0, %ax", "    pushw %ax", "    ret"}},
      {"not where the operation's own operand is based on the second",
       {mov86(kCX, kBX), op86(Op::Add, kBX, mem86(Pre86::None, 0, Base86::BX)), mov86(imm86(0), kBX), push_ax, ret86()},
       {},
       {"    movw %cx, %bx", "    addw %bx, (%bx)", "    pushw %ax", "    ret"}},
      {"not where the second is read after the operation",
       {mov86(kCX, kAX), op86(Op::Add, kAX, slot86(ECX, 0)), push_ax, ret86()}, {},
       {"    movw %cx, %ax", "    addw %ax, 0xc1e4", "    pushw %ax", "    ret"}},
      {"not where a load taken out after needs the register to hold its word",
       {mov86(slot86(EAX, 0), kAX), mov86(kAX, kCX), dropped_load, mov86(imm86(0), kAX), push_ax, push_cx, ret86()}, {},
       {"    movw 0xc1e0, %ax", "    movw %ax, %cx", "    movw $0x0, %ax", "    pushw %ax", "    pushw %cx", "    ret"}},
  };
  for (const auto& row : rows) EXPECT_EQ(left(row.in, row.held), row.out) << row.what;
}

// The checker against allocations with a fault planted: each is found,
// and named by its place and word.
TEST(Allocation, TheCheckerFindsWhatAFaultyAllocationMisreads) {
  const Label at = Label::of(Label::Insn, 0x123);
  const struct {
    const char* fault;
    std::vector<Op86> code;
    HeldAt held;
    std::string found;  // "" where nothing is misread
  } rows[] = {
      {"none: the word lives on in AX, which the point names",
       {mov86(kAX, slot86(EAX, 0)), unstored86(kAX, slot86(EAX, 0)), label86(false, kEAX0),
        mov86(kDX, slot86(EAX, 0))},
       {{at, 0x0001}}, ""},
      {"a spill left out: the slot is read after the store was taken out",
       {label86(true, 0, 0x100), unstored86(kAX, slot86(EAX, 0)), op86(Op::Cmp, imm86(0), slot86(EAX, 0))},
       {},
       "after t_0100: `cmpw $0x0, 0xc1e0` reads the low word of EAX from its slot, which holds no word"},
      {"a spill left out on one path of two",
       {label86(true, 0, 0x100), mov86(kAX, slot86(EAX, 0)), jne86(0x123), unstored86(kDX, slot86(EAX, 0)),
        label86(true), call86(0xff0, Routine::Divl)},
       {},
       "after t_0123: `call 0xff0` reads the low word of EAX from its slot, which holds no word"},
      {"a spill left out before a return",
       {unstored86(imm86(1), slot86(EBX, 1)), ret86()}, {},
       "after the start: `ret` reads the high word of EBX from its slot, which holds no word"},
      {"a register given to two words: the point names AX for EAX's low word, which AX no longer holds",
       {mov86(kAX, slot86(EAX, 0)), mov86(slot86(EBX, 1), kAX), label86(false, kEAX0), mov86(kDX, slot86(EAX, 0))},
       {{at, 0x0001}},
       "after t_0123: the point t_0123 finds the low word of EAX in AX, which holds the high word of EBX"},
      {"a point that names no register for a word whose store was taken out",
       {unstored86(kAX, slot86(EAX, 0)), label86(false, kEAX0), mov86(kDX, slot86(EAX, 0))}, {},
       "after t_0123: the point t_0123 finds the low word of EAX in its slot, which holds no word"},
      {"a function that reads a word not live at its entry",
       {label86(true, 0xFFFF, 0x100), ret86(), label86(true, kEAX0, 0x200), op86(Op::Cmp, imm86(0), slot86(EBX, 1)),
        ret86()},
       {},
       "after t_0200: `cmpw $0x0, 0xc1ee` reads the high word of EBX from its slot, which holds no word"},
      {"a byte written into a slot whose word lives in a register",
       {label86(true, 0, 0x100), unstored86(kAX, slot86(EAX, 0)), mov86(reg86(R86::CL), mem86(Pre86::None, kRegsAt + 1), 1),
        op86(Op::Push, {}, slot86(EAX, 0))},
       {},
       "after t_0100: `pushw 0xc1e0` reads the low word of EAX from its slot, which holds no word"},
  };
  for (const auto& row : rows) EXPECT_EQ(misread_word(row.code, kRegsAt, row.held), row.found) << row.fault;
}

}  // namespace
