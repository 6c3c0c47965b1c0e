/* SPDX-License-Identifier: MIT */
/* The layout of the 8086 translation's state and the DOS functions it
   calls, shared by the run-time (runtime86.S, through the C preprocessor)
   and the translator (translate86/), so that neither repeats the other's
   arithmetic.  Plain macros, so that the assembler reads them too. */
#ifndef DATELINE_STATE86_H
#define DATELINE_STATE86_H

/* t_regs: the eight 32-bit registers in their encoding order, each as two
   words, low word first.  ESP's low word is the real SP, and ESI's and
   EDI's are the real SI and DI; only their high words are used here.  BP
   holds the address of t_state (t_regs) for the whole translation. */
#define T_EAX 0
#define T_ECX 1
#define T_EDX 2
#define T_EBX 3
#define T_ESP 4
#define T_EBP 5
#define T_ESI 6
#define T_EDI 7
#define T_REG_COUNT 8
#define T_REG_BYTES 4
/* The offset in t_regs of word k (0 low, 1 high) of register r. */
#define T_REG_WORD(r, k) (T_REG_BYTES * (r) + 2 * (k))
/* The offset in t_regs of byte register r (AL CL DL BL AH CH DH BH, 0-7). */
#define T_REG_BYTE(r) ((r) < 4 ? T_REG_BYTES * (r) : T_REG_BYTES * ((r) - 4) + 1)

/* Interrupt 21h functions (AH). */
#define DOS_INT 0x21
#define DOS_GET_DATE 0x2A
#define DOS_GET_TIME 0x2C
#define DOS_WRITE 0x40
#define DOS_TERMINATE 0x4C
/* The errorlevel of a run the translation stops. */
#define T_STOP_LEVEL 3

#endif
