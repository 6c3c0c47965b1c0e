// SPDX-License-Identifier: MIT
// The forms table (decode.h's Form: each form's encoding, kind, operands
// and flags) and what each form does to the flags.
#include "decode.h"

namespace translate86 {

const char* const kCondNames[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                    "s", "ns", "p", "np", "l", "ge", "le", "g"};
const char* const kAluNames[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};

namespace {


// The flags each condition code (the low nibble of 70h-7Fh) reads.
constexpr unsigned kCondReads[16] = {kOF, kOF, kCF, kCF, kZF, kZF, kCF | kZF, kCF | kZF,
                                     kSF, kSF, kPF, kPF, kLT, kLT, kZF | kLT, kZF | kLT};

using F = Form;
constexpr auto A = kAnyReg;
constexpr uint8_t R = kRead, W = kWrite, RW = kRead | kWrite;

// The ALU's r/m,reg and reg,r/m rows (op to op+3) and its AL/eAX,imm rows
// (op+4, op+5), for an operation whose six encodings are all taken.
constexpr F alu_rm(uint8_t op) {
  return {false, op, uint8_t(op + 3), A, Kind::Alu, F::ModRM, F::NoImm, F::ByOp, FlagUse::Arith, 0, nullptr, nullptr, F::E, op == 0x38 ? R : RW, F::G};
}
constexpr F alu_acc(uint8_t op) {
  return {false, uint8_t(op + 4), uint8_t(op + 5), A, Kind::Alu, F::Acc, F::ImmSize, F::ByOp, FlagUse::Arith, 0, nullptr, nullptr, F::A, op == 0x38 ? R : RW};
}
// One /reg row of a group opcode.
constexpr F group(uint8_t op, int reg, Kind kind, F::Imm imm, F::Size size, FlagUse flags, const char* name, uint8_t role,
                  unsigned needs = 0) {
  return {false, op, op, reg, kind, F::ModRM, imm, size, flags, needs, nullptr, name, F::E, role};
}

// Every form the translator takes: those GCC's and clang's code for the
// DOS program use (the build's forms list counts them), and the tests'
// rows of each.  adc and sbb only through 83h; no 16-bit call, return or
// idiv (the compilers never emit them, and the 8086's idiv range differs).
const std::vector<Form> kForms = {
    alu_rm(0x00), alu_acc(0x00), alu_rm(0x08), alu_acc(0x08), alu_rm(0x20), alu_acc(0x20),
    alu_rm(0x28), alu_acc(0x28), alu_rm(0x30), alu_acc(0x30), alu_rm(0x38), alu_acc(0x38),
    {false, 0x40, 0x47, A, Kind::IncDec, F::RegInOp, F::NoImm, F::Wide, FlagUse::IncDec, 0, "40+r", "inc", F::O, RW},
    {false, 0x48, 0x4F, A, Kind::IncDec, F::RegInOp, F::NoImm, F::Wide, FlagUse::IncDec, 0, "48+r", "dec", F::O, RW},
    {false, 0x50, 0x57, A, Kind::Push, F::RegInOp, F::NoImm, F::Wide, FlagUse::None, kNotESP, "50+r", "push", F::O, R},
    {false, 0x58, 0x5F, A, Kind::Pop, F::RegInOp, F::NoImm, F::Wide, FlagUse::None, kNotESP, "58+r", "pop", F::O, W},
    {false, 0x68, 0x68, A, Kind::PushImm, F::None, F::ImmSize, F::Wide, FlagUse::None, 0, nullptr, "push"},
    {false, 0x69, 0x69, A, Kind::Imul, F::ModRM, F::ImmSizeSx, F::Wide, FlagUse::Undefined, 0, nullptr, "imul", F::G, W, F::E},
    {false, 0x6A, 0x6A, A, Kind::PushImm, F::None, F::Imm8Sx, F::Wide, FlagUse::None, 0, nullptr, "push"},
    {false, 0x6B, 0x6B, A, Kind::Imul, F::ModRM, F::Imm8Sx, F::Wide, FlagUse::Undefined, 0, nullptr, "imul", F::G, W, F::E},
    {false, 0x70, 0x7F, A, Kind::Jcc, F::Rel8, F::NoImm, F::Byte, FlagUse::Condition, 0, "70+cc", nullptr},
    group(0x80, slash(Alu::Add), Kind::Alu, F::Imm8, F::Byte, FlagUse::Arith, nullptr, RW),
    group(0x80, slash(Alu::Or), Kind::Alu, F::Imm8, F::Byte, FlagUse::Arith, nullptr, RW),
    group(0x80, slash(Alu::And), Kind::Alu, F::Imm8, F::Byte, FlagUse::Arith, nullptr, RW),
    group(0x80, slash(Alu::Cmp), Kind::Alu, F::Imm8, F::Byte, FlagUse::Arith, nullptr, R),
    group(0x81, slash(Alu::Add), Kind::Alu, F::ImmSize, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x81, slash(Alu::Sub), Kind::Alu, F::ImmSize, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x81, slash(Alu::Cmp), Kind::Alu, F::ImmSize, F::Wide, FlagUse::Arith, nullptr, R),
    group(0x83, slash(Alu::Add), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x83, slash(Alu::Or), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x83, slash(Alu::Adc), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Carry, nullptr, RW),
    group(0x83, slash(Alu::Sbb), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Carry, nullptr, RW),
    group(0x83, slash(Alu::And), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x83, slash(Alu::Sub), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Arith, nullptr, RW),
    group(0x83, slash(Alu::Cmp), Kind::Alu, F::Imm8Sx, F::Wide, FlagUse::Arith, nullptr, R),
    {false, 0x84, 0x85, A, Kind::Test, F::ModRM, F::NoImm, F::ByOp, FlagUse::Arith, 0, nullptr, "test", F::E, R, F::G},
    {false, 0x88, 0x8B, A, Kind::Mov, F::ModRM, F::NoImm, F::ByOp, FlagUse::None, 0, nullptr, "mov", F::E, W, F::G},
    {false, 0x8C, 0x8C, slash(Seg::ES), Kind::MovFromSeg, F::ModRM, F::NoImm, F::Word, FlagUse::None, 0, "8C", "mov from sreg", F::E, W},
    {false, 0x8D, 0x8D, A, Kind::Lea, F::ModRM, F::NoImm, F::Wide, FlagUse::None, kNeedMem, nullptr, "lea", F::G, W, F::M},
    // Moves to ES, FS and GS; never to DS, SS or CS, which the translation keeps.
    {false, 0x8E, 0x8E, slash(Seg::ES), Kind::MovSeg, F::ModRM, F::NoImm, F::Word, FlagUse::None, 0, "8E", "mov sreg", F::E, R},
    {false, 0x8E, 0x8E, slash(Seg::FS), Kind::MovSeg, F::ModRM, F::NoImm, F::Word, FlagUse::None, 0, "8E", "mov sreg", F::E, R},
    {false, 0x8E, 0x8E, slash(Seg::GS), Kind::MovSeg, F::ModRM, F::NoImm, F::Word, FlagUse::None, 0, "8E", "mov sreg", F::E, R},
    {false, 0x90, 0x90, A, Kind::Nop, F::None, F::NoImm, F::Byte, FlagUse::None, 0, nullptr, "nop"},
    {false, 0x98, 0x98, A, Kind::Cbw, F::None, F::NoImm, F::Wide, FlagUse::None, 0, nullptr, nullptr},
    {false, 0x99, 0x99, A, Kind::Cwd, F::None, F::NoImm, F::Wide, FlagUse::None, 0, nullptr, nullptr},
    {false, 0xA0, 0xA1, A, Kind::Mov, F::Moffs, F::NoImm, F::ByOp, FlagUse::None, 0, nullptr, "mov", F::E, W, F::G},
    {false, 0xA2, 0xA3, A, Kind::Mov, F::Moffs, F::NoImm, F::ByOp, FlagUse::None, 0, nullptr, "mov", F::E, W, F::G},
    {false, 0xA4, 0xA4, A, Kind::Movs, F::None, F::NoImm, F::Byte, FlagUse::None, kNoA32 | kRepOk, nullptr, nullptr},
    {false, 0xA8, 0xA9, A, Kind::Test, F::Acc, F::ImmSize, F::ByOp, FlagUse::Arith, 0, nullptr, "test", F::A, R},
    {false, 0xAA, 0xAA, A, Kind::Stos, F::None, F::NoImm, F::Byte, FlagUse::None, kNoA32 | kRepOk, nullptr, nullptr},
    // scas reads ES:DI, which no prefix changes.
    {false, 0xAE, 0xAE, A, Kind::Scas, F::None, F::NoImm, F::Byte, FlagUse::Scan, kNoA32 | kNoOverride | kRepneOk, nullptr, nullptr},
    {false, 0xB0, 0xB7, A, Kind::MovImm, F::RegInOp, F::ImmSize, F::Byte, FlagUse::None, 0, "B0+r", "mov", F::O, W},
    {false, 0xB8, 0xBF, A, Kind::MovImm, F::RegInOp, F::ImmSize, F::Wide, FlagUse::None, 0, "B8+r", "mov", F::O, W},
    group(0xC1, slash(Shift::Shl), Kind::Shift, F::Imm8, F::Wide, FlagUse::Shift, "shl", RW),
    group(0xC1, slash(Shift::Shr), Kind::Shift, F::Imm8, F::Wide, FlagUse::Shift, "shr", RW),
    group(0xC1, slash(Shift::Sar), Kind::Shift, F::Imm8, F::Wide, FlagUse::Shift, "sar", RW),
    {false, 0xC3, 0xC3, A, Kind::Ret, F::None, F::NoImm, F::Byte, FlagUse::None, kNeedO32, nullptr, "retl"},
    group(0xC6, 0, Kind::MovImm, F::ImmSize, F::Byte, FlagUse::None, "mov", W),
    group(0xC7, 0, Kind::MovImm, F::ImmSize, F::Wide, FlagUse::None, "mov", W),
    {false, 0xCD, 0xCD, A, Kind::Int, F::Number, F::NoImm, F::Byte, FlagUse::Interrupt, 0, nullptr, "int"},
    group(0xD1, slash(Shift::Shl), Kind::Shift, F::One, F::Wide, FlagUse::Shift, "shl", RW),
    group(0xD1, slash(Shift::Shr), Kind::Shift, F::One, F::Wide, FlagUse::Shift, "shr", RW),
    group(0xD1, slash(Shift::Sar), Kind::Shift, F::One, F::Wide, FlagUse::Shift, "sar", RW),
    {false, 0xE8, 0xE8, A, Kind::Call, F::Rel, F::NoImm, F::Byte, FlagUse::Undefined, kNeedO32, nullptr, "calll"},
    {false, 0xE9, 0xE9, A, Kind::Jmp, F::Rel, F::NoImm, F::Byte, FlagUse::None, 0, nullptr, "jmp"},
    {false, 0xEB, 0xEB, A, Kind::Jmp, F::Rel8, F::NoImm, F::Byte, FlagUse::None, 0, nullptr, "jmp"},
    group(0xF6, 0, Kind::Test, F::Imm8, F::Byte, FlagUse::Arith, "test", R),
    group(0xF7, 0, Kind::Test, F::ImmSize, F::Wide, FlagUse::Arith, "test", R),
    group(0xF6, 6, Kind::Div, F::NoImm, F::Byte, FlagUse::Undefined, "div", R),
    group(0xF7, 3, Kind::Neg, F::NoImm, F::Wide, FlagUse::Arith, "neg", RW),
    group(0xF7, 6, Kind::Div, F::NoImm, F::Wide, FlagUse::Undefined, "div", R),
    group(0xF7, 7, Kind::Idiv, F::NoImm, F::Wide, FlagUse::Undefined, "idiv", R, kNeedO32),
    group(0xFF, 0, Kind::IncDec, F::NoImm, F::Wide, FlagUse::IncDec, "inc", RW),
    group(0xFF, 6, Kind::PushMem, F::NoImm, F::Wide, FlagUse::None, "push", R, kNeedMem),
    {true, 0x80, 0x8F, A, Kind::Jcc, F::Rel, F::NoImm, F::Byte, FlagUse::Condition, 0, "0F 80+cc", nullptr},
    {true, 0x90, 0x9F, A, Kind::Setcc, F::ModRM, F::NoImm, F::Byte, FlagUse::Condition, 0, "0F 90+cc", nullptr, F::E, W},
    {true, 0xB6, 0xB7, A, Kind::Movx, F::ModRM, F::NoImm, F::Wide, FlagUse::None, 0, nullptr, "movzx", F::G, W, F::X},
    {true, 0xBE, 0xBF, A, Kind::Movx, F::ModRM, F::NoImm, F::Wide, FlagUse::None, 0, nullptr, "movsx", F::G, W, F::X},
};

}  // namespace

const std::vector<Form>& forms() { return kForms; }

FlagEffect effect(const Insn& in) {
  FlagEffect f;
  switch (in.flags) {
    case FlagUse::None: break;
    case FlagUse::Arith: f.defs = kAll; break;
    case FlagUse::Carry: f.defs = kAll; f.reads = kCF; break;
    case FlagUse::IncDec: f.defs = kAll & ~kCF; break;
    case FlagUse::Shift: {
      // A count of 0 changes nothing; one of the operand's width or more
      // leaves CF undefined too.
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
    // imul's CF and OF, which the 386 sets, count as undefined: they are
    // not computed, so a read of one fails the build.
    case FlagUse::Undefined: f.undefs = kAll; break;
    case FlagUse::Interrupt: f.defs = kCF; f.undefs = kAll & ~kCF; break;
    case FlagUse::Condition: f.reads = kCondReads[index_of(in.cc)]; break;
    case FlagUse::Scan:
      // As a compare of AL with each byte; with a repetition, a CX of 0
      // compares nothing and leaves the flags as they were.
      f.defs = kAll;
      if (in.repne) f.reads = kAll;
      break;
  }
  return f;
}

}  // namespace translate86
