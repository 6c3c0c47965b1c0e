// SPDX-License-Identifier: MIT
// The 8086 run-time of DATELINE.COM's translation (translate86/ makes the
// translation when the program is built; it follows this code in the file).
//
// On every CPU the start-up jumps to t_start, which clears the state below
// and enters the translation, which runs the same work as the compiled 386
// code from _start386 (which the file does not carry).  The translation keeps:
//  - the eight 32-bit registers in t_regs, in encoding order (EAX ECX EDX
//    EBX ESP EBP ESI EDI), low word first; ESP's low word is the real SP
//    (the 386 stack is the real stack), and ESI's and EDI's are the real SI
//    and DI: only their high words live here;
//  - the address of t_state in BP, from t_start on, so that the translation
//    and the routines here reach the state with a byte's displacement,
//    through SS, BP's own segment (SS is DS in a .COM);
//  - ES, CS, SS and DS in the real segment registers (DS changes only
//    inside the translation of a string move from another segment),
//    with a copy of ES in t_es, and FS and GS in t_fs and t_gs;
//  - the flags that some later instruction reads, in the real FLAGS.
// Everything here is assembled for the 8086 (.arch i8086), so it runs on any
// x86.  Each routine (or family of routines that share code) has a section
// of its own, which the link keeps only when the translation calls it
// (translate.cmake); t_start, in .text86_entry, is always kept.  The routines are for what the translation does not write inline:
// the flags of a 32-bit result, 32-bit multiplies and divides, calls and
// returns, and stopping.

#include "platform/dos/state86.h"

// A word or byte of the state, reached through BP, which holds t_state's
// address from t_start on (in the stack segment, where the translation
// keeps it: SS is DS in a .COM, and the lockstep moves it with SS).
#define S(at) (at - t_state)(%bp)

    .code16
    .arch i8086

    .section .bss86, "aw", @nobits
    .balign 2
    .globl t_state, t_regs, t_es, t_fs, t_gs, t_d, t_zero, t_state_end
t_state:
t_regs: .skip T_REG_COUNT * T_REG_BYTES
t_es:   .skip 2
t_fs:   .skip 2
t_gs:   .skip 2
t_n:    .skip 8             // a divide's dividend, then its quotient and remainder
t_d:    .skip 4             // the divisor; t_mul32's scratch
t_zero: .skip 2             // always 0: what a push of a zero word pushes
    .balign 2
t_state_end:

// Entered from the start-up, with DS = ES = SS = CS, DF clear, SP at the
// stack top, and AX and CX 0 (as its clear of the variables leaves them).
// Every register starts at zero, as the lockstep test's 386 does.  The
// link puts it last before the translation, which it runs into.
    .section .text86_entry, "ax"
    .globl t_start
t_start:
    movw $t_state, %di
    movb $(t_state_end - t_state) / 2, %cl  // (28 words: a byte)
    movw %di, %bp           // BP = t_state for the whole translation
    rep stosw
    xorw %si, %si           // ESI's and EDI's low words, which live in SI and DI
    xorw %di, %di
    movw %es, S(t_es)

// FLAGS = the flags of the 32-bit result DX:AX: ZF, SF and PF from DX:AX,
// CF, OF and AF as they came in (the high word's operation sets them).
// Keeps every register.
    .section .text86.flags32, "ax"
    .globl t_flags32
t_flags32:
    pushw %cx
    pushf
    popw %cx
    andb $0x3B, %cl         // SF ZF PF cleared
    testb %al, %al          // PF: the parity of the low byte
    jpo 1f
    orb $0x04, %cl
1:  testw %dx, %dx
    jns 2f
    orb $0x80, %cl
2:  jnz 3f
    testw %ax, %ax
    jnz 3f
    orb $0x40, %cl
3:  pushw %cx
    popf
    popw %cx
    ret

// DX:AX = the low 32 bits of DX:AX x CX:BX (the same signed or unsigned).
// Changes BX and CX, and t_d (free outside a divide); FLAGS undefined.
    .section .text86.mul32, "ax"
    .globl t_mul32
t_mul32:
    xchgw %ax, %dx
    movw %dx, S(t_d)        // the low word
    mulw %bx                // high x low
    xchgw %ax, %cx
    mulw S(t_d)             // high (of CX:BX) x low
    addw %ax, %cx
    movw S(t_d), %ax
    mulw %bx                // low x low
    addw %cx, %dx
    ret

// EDX:EAX (in t_regs) divided by the 32 bits at t_d: EAX = the quotient,
// EDX = the remainder; unsigned (t_divl) or signed (t_idivl).  A divisor of
// 0 or a quotient too large for 32 bits issues interrupt 0, as the 386 does.
// They keep SI, DI and BP (ESI's and EDI's low words, the state's address),
// SP and the segment registers, and change the rest; FLAGS undefined.
// The fast way of t_divl uses AX to DX alone; the others, and t_idivl, run
// between a save and a restore of SI, DI and BP (t_kept).
    .section .text86.divl, "ax"
    .globl t_divl, t_idivl
t_idivl:
    movw $t_idivl_work, %bx
    jmp t_keeping
t_divl_long:
    movw $t_divl_9, %bx
    jmp t_keeping
t_divl_big:
    movw $t_divl_7, %bx
t_keeping:
    pushw %si
    pushw %di
    pushw %bp
    call *%bx
    popw %bp
    popw %di
    popw %si
    ret
t_divl:
    movw S(t_regs+T_REG_WORD(T_EDX, 0)), %ax  // a dividend under 2^32 (EDX 0), else the long way
    orw S(t_regs+T_REG_WORD(T_EDX, 1)), %ax
    jnz t_divl_long
    movw S(t_d+2), %bx
    testw %bx, %bx
    jnz t_divl_big
    movw S(t_d), %cx        // a divisor under 2^16: two of the CPU's divides
    testw %cx, %cx          // (by 0: the long way issues interrupt 0)
    jz t_divl_long
    xorw %dx, %dx
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %ax
    divw %cx
    movw %ax, S(t_regs+T_REG_WORD(T_EAX, 1))
    movw S(t_regs), %ax
    divw %cx
    movw %ax, S(t_regs)
    movw %dx, S(t_regs+T_REG_WORD(T_EDX, 0))
    ret
t_divl_7:  // A divisor of 2^16 or more: the quotient has 16 bits at most.  The
    // divisor and the dividend shifted right until the divisor fits 16 bits
    // (CX from 8000h up, DX below 8000h: the divide cannot overflow) give an
    // estimate never below the quotient (the shifted dividend is at least the
    // quotient times the shifted divisor), lowered while its product with
    // the divisor is more than the dividend.
    movw S(t_d+2), %bx
    movw S(t_d), %cx
    movw S(t_regs), %si
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %di
    movw %si, %ax
    movw %di, %dx
    testb %bh, %bh          // a divisor of 2^24 or more: first by a whole byte
    jz 8f
    movb %ch, %cl           // BX:CX and DX:AX shifted right by 8
    movb %bl, %ch
    movb %bh, %bl
    movb $0, %bh
    movb %ah, %al
    movb %dl, %ah
    movb %dh, %dl
    movb $0, %dh
8:  shrw $1, %bx            // then a bit at a time
    rcrw $1, %cx
    shrw $1, %dx
    rcrw $1, %ax
    testw %bx, %bx
    jnz 8b
    divw %cx
    movw %ax, %bp           // BP = the estimate
4:  movw %bp, %ax           // DX:BX:CX = BP x the divisor (the state through SS now)
    mulw %ss:t_d
    movw %ax, %cx
    movw %dx, %bx
    movw %bp, %ax
    mulw %ss:t_d+2
    addw %ax, %bx
    adcw $0, %dx
    jnz 5f                  // past 2^32: more than the dividend
    cmpw %di, %bx
    ja 5f
    jb 6f
    cmpw %si, %cx
    jbe 6f
5:  decw %bp                // too large by one
    jmp 4b
6:  movw %si, %ax           // DX:AX = the remainder
    subw %cx, %ax
    movw %di, %dx
    sbbw %bx, %dx
    movw %bp, %ss:t_regs
    movw $0, %ss:t_regs+T_REG_WORD(T_EAX, 1)
    movw %ax, %ss:t_regs+T_REG_WORD(T_EDX, 0)
    movw %dx, %ss:t_regs+T_REG_WORD(T_EDX, 1)
    ret
t_divl_9:
    call t_load_n
    call t_udiv64
    jmp t_store_n

// EAX (EDX 0) divided by the constant d at t_d, of 10000h or more, given
// CL = k, the shift that leaves d's top 16 bits, and BX = d >> k (8000h to
// FFFFh), both worked out when the program was built: EAX = the quotient,
// EDX = the remainder.  The dividend shifted by k, divided by BX, gives an
// estimate from the quotient to 2 over it (the truncated divisor is at
// least 2^15, off by under 1 in 2^15 of it), lowered while its product
// with d is more than the dividend.  Keeps SI, DI and BP and the segment
// registers; FLAGS undefined.
    .section .text86.divk, "ax"
    .globl t_divk
t_divk:
    pushw %si
    pushw %di
    movw S(t_regs), %ax                         // DX:AX = the dividend
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %dx
    movw %dx, %si
    shrw %cl, %ax
    shrw %cl, %dx
    negb %cl
    addb $16, %cl
    shlw %cl, %si                               // (k = 16: by 0)
    orw %si, %ax                                // DX:AX = the dividend >> k, DX under BX
    divw %bx
    movw %ax, %di                               // DI = the estimate
1:  movw %di, %ax                               // DX:BX:CX = DI x d
    mulw S(t_d)
    movw %ax, %cx
    movw %dx, %bx
    movw %di, %ax
    mulw S(t_d+2)
    addw %ax, %bx
    adcw $0, %dx
    jnz 2f                                      // past 2^32: more than the dividend
    movw S(t_regs), %ax                         // SI:AX = the dividend less it
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %si
    subw %cx, %ax
    sbbw %bx, %si
    jnc 3f
2:  decw %di                                    // too large by one
    jmp 1b
3:  movw %di, S(t_regs)
    movw $0, S(t_regs+T_REG_WORD(T_EAX, 1))
    movw %ax, S(t_regs+T_REG_WORD(T_EDX, 0))
    movw %si, S(t_regs+T_REG_WORD(T_EDX, 1))
    popw %di
    popw %si
    ret

    .section .text86.divl, "ax"
t_idivl_work:
    movw S(t_d+2), %cx      // a divisor from 1 to FFFFh and a dividend that
    testw %cx, %cx          // EDX only extends: the magnitudes divided with
    jnz 9f                  // two of the CPU's divides, then the signs put
    movw S(t_d), %cx        // back (the quotient cannot overflow)
    testw %cx, %cx
    jz 9f
    movw S(t_regs), %si
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %ax
    cwd
    cmpw S(t_regs+T_REG_WORD(T_EDX, 0)), %dx
    jne 9f
    cmpw S(t_regs+T_REG_WORD(T_EDX, 1)), %dx
    jne 9f
    movw %dx, %di           // DI: the dividend's sign
    testw %dx, %dx
    jns 1f
    negw %si
    adcw $0, %ax
    negw %ax
1:  xorw %dx, %dx
    divw %cx
    movw %ax, %bx
    movw %si, %ax
    divw %cx                // BX:AX = the quotient, DX the remainder
    xorw %cx, %cx
    testw %di, %di
    jns 2f
    negw %ax
    adcw $0, %bx
    negw %bx
    negw %dx
    sbbw %cx, %cx           // the remainder's high word: FFFFh unless it is 0
2:  movw %ax, S(t_regs)
    movw %bx, S(t_regs+T_REG_WORD(T_EAX, 1))
    movw %dx, S(t_regs+T_REG_WORD(T_EDX, 0))
    movw %cx, S(t_regs+T_REG_WORD(T_EDX, 1))
    ret
9:  call t_load_n
    call t_idiv64
t_store_n:                  // EAX = t_n's low half, EDX its high half (word moves:
    movw S(t_n), %ax        // ES may be any segment here)
    movw %ax, S(t_regs)
    movw S(t_n+2), %ax
    movw %ax, S(t_regs+T_REG_WORD(T_EAX, 1))
    movw S(t_n+4), %ax
    movw %ax, S(t_regs+T_REG_WORD(T_EDX, 0))
    movw S(t_n+6), %ax
    movw %ax, S(t_regs+T_REG_WORD(T_EDX, 1))
    ret
t_load_n:                   // t_n = EDX:EAX
    movw S(t_regs), %ax
    movw %ax, S(t_n)
    movw S(t_regs+T_REG_WORD(T_EAX, 1)), %ax
    movw %ax, S(t_n+2)
    movw S(t_regs+T_REG_WORD(T_EDX, 0)), %ax
    movw %ax, S(t_n+4)
    movw S(t_regs+T_REG_WORD(T_EDX, 1)), %ax
    movw %ax, S(t_n+6)
    ret

// [t_n], 64 bits, divided by [t_d], 32 bits, unsigned: the quotient in the
// low half of [t_n], the remainder in the high half.
t_udiv64:
    movw S(t_n+6), %ax
    cmpw S(t_d+2), %ax
    jb 1f
    ja t_divide_error
    movw S(t_n+4), %ax
    cmpw S(t_d), %ax
    jae t_divide_error
1:  cmpw $0, S(t_d+2)
    jne 2f
    movw S(t_d), %bx        // a 16-bit divisor: two of the CPU's divides
    movw S(t_n+4), %dx
    movw S(t_n+2), %ax
    divw %bx
    movw %ax, S(t_n+2)
    movw S(t_n), %ax
    divw %bx
    movw %ax, S(t_n)
    movw %dx, S(t_n+4)
    movw $0, S(t_n+6)
    ret
2:  movw S(t_n), %si        // else shift and subtract, a bit at a time
    movw S(t_n+2), %di
    movw S(t_n+4), %ax
    movw S(t_n+6), %dx
    movw S(t_d), %bx
    pushw %bp
    movw S(t_d+2), %bp
    movw $32, %cx
    testw %dx, %dx          // a dividend under 2^32 (the high half 0) and a
    jnz 3f                  // divisor of 2^16 or more: the quotient has 16
    testw %ax, %ax          // bits at most, and its first 16 steps shift alone
    jnz 3f
    movw %di, %ax
    movw %si, %di
    xorw %si, %si
    movb $16, %cl
3:  shlw $1, %si
    rclw $1, %di
    rclw $1, %ax
    rclw $1, %dx
    jc 4f
    cmpw %bp, %dx
    jb 5f
    ja 4f
    cmpw %bx, %ax
    jb 5f
4:  subw %bx, %ax
    sbbw %bp, %dx
    incw %si
5:  loop 3b
    popw %bp
    movw %si, S(t_n)
    movw %di, S(t_n+2)
    movw %ax, S(t_n+4)
    movw %dx, S(t_n+6)
    ret

// As t_udiv64, signed: the quotient must fit 32 bits signed, the remainder
// takes the dividend's sign.
t_idiv64:
    movw S(t_n+6), %ax
    pushw %ax               // bit 15: the dividend's sign
    xorw S(t_d+2), %ax
    pushw %ax               // bit 15: the quotient's sign
    testb $0x80, S(t_n+7)
    jz 1f
    notw S(t_n)
    notw S(t_n+2)
    notw S(t_n+4)
    notw S(t_n+6)
    addw $1, S(t_n)
    adcw $0, S(t_n+2)
    adcw $0, S(t_n+4)
    adcw $0, S(t_n+6)
1:  testb $0x80, S(t_d+3)   // the divisor's magnitude
    jz 6f
    notw S(t_d+2)
    negw S(t_d)
    sbbw $-1, S(t_d+2)
6:  call t_udiv64
    popw %ax
    testw %ax, %ax
    js 2f
    testb $0x80, S(t_n+3)   // positive: at most 7FFFFFFFh
    jnz t_divide_error
    jmp 3f
2:  cmpw $0x8000, S(t_n+2)  // negative: at most 80000000h
    jb 4f
    ja t_divide_error
    cmpw $0, S(t_n)
    jne t_divide_error
4:  notw S(t_n+2)
    negw S(t_n)
    sbbw $-1, S(t_n+2)
3:  popw %ax
    testw %ax, %ax
    jns 5f
    notw S(t_n+6)
    negw S(t_n+4)
    sbbw $-1, S(t_n+6)
5:  ret

// The low words of EAX, EBX, ECX and EDX into AX to DX, then int 21h.
.macro t_int21_in
    movw S(t_regs+T_REG_WORD(T_EAX, 0)), %ax
    movw S(t_regs+T_REG_WORD(T_EBX, 0)), %bx
    movw S(t_regs+T_REG_WORD(T_ECX, 0)), %cx
    movw S(t_regs+T_REG_WORD(T_EDX, 0)), %dx
    int $DOS_INT
.endm

// int 21h for the translation: the low words of EAX, EBX, ECX and EDX go in
// and come back (ESI's and EDI's are SI and DI), ES is copied to t_es, and
// FLAGS are as DOS leaves them (CF its result).
    .section .text86.int21, "ax"
    .globl t_int21
t_int21:
    t_int21_in
    movw %ax, S(t_regs+T_REG_WORD(T_EAX, 0))
    movw %bx, S(t_regs+T_REG_WORD(T_EBX, 0))
    movw %cx, S(t_regs+T_REG_WORD(T_ECX, 0))
    movw %dx, S(t_regs+T_REG_WORD(T_EDX, 0))
    movw %es, S(t_es)
    ret

// The same for the functions the translation knows by AH, each taking
// only what that one reads and returns (DOS keeps every other register):
// Get System Date (2Ah) and Get System Time (2Ch), AX in and AX, CX and DX
// out; Write (40h), AX, BX, CX and DX in and AX and CF out.  (Each in a
// section of its own, as each of the three may be called alone.)
    .section .text86.int21_clock, "ax"
    .globl t_int21_clock, t_int21_write
t_int21_clock:
    movw S(t_regs+T_REG_WORD(T_EAX, 0)), %ax
    int $DOS_INT
    movw %ax, S(t_regs+T_REG_WORD(T_EAX, 0))
    movw %cx, S(t_regs+T_REG_WORD(T_ECX, 0))
    movw %dx, S(t_regs+T_REG_WORD(T_EDX, 0))
    ret
    .section .text86.int21_write, "ax"
t_int21_write:
    t_int21_in
    movw %ax, S(t_regs+T_REG_WORD(T_EAX, 0))
    ret

    .section .text86.divl, "ax"
t_divide_error:             // what the 386 does: interrupt 0, whose handler ends the program
    int $0
    movw $(DOS_TERMINATE << 8 | T_STOP_LEVEL), %ax
    int $DOS_INT

// At a return site, the check that the callee left EBP as the caller had
// it: its low word AX and its high word 0.  ZF says whether it is (the
// translation stops when it is not).  Keeps every register; FLAGS but ZF
// undefined.
    .section .text86.ebp, "ax"
    .globl t_ebp
t_ebp:
    cmpw %ax, S(t_regs+T_REG_WORD(T_EBP, 0))
    jne 1f
    cmpw $0, S(t_regs+T_REG_WORD(T_EBP, 1))
1:  ret

// The callee-saved registers pushed as a function's first instructions push
// them: t_push_ebp pushes EBP, EDI, ESI and EBX, 32 bits each, the high
// word first, as the 386 does; t_push_edi the last three, t_push_esi the
// last two, t_push_ebx EBX alone.  Changes BX; keeps FLAGS.
    .section .text86.push, "ax"
    .globl t_push_ebp, t_push_edi, t_push_esi, t_push_ebx
t_push_ebp:
    popw %bx
    pushw S(t_regs+T_REG_WORD(T_EBP, 1))
    pushw S(t_regs+T_REG_WORD(T_EBP, 0))
    jmp 1f
t_push_edi:
    popw %bx
1:  pushw S(t_regs+T_REG_WORD(T_EDI, 1))
    pushw %di
    jmp 2f
t_push_esi:
    popw %bx
2:  pushw S(t_regs+T_REG_WORD(T_ESI, 1))
    pushw %si
    jmp 3f
t_push_ebx:
    popw %bx
3:  pushw S(t_regs+T_REG_WORD(T_EBX, 1))
    pushw S(t_regs+T_REG_WORD(T_EBX, 0))
    jmp *%bx

// Stopping.  Each is called, by the translation's stop path for a 386
// instruction, with the bytes the message names in place of a return
// address, in the order it prints them: the instruction's address (its
// high byte first), then its opcode, after its prefixes (0Fh and the next
// byte for a two-byte one).
// t_refuse: "dateline: needs an 80386 or later: opcode XXh at YYYYh" (an
// instruction the translation cannot run, such as what lies past the end
// of the 386 part); t_fault: "dateline: address past FFFFh: ...", an operand the
// 386 would fault on.  Both end with errorlevel 3.  The message goes out in
// three writes to standard error: its head, ": opcode " (with "0F" for a
// two-byte opcode), and the rest, whose digits are written into its text.
// (t_refuse and its head in a section of their own: a translation that
// runs every instruction it reaches, and ends, calls it nowhere.)
    .section .text86.refuse, "ax"
    .globl t_refuse
t_refuse:
    movw $t_t_cpu, %dx
    movw $t_t_cpu_end - t_t_cpu, %bx
    jmp t_stop
t_t_cpu:     .ascii "dateline: needs an 80386 or later"
t_t_cpu_end:

    .section .text86.stop, "ax"
    .globl t_fault
t_fault:
    movw $t_t_fault, %dx
    movw $t_t_op - t_t_fault, %bx
t_stop:                         // DX, BX: the head and its length
    popw %si                    // the bytes after the call
    movw $__stack_top, %sp
    cld
    movw $t_t_address, %di
    lodsb                       // the address, high byte first
    call t_hex2
    lodsb
    call t_hex2
    movw $t_t_0f - t_t_op, %bp  // BP = the length of ": opcode " (the state is done with)
    lodsb
    cmpb $0x0f, %al
    jne 1f
    incw %bp                    // and "0F"
    incw %bp
    lodsb
1:  movw $t_t_rest, %di
    call t_hex2
    movw %bx, %cx
    call t_puts
    movw $t_t_op, %dx
    movw %bp, %cx
    call t_puts
    movw $t_t_rest, %dx
    movw $t_t_end - t_t_rest, %cx
    call t_puts
    movw $(DOS_TERMINATE << 8 | T_STOP_LEVEL), %ax
    int $DOS_INT

t_puts:                     // writes CX bytes from DX to standard error
    movb $DOS_WRITE, %ah
    movw $2, %bx
    int $DOS_INT
    ret

// Two hex digits of AL at DI, DI moves past them.  Changes AL and CL.
t_hex2:
    pushw %ax
    movb $4, %cl
    shrb %cl, %al
    call t_hex1
    popw %ax
t_hex1:                     // the digit of AL's low four bits: 0-9 by the
    andb $15, %al           // first adjust, A-F by the carry it leaves
    addb $0x90, %al
    daa
    adcb $0x40, %al
    daa
    stosb
    ret

t_t_fault:   .ascii "dateline: address past FFFFh"
t_t_op:      .ascii ": opcode "
t_t_0f:      .ascii "0F"
t_t_rest:    .ascii "XXh at "      // (the digits written here)
t_t_address: .ascii "YYYYh\r\n"
t_t_end:
