// SPDX-License-Identifier: MIT
// Start-up of DATELINE.COM.  DOS loads a .COM at offset 0x100 of one segment
// (CS = DS = ES = SS, the program segment prefix below it) and jumps there.
//
// The code up to the CPU test's branch is assembled for the 8086, so the
// assembler rejects any later instruction in it: it runs on every x86.
//  1. The memory DOS gave the program must hold code, data, BSS and the
//     stack; when it does not, the program says "Abnormal program
//     termination" on standard error and exits with status 3.
//  2. SP moves to the program's own stack top, inside that memory (DOS may
//     leave SP=FFFEh past the end of a block under 64 KB).
//  3. The CPU test: FLAGS bits 12-15 always read set on an 8086 or 186 and
//     always clear on a 286 in real mode; a 386 can change them.  Anything
//     older than a 386 runs the 8086 translation of the code from _start386
//     (made by translate86/ when the program is built; its run-time is
//     runtime86.S), with the same memory and the same stack top.
// Then, as a 386: the high half of ESP is zeroed (32-bit code generated for
// real mode uses ESP), the BSS, which DOS leaves as it found it, is cleared,
// and main runs; main ends the process itself.
//
// Symbols from com.ld: __bss_start, __bss_end, __stack_top and
// __stack_paragraphs (which counts the translation's state too), offsets and
// sizes in the program's segment.  PSP offset 2 holds the segment just past
// the program's memory.
// main's name in the object code: clang, freestanding, mangles it as any
// other function; GCC never does.
#if defined(__clang__) && !__STDC_HOSTED__
#define DOS_MAIN "_Z4mainv"
#else
#define DOS_MAIN "main"
#endif

asm(R"(
    .section .text.start, "ax"
    .globl _start
    # Plain 16-bit code (not the compiler's .code16gcc, which makes pushf
    # 32-bit), checked against the 8086's instruction set.
    .code16
    .arch i8086
_start:
    cld
    movw %cs, %ax
    movw 2, %bx
    subw %ax, %bx
    cmpw $__stack_paragraphs, %bx
    jb too_small
    movw $__stack_top, %sp

    pushfw
    popw %bx
    movw %bx, %ax
    andw $0x0fff, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xf000, %ax
    cmpw $0xf000, %ax
    je old_cpu
    movw %bx, %ax
    orw $0xf000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %bx
    popfw
    testw $0xf000, %ax
    jnz cpu_386
old_cpu:
    jmp t_start
too_small:
    # The stack top DOS left may lie past the memory it gave: use the top of
    # the prefix's command-tail area (80h-FFh), which the program always owns
    # and never reads.
    movw $0x100, %sp
    movw $abort_text, %dx
    movw $abort_end - abort_text, %cx
refuse:
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
    movw $0x4c03, %ax
    int $0x21
abort_text:
    .ascii "Abnormal program termination\r\n"
abort_end:

    # Where a program has no 8086 translation (com.ld makes this t_start
    # when runtime86.S does not define it): it says so, errorlevel 3.
    .globl no_8086
no_8086:
    movw $cpu_text, %dx
    movw $cpu_end - cpu_text, %cx
    jmp refuse
cpu_text:
    .ascii "needs an 80386 or later\r\n"
cpu_end:

    .arch i386
    .globl _start386
_start386:
cpu_386:
    movl $__stack_top, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll )" DOS_MAIN R"(
    movb $0x4c, %ah
    int $0x21

    # Back to what the compiler's own code is assembled as.
    .arch default
    .code16gcc
)");
