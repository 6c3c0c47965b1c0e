// SPDX-License-Identifier: MIT
// Start-up of DATELINE.COM.  DOS loads a .COM at offset 0x100 of one segment
// (CS = DS = ES = SS, the program segment prefix below it) and jumps there.
// The entry checks that the memory DOS gave the program holds code, data,
// BSS and the stack; when it does not, it says "Abnormal program termination"
// on standard error and exits with status 3 before main.  Otherwise it moves
// the stack to its own top (zeroing the high half of ESP, which 32-bit code
// generated for real mode uses), clears the BSS, which DOS leaves as it found
// it, and calls main; main ends the process itself.
//
// Symbols from com.ld: __bss_start, __bss_end and __stack_top, offsets in the
// program's segment.  PSP offset 2 holds the segment just past its memory.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw 2, %bx
    subw %ax, %bx
    movl $__stack_top + 15, %ecx
    shrl $4, %ecx
    cmpw %cx, %bx
    jb 1f
    movl $__stack_top, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll main
    movb $0x4c, %ah
    int $0x21
1:
    movb $0x40, %ah
    movw $2, %bx
    movw $abort_end - abort_text, %cx
    movw $abort_text, %dx
    int $0x21
    movw $0x4c03, %ax
    int $0x21
abort_text:
    .ascii "Abnormal program termination\r\n"
abort_end:
)");
