// SPDX-License-Identifier: MIT
// Multiply and divide: imul by a constant, div and idiv, inline where the
// ranges allow and else through the run-time's routines.
#include "lower.h"

namespace translate86::lower {

// imul by an immediate: 16 bits with the CPU's imul; 32 bits with two
// multiplies for a factor under 2^16, else t_mul32.
void Translator::imul(const Insn& in) {
  Operand d = arg(in, 0), s = arg(in, 1);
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
    jmp(Op::Call, routine(Routine::Mul32));
  }
  e(Op::Mov, 2, kAX, part(d, 4, 0));
  e(Op::Mov, 2, kDX, part(d, 4, 1));
}

// div and idiv of EDX:EAX: the 16-bit div natively (interrupt 0 as on the
// 386); 32 bits through t_divl and t_idivl, the divisor in t_d.
void Translator::divide(const Insn& in) {
  Operand s = arg(in, 0);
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
  const Value& by = first_reg(in) != kNoReg ? rg_->before[k_][first_reg(in)] : Value{};
  if (in.kind == Kind::Div && edx.kind == Value::Const && edx.c == 0 && by.kind == Value::Const && by.c > 0xFFFF) {
    if (divide_by_shifted(by.c)) return;
    // Any other constant: t_divk, given its shift and top 16 bits.
    const int k = 16 - __builtin_clz(by.c);
    for (int w = 0; w < 2; ++w)
      e(Op::Mov, 2, imm86(w ? by.c >> 16 : by.c & 0xFFFF), mem86(Pre86::None, static_cast<int32_t>(sym_.d + 2u * static_cast<uint32_t>(w))));
    e(Op::Mov, 1, imm86(static_cast<uint32_t>(k)), kCL);
    e(Op::Mov, 2, imm86(by.c >> k), kBX);
    flush_after();  // the run-time uses ES as it is
    jmp(Op::Call, routine(Routine::Divk));
    return;
  }
  if (in.kind == Kind::Div && first_reg(in) != kNoReg && edx.kind == Value::Const && edx.c == 0 && high_zero_operand(s)) {
    // EDX proven 0 and a divisor of 16 bits: the quotient's two words
    // from two of the CPU's divides, each under 10000h (a divisor of 0
    // issues interrupt 0, as on the 386).  EDX's high word is 0 before
    // (its slot holds that 0, as the divide reads it) and after.
    const Operand divisor = src(in, 0);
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
  flush_after();  // the run-time uses ES as it is
  jmp(Op::Call, routine(in.kind == Kind::Div ? Routine::Divl : Routine::Idivl));
}

// div with EDX proven 0 by a constant d of 10000h or more that is m x 2^k,
// m under 10000h (86400 is 675 x 2^7): EAX shifted right by k divided by
// m at once (its high word, under 2^(16 - k), is below m), the quotient
// EAX; the remainder is m's shifted back with EAX's low k bits.  Returns
// false, having emitted nothing, for any other d.
bool Translator::divide_by_shifted(uint32_t d) {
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

}  // namespace translate86::lower
