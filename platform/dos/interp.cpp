// SPDX-License-Identifier: MIT
// The 386 interpreter of DATELINE.COM, for an 8086, 186 or 286.
//
// The compiled core is real-mode code that uses the 386's 32-bit registers,
// operand- and address-size prefixes and two-byte opcodes.  On an older CPU
// the start-up jumps to i_start, which runs that same code from _start386,
// one instruction at a time.  Everything here is assembled for the 8086
// (.arch i8086), so it runs on any x86.
//
// What it keeps:
//  - the eight 32-bit registers in encoding order (EAX ECX EDX EBX ESP EBP
//    ESI EDI), low word first, so byte register n is byte 4n of the file
//    (AL CL DL BL) or byte 4(n-4)+1 (AH CH DH BH);
//  - ES CS SS DS FS GS, IP, and FLAGS: CF PF ZF SF OF as the 386 sets them,
//    DF, and AF as the 8086 leaves it (only the decimal-adjust instructions,
//    which the core does not use, read it).
// What it runs: the opcodes whose entry in i_optab (one byte each) or in
// i_0ftab (0Fh 80h-BFh) is not 0, and, of the group opcodes in i_groups,
// only the operations whose bit is set there.  Those are the forms the
// compiler emits for the program: the build lists them and fails when the
// program uses another (forms.cmake reads these tables from the image).
// Anything else stops the program with "dateline: needs an 80386 or later:
// opcode XXh at YYYYh" and errorlevel 3.  So does an operand, stack slot or
// jump target past offset FFFFh, which a 386 in real mode faults on
// ("dateline: address past FFFFh: opcode XXh at YYYYh").
//
// The interpreted program's memory is the real memory: its segment registers
// hold real segments, and every operand is a segment and an offset (for a
// register, its place in the file).  The interpreter keeps DS on the
// program's segment and runs on its own stack, above the program's (com.ld).
// Its state lies past the BSS, which the program clears itself.
//
// A division the 386 refuses (by 0, or with too large a quotient) issues
// interrupt 0, as the 386 does.  INT 21h, the one interrupt the core calls
// (the build check reads its number from i_int21), is issued natively, with
// the real registers loaded from the low halves of the file; AX-DX, SI, DI,
// DS, ES and CF come back.
asm(R"(
    .code16
    .arch i8086

    # Places in the register file and among the segment registers.
    .set R_EAX, 0
    .set R_ECX, 4
    .set R_EDX, 8
    .set R_EBX, 12
    .set R_ESP, 16
    .set R_EBP, 20
    .set R_ESI, 24
    .set R_EDI, 28
    .set R_NONE, 32         # i_zero: "no register" in 16-bit addressing
    .set S_ES, 0
    .set S_CS, 2
    .set S_SS, 4
    .set S_DS, 6
    # FLAGS bits (the 8086's and 386's own layout).
    .set F_ARITH, 0x08D5    # OF SF ZF AF PF CF: what an ALU operation sets
    .set F_CF, 0x0001
    .set F_PF, 0x0004
    .set F_ZF, 0x0040
    .set F_DF, 0x0400
    .set F_OF, 0x0800

    .section .bss86, "aw", @nobits
    .balign 2
    .globl i_state, i_regs, i_sregs, i_eip, i_flags, i_state_end, i_next
i_state:
i_regs:   .skip 32
i_zero:   .skip 4
i_sregs:  .skip 12
i_eip:    .skip 2           # IP of the next byte to fetch
i_flags:  .skip 2
i_ip0:    .skip 2           # where the instruction being run starts
i_ea:     .skip 4           # a memory operand's offset, 32 bits
i_easeg:  .skip 2           # its segment (while decoding, the default's place)
i_dptr:   .skip 4           # the destination operand: offset, segment
i_src:    .skip 4           # the source value of an ALU operation
i_n:      .skip 8           # multiply and divide: the dividend or a factor
i_d:      .skip 4           # the divisor or the other factor; a shift's count
i_hex:    .skip 4           # the digits of a refusal
i_osize:  .skip 1           # 1 after a 66h prefix
i_asize:  .skip 1           # 1 after a 67h prefix
i_seg:    .skip 1           # 0, or 2 + the place of an override's register
i_rep:    .skip 1           # F2h or F3h after that prefix
i_esc:    .skip 1           # 1 in a two-byte opcode
i_opc:    .skip 1           # the opcode (of a two-byte one, the second byte)
i_mrm:    .skip 1
i_isreg:  .skip 1           # 1 when the ModRM r/m field names a register
i_size:   .skip 1           # the operand size: 1, 2 or 4
i_aluop:  .skip 1           # 0-7: add or adc sbb and sub xor cmp; 8: test
    .balign 2
i_state_end:

    .section .text86, "ax"

# Entered from the start-up on a CPU older than the 386, with DS = ES = CS
# and DF clear.  Clears the state and runs the program from _start386.
    .globl i_start
i_start:
    movw $__interp_stack_top, %sp
    movw $i_state, %di
    movw $(i_state_end - i_state) / 2, %cx
    xorw %ax, %ax
    rep stosw
    movw %cs, %ax
    movw %ax, i_sregs+S_ES
    movw %ax, i_sregs+S_CS
    movw %ax, i_sregs+S_SS
    movw %ax, i_sregs+S_DS
    movw $_start386, i_eip
    movw $0x0202, i_flags

# Runs the instruction at IP: its prefixes, then its opcode's handler.  Each
# handler decodes the rest, moves IP past it, and ends with jmp i_next.
i_next:
    movw i_eip, %ax
    movw %ax, i_ip0
    xorw %ax, %ax
    movw %ax, i_osize       # and i_asize
    movw %ax, i_seg         # and i_rep
    movb %al, i_esc
i_fetch:
    call i_byte
    movb %al, i_opc
    movw $i_optab, %bx
i_dispatch:                 # AL = an opcode, BX = its table
    xlat
    movb %al, %bl
    xorb %bh, %bh
    shlw $1, %bx
    jmp *i_handlers(%bx)

h_esc:                      # 0Fh: the second byte picks from i_0ftab
    movb $1, i_esc
    call i_byte
    movb %al, i_opc
    subb $0x80, %al
    cmpb $0x40, %al
    jae h_unknown
    movw $i_0ftab, %bx
    jmp i_dispatch

h_p66:
    movb $1, i_osize
    jmp i_fetch
h_p67:
    movb $1, i_asize
    jmp i_fetch
h_pseg:                     # 26h 2Eh 36h 3Eh: ES CS SS DS; 64h 65h: FS GS
    movb i_opc, %al
    cmpb $0x64, %al
    jae 1f
    movb $3, %cl
    shrb %cl, %al
    andb $3, %al
    jmp 2f
1:  subb $0x60, %al
2:  shlb $1, %al
    addb $2, %al
    movb %al, i_seg
    jmp i_fetch
h_prep:
    movb i_opc, %al
    movb %al, i_rep
    jmp i_fetch

# ---- Fetching ----

# AL = the next code byte; IP moves past it.  Keeps every other register
# and FLAGS.
i_byte:
    pushw %si
    movw i_eip, %si
    lodsb
    movw %si, i_eip
    popw %si
    ret

# AX = the next code word.
i_word:
    pushw %si
    movw i_eip, %si
    lodsw
    movw %si, i_eip
    popw %si
    ret

# DX:AX = the next four code bytes.
i_dword:
    call i_word
    pushw %ax
    call i_word
    movw %ax, %dx
    popw %ax
    ret

# DX:AX = an immediate of [i_size] bytes (for 1 byte, AL; AH is kept).
i_imm:
    xorw %dx, %dx
    cmpb $1, i_size
    jne 1f
    jmp i_byte
1:  cmpb $2, i_size
    je i_word
    jmp i_dword

# DX:AX = the next code byte, sign-extended.
i_simm8:
    call i_byte
    cbw
    cwd
    ret

# [i_size] = 1 for an opcode with bit 0 clear, else the operand size.
i_wsize:
    testb $1, i_opc
    jnz i_osz
    movb $1, i_size
    ret

# [i_size] = the operand size: 4 after a 66h prefix, else 2.
i_osz:
    movb $2, i_size
    cmpb $0, i_osize
    je 1f
    movb $4, i_size
1:  ret

# ---- Operands ----

# Reads ModRM, and SIB and a displacement where it has them.  For a memory
# operand, [i_ea] = its offset (32 bits; 16-bit addressing wraps at 64 KB)
# and [i_easeg] = its segment.  Uses every register but BP.
i_modrm:
    call i_byte
    movb %al, i_mrm
    movb $1, i_isreg
    cmpb $0xC0, %al
    jae 9f
    movb $0, i_isreg
    movw $S_DS, i_easeg
    xorw %si, %si           # DI:SI = the offset being summed
    xorw %di, %di
    movb %al, %cl           # CL = ModRM
    cmpb $0, i_asize
    jne i_modrm32
    andb $0xC7, %al
    cmpb $6, %al            # mod 0, r/m 6: a 16-bit offset alone
    je 3f
    movb %cl, %bl
    andw $7, %bx
    shlw $1, %bx
    pushw %bx
    movb i_ea16(%bx), %bl
    cmpb $R_EBP, %bl        # BP-based forms address the stack segment
    jne 1f
    movw $S_SS, i_easeg
1:  xorb %bh, %bh
    movw i_regs(%bx), %si
    popw %bx
    movb i_ea16+1(%bx), %bl
    xorb %bh, %bh
    addw i_regs(%bx), %si
    movb %cl, %al
    andb $0xC0, %al
    jz i_ea_done
    cmpb $0x40, %al
    jne 3f
    call i_simm8
    jmp 4f
3:  call i_word
4:  addw %ax, %si
    jmp i_ea_done
9:  ret

i_modrm32:                  # AL = CL = ModRM
    andb $7, %al
    cmpb $4, %al
    jne 1f
    call i_byte             # SIB: scale, index, base
    movb %al, %ch
    movb %al, %bl
    movb $3, %cl
    shrb %cl, %bl
    movb i_mrm, %cl
    andw $7, %bx
    cmpb $4, %bl            # index 4: none
    je 2f
    shlw $1, %bx
    shlw $1, %bx
    movw i_regs(%bx), %si
    movw i_regs+2(%bx), %di
    pushw %cx
    movb %ch, %cl
    rolb $1, %cl
    rolb $1, %cl
    andw $3, %cx            # the scale: index << 0-3
    jcxz 3f
4:  shlw $1, %si
    rclw $1, %di
    loop 4b
3:  popw %cx
2:  movb %ch, %al
    andb $7, %al
1:  cmpb $5, %al            # base 5 with mod 0: a 32-bit offset, no base
    jne 5f
    testb $0xC0, %cl
    jnz 5f
    call i_dword
    jmp 8f
5:  cmpb $4, %al            # ESP and EBP address the stack segment
    je 6f
    cmpb $5, %al
    jne 7f
6:  movw $S_SS, i_easeg
7:  movb %al, %bl
    andw $7, %bx
    shlw $1, %bx
    shlw $1, %bx
    addw i_regs(%bx), %si
    adcw i_regs+2(%bx), %di
    movb %cl, %al
    andb $0xC0, %al
    jz i_ea_done
    cmpb $0x40, %al
    jne 9f
    call i_simm8
    jmp 8f
9:  call i_dword
8:  addw %ax, %si
    adcw %dx, %di
i_ea_done:
    movw %si, i_ea
    movw %di, i_ea+2

# [i_easeg] = the value of the override's segment register, or else of the
# default one, whose place [i_easeg] holds.
i_segment:
    movb i_seg, %bl
    xorb %bh, %bh
    subw $2, %bx
    jae 1f
    movw i_easeg, %bx
1:  movw i_sregs(%bx), %bx
    movw %bx, i_easeg
    ret

# ES:BX = register BL (bits 0-2) in the file, for operands of [i_size].
i_regptr:
    pushw %ds
    popw %es
    andw $7, %bx
    shlw $1, %bx
    shlw $1, %bx
    cmpb $1, i_size
    jne 1f
    cmpb $16, %bl
    jb 1f
    subw $15, %bx           # AH CH DH BH: byte 1 of registers 0-3
1:  addw $i_regs, %bx
    ret

# ES:BX = the register that the ModRM reg field names.
i_reg_ptr:
    pushw %cx
    movb i_mrm, %bl
    movb $3, %cl
    shrb %cl, %bl
    popw %cx
    jmp i_regptr

# ES:BX = the ModRM r/m operand, register or memory.
i_rm_ptr:
    cmpb $0, i_isreg
    je i_mem_ptr
    movb i_mrm, %bl
    jmp i_regptr

# ES:BX = [i_easeg]:[i_ea]; stops when a byte of the [i_size]-byte operand
# lies past FFFFh.  Keeps AX, CX and DX.
i_mem_ptr:
    movw i_easeg, %es
    movw i_ea, %bx
    cmpw $0, i_ea+2
    jne i_fault
    pushw %ax
    movb i_size, %al
    cbw
    decw %ax
    addw %bx, %ax
    popw %ax
    jc i_fault
    ret

# ES:BX = SS:SP, checked as any memory operand.  Keeps AX, CX and DX.
i_stack_ptr:
    pushw %ax
    movw i_regs+R_ESP, %ax
    movw %ax, i_ea
    movw $0, i_ea+2
    movw i_sregs+S_SS, %ax
    movw %ax, i_easeg
    popw %ax
    jmp i_mem_ptr

# DX:AX = the [i_size]-byte value at ES:BX, zero-extended.  Reads no byte
# past it.
i_get:
    xorw %dx, %dx
    movb %es:(%bx), %al
    xorb %ah, %ah
    cmpb $1, i_size
    je 1f
    movw %es:(%bx), %ax
    cmpb $2, i_size
    je 1f
    movw %es:2(%bx), %dx
1:  ret

# The [i_size] bytes at ES:BX = DX:AX.  Keeps every register.
i_put:
    movb %al, %es:(%bx)
    cmpb $1, i_size
    je 1f
    movw %ax, %es:(%bx)
    cmpb $2, i_size
    je 1f
    movw %dx, %es:2(%bx)
1:  ret

i_setdst:                   # the destination = ES:BX
    movw %bx, i_dptr
    movw %es, i_dptr+2
    ret
i_getdst:                   # ES:BX = the destination, DX:AX = its value
    les i_dptr, %bx
    jmp i_get
i_putdst:                   # the destination's value = DX:AX
    les i_dptr, %bx
    jmp i_put
i_setsrc:                   # the ALU source = DX:AX
    movw %ax, i_src
    movw %dx, i_src+2
    ret

# Common ends of handlers: DX:AX goes to the ModRM reg register, or to the
# register BL; then the next instruction.
i_to_reg:
    call i_reg_ptr
    jmp 1f
i_to_bl:
    call i_regptr
1:  call i_put
    jmp i_next

# ---- Flags and conditions ----

# The real FLAGS = the stored arithmetic flags, with IF set and DF and TF
# clear.  Keeps every register.
i_loadflags:
    pushw %ax
    movw i_flags, %ax
    andw $F_ARITH, %ax
    orw $0x0202, %ax
    pushw %ax
    popf
    popw %ax
    ret

# The stored arithmetic flags = those in BP, the FLAGS after an operation.
i_saveflags:
    andw $F_ARITH, %bp
    andw $~F_ARITH, i_flags
    orw %bp, i_flags
    ret

# AL = 1 when condition AL (bits 0-3, numbered as in 70h-7Fh) holds under
# the stored flags, else 0.  Uses BX.
i_cc1:
    movb $1, %al
    ret
i_cc0:
    movb $0, %al
    ret
i_cond:
    andw $15, %ax
    movw %ax, %bx
    shlw $1, %bx
    shlw $1, %bx
    addw $i_cctab, %bx
    call i_loadflags
    jmp *%bx
i_cctab:                    # the CPU's own test of the flags, 4 bytes each
                            # (spelled out, so that each stays 4 bytes)
    .irp cc, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .byte 0x70 + \cc, i_cc1 - . - 1     # jcc i_cc1 (jo jno jb jae ... jg)
    .byte 0xEB, i_cc0 - . - 1           # jmp i_cc0
    .endr
i_cctab_end:
    .if i_cctab_end - i_cctab - 16 * 4
    .error "i_cond picks a test by 4-byte steps"
    .endif

# ---- ALU ----

# DX:AX = DX:AX op [i_src], for [i_size] and [i_aluop]; the stored flags are
# the operation's.  A 32-bit operation runs as two 16-bit ones chained by
# the carry, whose flags are the 386's but for ZF, which both halves decide,
# and PF, the parity of the low byte.
# Uses BX, CX, DI and BP.
i_alu:
    pushw %ax
    movb i_aluop, %al
    movb $3, %ah
    movw $i_alu2, %di
    cmpb $2, i_size
    je 1f
    movw $i_alu1, %di
    jb 1f
    movw $i_alu4, %di
    movb $5, %ah
1:  mulb %ah
    addw %ax, %di
    popw %ax
    movw i_src, %bx
    movw i_src+2, %cx
    call i_loadflags        # adc and sbb take the stored CF
    call *%di
    pushf
    popw %bp
    cmpb $4, i_size
    jne 2f
    testw %ax, %ax
    jz 1f
    andw $~F_ZF, %bp        # ZF: the low half is not 0
1:  testb %al, %al          # PF: the parity of the low byte
    pushf
    popw %cx
    andw $F_PF, %cx
    andw $~F_PF, %bp
    orw %cx, %bp
2:  jmp i_saveflags

# The operations for 1, 2 and 4 bytes (3, 3 and 5 bytes each, by [i_aluop]).
# cmp subtracts and test ands; neither result is stored.
i_alu1:
    addb %bl, %al
    ret
    orb %bl, %al
    ret
    adcb %bl, %al
    ret
    sbbb %bl, %al
    ret
    andb %bl, %al
    ret
    subb %bl, %al
    ret
    xorb %bl, %al
    ret
    subb %bl, %al
    ret
    andb %bl, %al
    ret
i_alu2:
    addw %bx, %ax
    ret
    orw %bx, %ax
    ret
    adcw %bx, %ax
    ret
    sbbw %bx, %ax
    ret
    andw %bx, %ax
    ret
    subw %bx, %ax
    ret
    xorw %bx, %ax
    ret
    subw %bx, %ax
    ret
    andw %bx, %ax
    ret
i_alu4:
    addw %bx, %ax
    adcw %cx, %dx
    ret
    orw %bx, %ax
    orw %cx, %dx
    ret
    adcw %bx, %ax
    adcw %cx, %dx
    ret
    sbbw %bx, %ax
    sbbw %cx, %dx
    ret
    andw %bx, %ax
    andw %cx, %dx
    ret
    subw %bx, %ax
    sbbw %cx, %dx
    ret
    xorw %bx, %ax
    xorw %cx, %dx
    ret
    subw %bx, %ax
    sbbw %cx, %dx
    ret
    andw %bx, %ax
    andw %cx, %dx
    ret
i_alu_end:
    .if (i_alu2 - i_alu1 - 9 * 3) | (i_alu4 - i_alu2 - 9 * 3) | (i_alu_end - i_alu4 - 9 * 5)
    .error "i_alu picks an operation by these strides: 3, 3 and 5 bytes"
    .endif

# 00h-3Dh: op r/m,reg; op reg,r/m; op AL/eAX,imm.
h_alu:
    movb i_opc, %al
    movb $3, %cl
    shrb %cl, %al
    movb %al, i_aluop
    call i_wsize
    movb i_opc, %al
    andb $7, %al
    cmpb $4, %al
    jae 3f
    pushw %ax
    call i_modrm
    popw %ax
    testb $2, %al
    jnz 2f
i_rm_op_reg:                # r/m op= reg
    call i_reg_ptr
    call i_get
    call i_setsrc
    call i_rm_ptr
    jmp i_alu_run
2:  call i_rm_ptr           # reg op= r/m
    call i_get
    call i_setsrc
    call i_reg_ptr
    jmp i_alu_run
3:  call i_imm              # AL/eAX op= imm
    call i_setsrc
    movb $0, %bl
    call i_regptr

# Runs [i_aluop] on the destination ES:BX and [i_src], storing the result
# unless the operation is cmp or test; then the next instruction.
i_alu_run:
    call i_setdst
    call i_get
i_alu_tail:
    call i_alu
    cmpb $7, i_aluop
    jae 1f
    call i_putdst
1:  jmp i_next

# 80h 81h 83h: op r/m,imm (83h: a byte, sign-extended).
h_grp1:
    call i_wsize
    call i_group
    movb %al, i_aluop
    call i_rm_ptr
    call i_setdst
    cmpb $0x83, i_opc
    jne 1f
    call i_simm8
    jmp 2f
1:  call i_imm
2:  call i_setsrc
    call i_getdst
    jmp i_alu_tail

# 84h 85h: test r/m,reg.
h_test:
    movb $8, i_aluop
    call i_wsize
    call i_modrm
    jmp i_rm_op_reg

# 40h-4Fh: inc reg, dec reg.
h_incdec:
    call i_osz
    movb i_opc, %bl
    call i_regptr
    movb $0, %al
    testb $8, i_opc
    jz 1f
    movb $5, %al
1:  movb %al, i_aluop
# Adds 1 to the operand at ES:BX ([i_aluop] 0) or subtracts 1 (5), keeping CF.
i_incdec:
    movw $1, i_src
    movw $0, i_src+2
    pushw i_flags
    call i_setdst
    call i_get
    call i_alu
    call i_putdst
    popw %ax
    andw $F_CF, %ax
    andw $~F_CF, i_flags
    orw %ax, i_flags
    jmp i_next

# FFh /0: inc r/m.
h_grp5:
    call i_wsize
    call i_group
    call i_rm_ptr
    movb $0, i_aluop
    jmp i_incdec

# Reads ModRM; AL = its reg field, an operation that the opcode allows in
# i_groups, else the refusal.
i_group:
    call i_modrm
    movb i_mrm, %al
    movb $3, %cl
    shrb %cl, %al
    andb $7, %al
    movb %al, %cl
    movb $1, %ch
    shlb %cl, %ch
    movw $i_groups - 2, %si
1:  addw $2, %si
    movw (%si), %dx         # DL = an opcode, DH = its operations
    cmpb i_opc, %dl
    jne 1b
    testb %ch, %dh
    jz h_unknown
    movb %cl, %al
    ret

# ---- Moves ----

h_movto:                    # 88h 89h: mov r/m,reg
    call i_wsize
    call i_modrm
    call i_reg_ptr
    call i_get
    call i_rm_ptr
    call i_put
    jmp i_next

h_movfrom:                  # 8Ah 8Bh: mov reg,r/m
    call i_wsize
    call i_modrm
    call i_rm_ptr
    call i_get
    jmp i_to_reg

h_movrmi:                   # C6h C7h /0: mov r/m,imm
    call i_wsize
    call i_group
    call i_rm_ptr
    call i_setdst
    call i_imm
    call i_putdst
    jmp i_next

h_movimm:                   # B0h-B7h: mov reg8,imm; B8h-BFh: mov reg,imm
    movb $1, i_size
    testb $8, i_opc
    jz 1f
    call i_osz
1:  call i_imm
    movb i_opc, %bl
    jmp i_to_bl

h_moffs:                    # A0h A1h: mov AL/eAX,[offset]; A2h A3h: the reverse
    call i_wsize
    movw $S_DS, i_easeg
    call i_word
    xorw %dx, %dx
    cmpb $0, i_asize
    je 1f
    movw %ax, %dx
    call i_word
    xchgw %ax, %dx
1:  movw %ax, i_ea
    movw %dx, i_ea+2
    call i_segment
    call i_mem_ptr
    testb $2, i_opc
    jnz 2f
    call i_get
    movb $0, %bl
    jmp i_to_bl
2:  call i_setdst
    movb $0, %bl
    call i_regptr
    call i_get
    call i_putdst
    jmp i_next

h_movseg:                   # 8Eh: mov sreg,r/m16 (not CS)
    movb $2, i_size
    call i_modrm
    call i_rm_ptr
    call i_get
    movb i_mrm, %bl
    movb $3, %cl
    shrb %cl, %bl
    andw $7, %bx
    cmpb $1, %bl
    je h_unknown
    cmpb $5, %bl
    ja h_unknown
    shlw $1, %bx
    movw %ax, i_sregs(%bx)
    jmp i_next

h_lea:                      # 8Dh: lea reg,m
    call i_osz
    call i_modrm
    cmpb $0, i_isreg
    jne h_unknown
    movw i_ea, %ax
    movw i_ea+2, %dx
    jmp i_to_reg

h_movx:                     # 0Fh B6h B7h: movzx; BEh BFh: movsx
    movb $1, i_size
    testb $1, i_opc
    jz 1f
    movb $2, i_size
1:  call i_modrm
    call i_rm_ptr
    call i_get
    testb $8, i_opc
    jz 3f
    cmpb $1, i_size
    jne 2f
    cbw
2:  cwd
3:  call i_osz
    jmp i_to_reg

h_cwd:                      # 99h: cwd, cdq
    movw i_regs+R_EAX, %ax
    cmpb $0, i_osize
    je 1f
    movw i_regs+R_EAX+2, %ax
1:  cwd                     # (FLAGS still from the cmpb)
    movw %dx, i_regs+R_EDX
    je 2f
    movw %dx, i_regs+R_EDX+2
2:  jmp i_next

h_stos:                     # AAh: stosb, rep stosb (16-bit addressing)
    cmpb $0, i_asize
    jne h_unknown
    movw i_sregs+S_ES, %es
    movw i_regs+R_EDI, %di
    movb i_regs+R_EAX, %al
    movw $1, %cx
    cmpb $0, i_rep
    je 1f
    movw i_regs+R_ECX, %cx
1:  testw $F_DF, i_flags
    jz 2f
    std
2:  rep stosb
    cld
    movw %di, i_regs+R_EDI
    cmpb $0, i_rep
    je 3f
    movw %cx, i_regs+R_ECX
3:  jmp i_next

# ---- The stack ----

# Pushes the [i_size]-byte value DX:AX.  Real mode keeps a 16-bit SP.
i_push:
    movb i_size, %cl
    xorb %ch, %ch
    subw %cx, i_regs+R_ESP
    call i_stack_ptr
    jmp i_put

# Pops DX:AX, of [i_size] bytes.
i_pop:
    call i_stack_ptr
    call i_get
    movb i_size, %cl
    xorb %ch, %ch
    addw %cx, i_regs+R_ESP
    ret

h_push:                     # 50h-57h: push reg
    call i_osz
    movb i_opc, %bl
    call i_regptr
    call i_get
    call i_push
    jmp i_next

h_pop:                      # 58h-5Fh: pop reg
    call i_osz
    call i_pop
    movb i_opc, %bl
    jmp i_to_bl

h_pushi:                    # 6Ah: push imm8, sign-extended
    call i_osz
    call i_simm8
    call i_push
    jmp i_next

# ---- Control transfers ----

# IP = IP + DX:AX, a displacement.  With 16-bit operands IP wraps; with
# 32-bit ones a target past FFFFh stops.
i_jrel:
    addw i_eip, %ax
    adcw $0, %dx
    cmpb $0, i_osize
    je 1f
    testw %dx, %dx
    jnz i_fault
1:  movw %ax, i_eip
    jmp i_next

h_jmp8:                     # EBh: jmp rel8
    call i_simm8
    jmp i_jrel

h_jmp:                      # E9h: jmp rel16/32
    call i_osz
    call i_imm
    jmp i_jrel

h_jcc8:                     # 70h-7Fh: jcc rel8
    call i_simm8
# Jumps by DX:AX when the condition in [i_opc] holds.
i_jcond:
    pushw %ax
    movb i_opc, %al
    call i_cond
    testb %al, %al
    popw %ax
    jz 1f
    jmp i_jrel
1:  jmp i_next

h_jcc:                      # 0Fh 80h-8Fh: jcc rel16/32
    call i_osz
    call i_imm
    jmp i_jcond

h_setcc:                    # 0Fh 90h-9Fh: setcc r/m8
    movb $1, i_size
    call i_modrm
    call i_rm_ptr
    call i_setdst
    movb i_opc, %al
    call i_cond
    call i_putdst
    jmp i_next

h_call:                     # E8h: call rel16/32
    call i_osz
    call i_imm
    pushw %dx
    pushw %ax
    movw i_eip, %ax
    xorw %dx, %dx
    call i_push
    popw %ax
    popw %dx
    jmp i_jrel

h_ret:                      # C3h: ret; with 66h, a 32-bit return address
    call i_osz
    call i_pop
    testw %dx, %dx
    jnz i_fault
    movw %ax, i_eip
    jmp i_next

h_int:                      # CDh 21h: int 21h, issued natively
    call i_byte
    cmpb i_int21+1, %al     # the one interrupt the core calls
    jne h_unknown
    movw i_sregs+S_ES, %es
    movw i_regs+R_EAX, %ax
    movw i_regs+R_EBX, %bx
    movw i_regs+R_ECX, %cx
    movw i_regs+R_EDX, %dx
    movw i_regs+R_ESI, %si
    movw i_regs+R_EDI, %di
    movw i_regs+R_EBP, %bp
    pushw i_sregs+S_DS
    call i_loadflags
    popw %ds
    .globl i_int21
i_int21:
    int $0x21
    pushf
    pushw %ds
    pushw %cs
    popw %ds
    popw i_sregs+S_DS
    movw %es, i_sregs+S_ES
    movw %ax, i_regs+R_EAX
    movw %bx, i_regs+R_EBX
    movw %cx, i_regs+R_ECX
    movw %dx, i_regs+R_EDX
    movw %si, i_regs+R_ESI
    movw %di, i_regs+R_EDI
    popw %ax
    andw $F_CF, %ax
    andw $~F_CF, i_flags
    orw %ax, i_flags
    jmp i_next

# ---- Shifts, multiply, divide ----

h_shift:                    # C1h /4 /5 /7: shl, shr, sar r/m,imm8
    call i_wsize
    call i_group
    movb %al, i_aluop
    call i_rm_ptr
    call i_setdst
    call i_byte
    andb $31, %al           # the 386 takes the count modulo 32
    movb %al, i_d
    movb %al, %cl
    xorb %ch, %ch
    testw %cx, %cx          # a count of 0 changes no flag
    jz 9f
    call i_getdst
    movw %ax, i_n           # the value before
    movw %dx, i_n+2
    movb i_aluop, %bl
    movb i_size, %bh
1:  call i_shift1
    loop 1b
    pushf
    popw %bp                # CF: the last bit out
    pushw %bp
    pushw %bx
    call i_putdst
    movw $0, i_src          # SF ZF from the result, CF OF 0
    movw $0, i_src+2
    movb $1, i_aluop
    call i_alu
    popw %bx
    popw %bp
    andw $F_CF, %bp
    orw %bp, i_flags
    cmpb $1, i_d            # OF is set for a count of 1 only
    jne 9f
    cmpb $4, %bl
    jne 5f
    movb i_flags, %al       # shl: OF = the top bit (SF) xor CF
    movb %al, %ah
    rolb $1, %al
    xorb %ah, %al
    testb $1, %al
    jmp 8f
5:  cmpb $5, %bl            # sar: OF 0; shr: OF = the top bit before
    jne 9f
    movw i_n, %ax
    cmpb $4, %bh
    jne 6f
    movw i_n+2, %ax
6:  cmpb $1, %bh
    jne 7f
    movb %al, %ah
7:  testb $0x80, %ah
8:  jz 9f
    orw $F_OF, i_flags
9:  jmp i_next

# DX:AX of size BH shifted one place: BL 4 shl, 5 shr, 7 sar.  CF = the bit
# shifted out.  Keeps CX.
i_shift1:
    cmpb $4, %bl
    jne 3f
    cmpb $4, %bh
    jne 1f
    shlw $1, %ax
    rclw $1, %dx
    ret
1:  cmpb $2, %bh
    jne 2f
    shlw $1, %ax
    ret
2:  shlb $1, %al
    ret
3:  cmpb $4, %bh
    jne 5f
    cmpb $5, %bl
    jne 4f
    shrw $1, %dx
    rcrw $1, %ax
    ret
4:  sarw $1, %dx
    rcrw $1, %ax
    ret
5:  cmpb $2, %bh
    jne 7f
    cmpb $5, %bl
    jne 6f
    shrw $1, %ax
    ret
6:  sarw $1, %ax
    ret
7:  cmpb $5, %bl
    jne 8f
    shrb $1, %al
    ret
8:  sarb $1, %al
    ret

h_imul:                     # 69h: imul reg,r/m,imm; 6Bh: imm8, sign-extended
    call i_osz
    call i_modrm
    call i_rm_ptr
    call i_get
    movw %ax, i_n
    movw %dx, i_n+2
    cmpb $0x6B, i_opc
    jne 1f
    call i_simm8
    jmp 2f
1:  call i_imm
2:  cmpb $4, i_size
    je 3f
    imulw i_n               # 16 bits: the CPU's own, CF = OF = does not fit
    pushf
    popw %bp
    jmp 4f
3:  movw %ax, i_d
    movw %dx, i_d+2
    call i_imul32
4:  call i_saveflags
    jmp i_to_reg

# DX:AX = the low 32 bits of [i_n] x [i_d], signed; in BP, CF and OF are set
# when the product does not fit 32 bits.  Changes [i_n] and [i_d].
i_imul32:
    movw i_n+2, %ax
    xorw i_d+2, %ax
    pushw %ax               # bit 15: the product's sign
    movw $i_n, %bx
    call i_abs32
    movw $i_d, %bx
    call i_abs32
    call i_umul32
    popw %ax
    testw %ax, %ax
    jns 1f
    notw %si
    notw %bx
    notw %cx
    notw %di
    addw $1, %si
    adcw $0, %bx
    adcw $0, %cx
    adcw $0, %di
1:  movw %bx, %ax           # it fits when CX:DI repeats the sign of BX
    cwd
    xorw %bp, %bp
    cmpw %dx, %cx
    jne 2f
    cmpw %dx, %di
    je 3f
2:  movw $F_OF+F_CF, %bp
3:  movw %si, %ax
    movw %bx, %dx
    ret

# The 32-bit value at BX = its magnitude.
i_abs32:
    testb $0x80, 3(%bx)
    jz 1f
    notw 2(%bx)
    negw (%bx)
    sbbw $-1, 2(%bx)
1:  ret

# SI:BX:CX:DI (low word first) = [i_n] x [i_d], both 32-bit and unsigned.
i_umul32:
    movw i_n, %ax
    mulw i_d
    movw %ax, %si
    movw %dx, %bx
    xorw %cx, %cx
    xorw %di, %di
    movw i_n, %ax
    mulw i_d+2
    addw %ax, %bx
    adcw %dx, %cx
    adcw $0, %di
    movw i_n+2, %ax
    mulw i_d
    addw %ax, %bx
    adcw %dx, %cx
    adcw $0, %di
    movw i_n+2, %ax
    mulw i_d+2
    addw %ax, %cx
    adcw %dx, %di
    ret

h_grp3:                     # F7h /3: neg; /6: div; /7: idiv
    call i_wsize
    call i_group
    pushw %ax
    call i_rm_ptr
    call i_setdst
    call i_get
    popw %cx
    cmpb $3, %cl
    jne 1f
    call i_setsrc           # neg: 0 - r/m
    xorw %ax, %ax
    xorw %dx, %dx
    movb $5, i_aluop
    jmp i_alu_tail
1:  cmpb $4, i_size
    je 3f
    movw %ax, %bx           # 16 bits: the CPU's own divide and divide error
                            # (the core divides signed in 32 bits only; an 8086
                            # refuses a 16-bit quotient of -32768, a 386 not)
    movw i_regs+R_EAX, %ax
    movw i_regs+R_EDX, %dx
    cmpb $6, %cl
    jne 2f
    divw %bx
    jmp 4f
2:  idivw %bx
4:  movw %ax, i_regs+R_EAX
    movw %dx, i_regs+R_EDX
    jmp i_next
3:  movw %ax, i_d           # 32 bits: EDX:EAX / [i_d]
    movw %dx, i_d+2
    movw i_regs+R_EAX, %ax
    movw %ax, i_n
    movw i_regs+R_EAX+2, %ax
    movw %ax, i_n+2
    movw i_regs+R_EDX, %ax
    movw %ax, i_n+4
    movw i_regs+R_EDX+2, %ax
    movw %ax, i_n+6
    cmpb $6, %cl
    jne 5f
    call i_udiv64
    jmp 6f
5:  call i_idiv64
6:  movw i_n, %ax
    movw %ax, i_regs+R_EAX
    movw i_n+2, %ax
    movw %ax, i_regs+R_EAX+2
    movw i_n+4, %ax
    movw %ax, i_regs+R_EDX
    movw i_n+6, %ax
    movw %ax, i_regs+R_EDX+2
    jmp i_next

# [i_n], 64 bits, divided by [i_d], 32 bits, unsigned: the quotient in the
# low half of [i_n], the remainder in the high half.  A divisor of 0 or a
# quotient past 32 bits is the divide error.
i_udiv64:
    movw i_n+6, %ax
    cmpw i_d+2, %ax
    jb 1f
    ja i_divide_error
    movw i_n+4, %ax
    cmpw i_d, %ax
    jae i_divide_error
1:  cmpw $0, i_d+2
    jne 2f
    movw i_d, %bx           # a 16-bit divisor: two of the CPU's divides
    movw i_n+4, %dx
    movw i_n+2, %ax
    divw %bx
    movw %ax, i_n+2
    movw i_n, %ax
    divw %bx
    movw %ax, i_n
    movw %dx, i_n+4
    movw $0, i_n+6
    ret
2:  movw i_n, %si           # else shift and subtract, a bit at a time
    movw i_n+2, %di
    movw i_n+4, %ax
    movw i_n+6, %dx
    movw i_d, %bx
    movw i_d+2, %bp
    movw $32, %cx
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
    movw %si, i_n
    movw %di, i_n+2
    movw %ax, i_n+4
    movw %dx, i_n+6
    ret

# As i_udiv64, signed: the quotient must fit 32 bits signed, the remainder
# takes the dividend's sign.
i_idiv64:
    movw i_n+6, %ax
    pushw %ax               # bit 15: the dividend's sign
    xorw i_d+2, %ax
    pushw %ax               # bit 15: the quotient's sign
    testb $0x80, i_n+7
    jz 1f
    notw i_n
    notw i_n+2
    notw i_n+4
    notw i_n+6
    addw $1, i_n
    adcw $0, i_n+2
    adcw $0, i_n+4
    adcw $0, i_n+6
1:  movw $i_d, %bx
    call i_abs32
    call i_udiv64
    popw %ax
    testw %ax, %ax
    js 2f
    testb $0x80, i_n+3      # positive: at most 7FFFFFFFh
    jnz i_divide_error
    jmp 3f
2:  cmpw $0x8000, i_n+2     # negative: at most 80000000h
    jb 4f
    ja i_divide_error
    cmpw $0, i_n
    jne i_divide_error
4:  notw i_n+2
    negw i_n
    sbbw $-1, i_n+2
3:  popw %ax
    testw %ax, %ax
    jns 5f
    notw i_n+6
    negw i_n+4
    sbbw $-1, i_n+6
5:  ret

i_divide_error:             # what the 386 does: interrupt 0
    int $0
    jmp i_fault

# ---- Stopping ----

h_unknown:
    movw $i_t_cpu, %dx
    movw $i_t_fault - i_t_cpu, %cx
    jmp i_stop
i_fault:
    movw $i_t_fault, %dx
    movw $i_t_0f - i_t_fault, %cx
# Text DX (CX bytes), then "opcode XXh at YYYYh" on standard error; errorlevel 3.
i_stop:
    pushw %cs
    popw %ds
    movw $__interp_stack_top, %sp
    call i_puts
    cmpb $0, i_esc
    je 1f
    movw $i_t_0f, %dx
    movw $2, %cx
    call i_puts
1:  movw $i_hex, %di
    movb i_opc, %al
    call i_hex2
    movw $i_hex, %dx
    movw $2, %cx
    call i_puts
    movw $i_t_at, %dx
    movw $5, %cx
    call i_puts
    movw $i_hex, %di
    movb i_ip0+1, %al
    call i_hex2
    movb i_ip0, %al
    call i_hex2
    movw $i_hex, %dx
    movw $4, %cx
    call i_puts
    movw $i_t_end, %dx
    movw $3, %cx
    call i_puts
    movw $0x4c03, %ax
    int $0x21

i_puts:                     # writes CX bytes from DX to standard error
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
    ret

# Two hex digits of AL at DI, DI moves past them.
i_hex2:
    pushw %ax
    movb $4, %cl
    shrb %cl, %al
    call i_hex1
    popw %ax
i_hex1:
    andb $15, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 1f
    addb $7, %al
1:  movb %al, (%di)
    incw %di
    ret

i_t_cpu:   .ascii "dateline: needs an 80386 or later: opcode "
i_t_fault: .ascii "dateline: address past FFFFh: opcode "
i_t_0f:    .ascii "0F"
i_t_at:    .ascii "h at "
i_t_end:   .ascii "h\r\n"

# ---- Tables ----

# 16-bit addressing, by r/m: the places of the two registers it adds.
i_ea16:
    .byte R_EBX, R_ESI, R_EBX, R_EDI, R_EBP, R_ESI, R_EBP, R_EDI
    .byte R_ESI, R_NONE, R_EDI, R_NONE, R_EBP, R_NONE, R_EBX, R_NONE

    .balign 2
i_handlers:                 # by the numbers in i_optab and i_0ftab
    .word h_unknown, h_p66, h_p67, h_pseg, h_prep, h_alu, h_grp1, h_test
    .word h_movto, h_movfrom, h_lea, h_movseg, h_cwd, h_moffs, h_stos, h_movimm
    .word h_shift, h_ret, h_movrmi, h_int, h_call, h_jmp, h_jmp8, h_grp3
    .word h_grp5, h_incdec, h_push, h_pop, h_imul, h_pushi, h_jcc8, h_esc
    .word h_jcc, h_setcc, h_movx
    .set P66, 1
    .set P67, 2
    .set PSEG, 3
    .set PREP, 4
    .set ALU, 5
    .set GRP1, 6
    .set TEST, 7
    .set MOVTO, 8
    .set MOVFROM, 9
    .set LEA, 10
    .set MOVSEG, 11
    .set CWD, 12
    .set MOFFS, 13
    .set STOS, 14
    .set MOVIMM, 15
    .set SHIFT, 16
    .set RET, 17
    .set MOVRMI, 18
    .set INT, 19
    .set CALL, 20
    .set JMP, 21
    .set JMP8, 22
    .set GRP3, 23
    .set GRP5, 24
    .set INCDEC, 25
    .set PUSH, 26
    .set POP, 27
    .set IMUL, 28
    .set PUSHI, 29
    .set JCC8, 30
    .set ESC, 31
    .set JCC, 32
    .set SETCC, 33
    .set MOVX, 34

# The group opcodes and, as bits 0-7, the ModRM reg operations each runs.
    .globl i_groups
i_groups:
    .byte 0x80, 0x82        # /1 or, /7 cmp
    .byte 0x81, 0xA1        # /0 add, /5 sub, /7 cmp
    .byte 0x83, 0xB5        # /0 add, /2 adc, /4 and, /5 sub, /7 cmp
    .byte 0xC1, 0xB0        # /4 shl, /5 shr, /7 sar
    .byte 0xC6, 0x01        # /0 mov
    .byte 0xC7, 0x01        # /0 mov
    .byte 0xF7, 0xC8        # /3 neg, /6 div, /7 idiv
    .byte 0xFF, 0x01        # /0 inc
    .byte 0, 0

# Each opcode's handler, 0 for none.
    .globl i_optab
i_optab:
    .byte 0, ALU, 0, ALU, 0, ALU, 0, 0, 0, 0, 0, 0, 0, 0, 0, ESC   # 00h-0Fh
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   # 10h-1Fh
    .byte 0, 0, 0, 0, 0, 0, PSEG, 0, 0, ALU, 0, ALU, 0, 0, PSEG, 0   # 20h-2Fh
    .byte ALU, ALU, 0, 0, 0, 0, PSEG, 0, ALU, ALU, 0, 0, ALU, ALU, PSEG, 0   # 30h-3Fh
    .byte INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC, INCDEC   # 40h-4Fh
    .byte PUSH, PUSH, PUSH, PUSH, PUSH, PUSH, PUSH, PUSH, POP, POP, POP, POP, POP, POP, POP, POP   # 50h-5Fh
    .byte 0, 0, 0, 0, PSEG, PSEG, P66, P67, 0, IMUL, PUSHI, IMUL, 0, 0, 0, 0   # 60h-6Fh
    .byte JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8, JCC8   # 70h-7Fh
    .byte GRP1, GRP1, 0, GRP1, TEST, TEST, 0, 0, MOVTO, MOVTO, MOVFROM, MOVFROM, 0, LEA, MOVSEG, 0   # 80h-8Fh
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, CWD, 0, 0, 0, 0, 0, 0   # 90h-9Fh
    .byte MOFFS, MOFFS, 0, MOFFS, 0, 0, 0, 0, 0, 0, STOS, 0, 0, 0, 0, 0   # A0h-AFh
    .byte MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM, MOVIMM   # B0h-BFh
    .byte 0, SHIFT, 0, RET, 0, 0, MOVRMI, MOVRMI, 0, 0, 0, 0, 0, INT, 0, 0   # C0h-CFh
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   # D0h-DFh
    .byte 0, 0, 0, 0, 0, 0, 0, 0, CALL, JMP, 0, JMP8, 0, 0, 0, 0   # E0h-EFh
    .byte 0, 0, PREP, PREP, 0, 0, 0, GRP3, 0, 0, 0, 0, 0, 0, 0, GRP5   # F0h-FFh

# Two-byte opcodes 0Fh 80h-BFh.
    .globl i_0ftab
i_0ftab:
    .byte JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC   # 0F 80h-8Fh
    .byte SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC, SETCC   # 0F 90h-9Fh
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   # 0F A0h-AFh
    .byte 0, 0, 0, 0, 0, 0, MOVX, MOVX, 0, 0, 0, 0, 0, 0, MOVX, MOVX   # 0F B0h-BFh

    # Back to what the compiler's own code is assembled as.
    .arch default
    .code16gcc
)");
