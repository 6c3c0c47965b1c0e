#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""DATELINE.COM on an 8086, a 286 and a 386, emulated with Unicorn.

Usage: cpu_test.py DATELINE.COM DATELINE.COM.map

A small DOS of the test's own serves interrupt 21h (2Ah, 2Ch, 40h, 4Ch) and
gives the program a prefix and an environment block.  As an older CPU, every
instruction is checked before it runs and the run stops on the first opcode
that CPU lacks; after each PUSHF the stored FLAGS word gets that CPU's bits
12-15 (always set on an 8086 or 186, always clear on a 286 in real mode).
The program must refuse the 8086 and the 286 with a message and errorlevel 3
before any such opcode, and print the date line as a 386.  The harness is
checked too: with the CPU test jumped over (a JMP to _start386, from the
link map, at 100h), it must stop on a forbidden opcode.
"""
import re
import sys

from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INTR, UC_MODE_16, Uc
from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                               UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_SP, UC_X86_REG_SS)

SEGMENT = 0x1000      # the program's segment: prefix at 0, image at 100h
ENV_SEGMENT = 0x0F00  # the environment block, below it
BLOCK_PARAGRAPHS = 0x1000  # 64 KB of memory for the program
CLOCK = (1990, 7, 4, 9, 8, 7)  # the reading Get Date and Get Time deliver
TZ = b"EST5EDT"
LINE = b"Wed Jul 04 09:08:07 1990\r\n"
REFUSAL = b"dateline: needs an 80386 or later\r\n"

# Instruction bytes each CPU lacks, after any prefix it has (segment
# overrides, LOCK, REP): 0Fh (two-byte opcodes), 60h-6Fh (PUSHA to OUTS,
# PUSH and IMUL with immediates), C0h/C1h (shifts by an immediate), C8h/C9h
# (ENTER, LEAVE), and the 386's operand-size, address-size, FS and GS
# prefixes.  A 286 has all of the 186's additions.
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
FORBIDDEN = {
    "8086": {0x0F, 0xC0, 0xC1, 0xC8, 0xC9, 0x66, 0x67, 0x64, 0x65} | set(range(0x60, 0x70)),
    "286": {0x0F, 0x66, 0x67, 0x64, 0x65},
    "386": set(),
}
# FLAGS bits 12-15 as PUSHF stores them; None: as the emulated CPU has them.
HIGH_FLAGS = {"8086": 0xF000, "286": 0x0000, "386": None}


def linear(segment, offset):
    return (segment << 4) + offset


def run(image, cpu):
    """Runs image as `cpu`; returns (errorlevel or None, {handle: bytes}, forbidden opcode or None)."""
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x100000)
    psp = bytearray(256)
    psp[0:2] = b"\xCD\x20"
    psp[2:4] = (SEGMENT + BLOCK_PARAGRAPHS).to_bytes(2, "little")
    psp[0x2C:0x2E] = ENV_SEGMENT.to_bytes(2, "little")
    psp[0x80:0x82] = b"\x00\x0D"
    uc.mem_write(linear(SEGMENT, 0), bytes(psp))
    uc.mem_write(linear(SEGMENT, 0x100), image)
    uc.mem_write(linear(ENV_SEGMENT, 0), b"PATH=Z:\\\0TZ=" + TZ + b"\0\0\x01\0C:\\DATELINE.COM\0")
    for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(reg, SEGMENT)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)  # as DOS leaves it, a zero word on top

    state = {"level": None, "out": {}, "forbidden": None, "pushf": False}

    def on_code(uc, address, size, _):
        if state["pushf"]:  # the instruction after a PUSHF: the word it stored is on top
            state["pushf"] = False
            sp = linear(SEGMENT, uc.reg_read(UC_X86_REG_SP))
            word = int.from_bytes(uc.mem_read(sp, 2), "little")
            uc.mem_write(sp, ((word & 0x0FFF) | HIGH_FLAGS[cpu]).to_bytes(2, "little"))
        code = bytes(uc.mem_read(address, max(size, 1)))
        i = 0
        while i < len(code) - 1 and code[i] in PREFIXES:
            i += 1
        if code[i] in FORBIDDEN[cpu]:
            state["forbidden"] = "%02Xh at %04Xh" % (code[i], address - linear(SEGMENT, 0))
            uc.emu_stop()
        elif code[i] == 0x9C and HIGH_FLAGS[cpu] is not None:
            state["pushf"] = True

    def set_carry(uc, carry):
        flags = uc.reg_read(UC_X86_REG_EFLAGS)
        uc.reg_write(UC_X86_REG_EFLAGS, (flags | 1) if carry else (flags & ~1))

    def on_interrupt(uc, number, _):
        ax = uc.reg_read(UC_X86_REG_AX)
        service = ax >> 8
        if number != 0x21:
            state["forbidden"] = "interrupt %02Xh" % number
            uc.emu_stop()
        elif service == 0x2A:
            year, month, day = CLOCK[:3]
            uc.reg_write(UC_X86_REG_CX, year)
            uc.reg_write(UC_X86_REG_DX, month << 8 | day)
            uc.reg_write(UC_X86_REG_AX, ax & 0xFF00 | 3)  # a Wednesday
        elif service == 0x2C:
            hour, minute, second = CLOCK[3:]
            uc.reg_write(UC_X86_REG_CX, hour << 8 | minute)
            uc.reg_write(UC_X86_REG_DX, second << 8)
        elif service == 0x40:
            handle, count = uc.reg_read(UC_X86_REG_BX), uc.reg_read(UC_X86_REG_CX)
            data = bytes(uc.mem_read(linear(uc.reg_read(UC_X86_REG_DS), uc.reg_read(UC_X86_REG_DX)), count))
            state["out"][handle] = state["out"].get(handle, b"") + data
            uc.reg_write(UC_X86_REG_AX, count)
            set_carry(uc, False)
        elif service == 0x4C:
            state["level"] = ax & 0xFF
            uc.emu_stop()
        else:
            state["forbidden"] = "int 21h service %02Xh" % service
            uc.emu_stop()

    uc.hook_add(UC_HOOK_CODE, on_code)
    uc.hook_add(UC_HOOK_INTR, on_interrupt)
    uc.emu_start(0x100, 0, count=5_000_000)
    return state["level"], state["out"], state["forbidden"]


def main():
    image = open(sys.argv[1], "rb").read()
    start386 = int(re.search(r"0x([0-9a-f]+)\s+_start386\b", open(sys.argv[2]).read()).group(1), 16)
    # The same program with its CPU test jumped over: JMP near to _start386.
    unchecked = b"\xE9" + ((start386 - 0x103) & 0xFFFF).to_bytes(2, "little") + image[3:]
    first_386_opcode = (None, {}, "66h at %04Xh" % start386)
    cases = [
        ("as an 8086", image, "8086", (3, {2: REFUSAL}, None)),
        ("as a 286", image, "286", (3, {2: REFUSAL}, None)),
        ("as a 386", image, "386", (0, {1: LINE}, None)),
        ("no CPU test, as an 8086", unchecked, "8086", first_386_opcode),
        ("no CPU test, as a 286", unchecked, "286", first_386_opcode),
    ]
    failed = 0
    for name, program, cpu, expected in cases:
        result = run(program, cpu)
        level, out, forbidden = result
        print("%-24s errorlevel %s, handle 1 %r, handle 2 %r, stopped on %s" %
              (name, level, out.get(1, b""), out.get(2, b""), forbidden or "nothing"))
        if result != expected:
            failed += 1
            print("  FAILED: expected errorlevel %s, output %r, stop on %s" % expected)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
