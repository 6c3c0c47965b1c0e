// SPDX-License-Identifier: MIT
// Start-up of DATELINE.COM.  DOS loads a .COM at offset 0x100 of one segment
// (CS = DS = ES = SS, the program segment prefix below it) and jumps there.
//
// The start-up is assembled for the 8086, so the assembler rejects any later
// instruction in it, and every CPU runs it the same way:
//  1. The memory DOS gave the program must hold code, data, BSS and the
//     stack; when it does not, the program says "Abnormal program
//     termination" on standard error and exits with status 3.  (The copy
//     of TZ past the stack checks its own room when it is made, dos.cpp.)
//     The bytes it has past that, where TZ is copied, go to
//     dateline_copy_room.
//  2. SP moves to the program's own stack top, inside that memory (DOS may
//     leave SP=FFFEh past the end of a block under 64 KB), and the BSS,
//     which DOS leaves as it found it, is cleared, a word at a time.
//  3. The run-time (runtime86.S) sets up the translation's state and enters
//     the 8086 translation of the code from _start386, made by translate86/
//     when the program is built.  A program the build does not translate
//     (the tests' own tools) goes to _start386 itself, on a 386.
// From _start386, as the 386 code has it, main runs; main ends the process
// itself.
//
// Symbols from com.ld: __bss_start, __bss_words, __stack_top, __tzcopy and
// __stack_paragraphs, offsets and sizes in the program's segment.  PSP offset 2 holds the segment just past
// the program's memory.
#include <stdint.h>

// main's name in the object code: clang, freestanding, mangles it as any
// other function; GCC never does.
#if defined(__clang__) && !__STDC_HOSTED__
#define DOS_MAIN "_Z4mainv"
#else
#define DOS_MAIN "main"
#endif

// The bytes of memory DOS gave the program from __tzcopy on, where the
// copy of TZ goes (the start-up sets it; it lies past the BSS, not cleared).
extern "C" {
// Used: the start-up, in assembly, writes it whether or not C++ code reads it.
[[gnu::used, gnu::section(".noinit.memory")]] uint16_t dateline_copy_room;
}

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
    # The bytes from __tzcopy on, for the copy of TZ: BX paragraphs, at
    # most the segment's 64 KB (0 modulo 2^16), less __tzcopy.
    cmpw $0x1000, %bx
    jb 1f
    xorw %bx, %bx
1:  movb $4, %cl
    shlw %cl, %bx
    subw $__tzcopy, %bx
    movw %bx, dateline_copy_room
    movw $__stack_top, %sp
    # The variables cleared, a word at a time (ES is the program's
    # segment, as DOS starts a .COM).  t_start takes AX and CX as this
    # leaves them, 0.
    movw $__bss_start, %di
    movw $__bss_words, %cx
    xorw %ax, %ax
    rep stosw
    jmp t_start
too_small:
    # The stack top DOS left may lie past the memory it gave: use the top of
    # the prefix's command-tail area (80h-FFh), which the program always owns
    # and never reads.
    movw $0x100, %sp
    movw $dateline_abort_text, %dx
    movw $dateline_abort_end - dateline_abort_text, %cx
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
    movw $0x4c03, %ax
    int $0x21
    # Zero-ended, for the copy of TZ, which says the same (dos.cpp).
    .globl dateline_abort_text
dateline_abort_text:
    .ascii "Abnormal program termination\r\n"
dateline_abort_end:
    .byte 0

    .arch i386
    .section .text.start386, "ax"
    .globl _start386
_start386:
    # The stack top again, as a constant the translator follows: it then
    # knows each stack slot's address and needs no check for a wrap.
    movl $__stack_top, %esp
    calll )" DOS_MAIN R"(
    movb $0x4c, %ah
    int $0x21

    # Back to what the compiler's own code is assembled as.
    .arch default
    .code16gcc
)");
