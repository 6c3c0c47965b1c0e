#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""DATELINE.COM on an 8086, a 286 and a 386, emulated with Unicorn.

Usage: cpu_check.py DATELINE.COM DATELINE.COM.386.syms TOOLS translate.cmake
  TOOLS: the build's translate86-tools.cmake, to translate changed copies.

A small DOS of the test's own serves interrupt 21h (2Ah, 2Ch, 40h, 4Ch) and
gives the program a prefix, a memory block and an environment block.  As an
older CPU, every instruction is checked before it runs and the run stops on
the first opcode that CPU lacks; after each PUSHF the stored FLAGS word gets
that CPU's bits 12-15 (always set on an 8086 or 186, always clear on a 286 in
real mode).  Every run also stops on a write outside the program's memory
block and on a read of the environment past its 32 KB.

As an 8086 or a 286, the run also stops on an instruction that means one
thing there and another on a later CPU (PUSH SP, a shift by 32 or more,
IDIV).

The cases: the program, the one 8086 translation that every CPU runs,
prints the date line as an 8086, a 286 and a 386.  Code planted in a copy and
translated again stops with a message and errorlevel 3 where a 386 would
fault (an operand past FFFFh) or where the translation cannot go (a return
to where no call left), and a division by zero issues interrupt 0.  Then
what DOSBox cannot show: the
environment lookup (TZ first, names that share letters with TZ, a full
32 KB block, a block with no end inside 32 KB), writes that DOS cuts short,
writes of nothing and writes that fail with each DOS error, a block just as
large as the program needs and one paragraph smaller, with TZ unset, of an
ordinary length and of 400 characters (the copy of TZ takes its own
length), and a start with the direction flag set.
"""
import sys

from retranslate import SEGMENT, Image
from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INTR, UC_HOOK_MEM_READ, UC_HOOK_MEM_WRITE, UC_MODE_16, Uc
from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                               UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_IP, UC_X86_REG_SP,
                               UC_X86_REG_SS)

ENV_SEGMENT = 0x0100  # the environment block, below it, with 32 KB and more free after it
ENV_BYTES = 32768     # the most DOS gives an environment block
BLOCK_PARAGRAPHS = 0x1000  # 64 KB of memory for the program, unless a case says otherwise
FILL = b"\xA5"  # what the program's block holds before the program is loaded
CLOCK = (1990, 7, 4, 9, 8, 7)  # the reading Get Date and Get Time deliver
ENV = b"PATH=Z:\\\0TZ=EST5EDT\0\0\x01\0C:\\DATELINE.COM\0"
LINE = b"Wed Jul 04 09:08:07 1990\r\n"
# What the translation says where it cannot go on, and of an operand past
# the segment's end.
def refusal(opcode, at):
    return b"dateline: needs an 80386 or later: opcode %s at %04Xh\r\n" % (opcode, at)


def fault(opcode, at):
    return b"dateline: address past FFFFh: opcode %s at %04Xh\r\n" % (opcode, at)


ABORT = b"Abnormal program termination\r\n"
# The April changeover hour tells which zone was read: the built-in zone (or
# any with daylight time) shows it an hour earlier, GMT0 as it is.
GAP_CLOCK = (1987, 4, 5, 2, 30, 0)
GAP_BUILTIN = b"Sun Apr 05 01:30:00 1987\r\n"
GAP_GMT = b"Sun Apr 05 02:30:00 1987\r\n"
# The memory cases' zones: unset, ordinary, and 400 characters (the zone
# and its daylight name, then a rule of 393 characters that the parse
# reads past), each with the line it gives at CLOCK.
MEMORY_ZONES = [(None, LINE), (b"EST5EDT", LINE), (b"EST5EDT" + b"," * 393, LINE)]
CPU_NAMES = {"8086": "an 8086", "286": "a 286", "386": "a 386"}


def write_error(reason):
    return b"dateline: write error: " + reason + b"\r\n"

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


def apart(uc, code):
    """What makes instruction `code` (its prefixes past) mean one thing on
    an 8086 and another on a later CPU, with the machine's registers as they
    are, or None: PUSH SP (the 8086 pushes SP as decremented, later CPUs as
    it was), a shift or rotate by a CL of 32 or more (the 8086 shifts by all
    of it, later CPUs by its low 5 bits), and IDIV (the 8086 faults on a
    quotient of -128 or -32768, which later CPUs return)."""
    op = code[0]
    reg = code[1] >> 3 & 7 if len(code) > 1 else None
    if op == 0x54 or (op == 0xFF and code[1] == 0xF4):
        return "PUSH SP"
    if op in (0xD2, 0xD3) and uc.reg_read(UC_X86_REG_CX) & 0xFF >= 32:
        return "a shift by CL=%d" % (uc.reg_read(UC_X86_REG_CX) & 0xFF)
    if op in (0xF6, 0xF7) and reg == 7:
        return "IDIV"
    return None


# FLAGS bits 12-15 as PUSHF stores them; None: as the emulated CPU has them.
HIGH_FLAGS = {"8086": 0xF000, "286": 0x0000, "386": None}


def linear(segment, offset):
    return (segment << 4) + offset


def tz_value(env):
    """The value of the first entry named TZ exactly, within the block's 32 KB, or None."""
    block = env[:ENV_BYTES]
    at = 0
    while at < len(block) and block[at] != 0:
        end = block.find(b"\0", at)
        entry = block[at:end if end >= 0 else len(block)]
        if entry.startswith(b"TZ="):
            return entry[3:]
        if end < 0:
            return None
        at = end + 1
    return None


def run(image, cpu, env=ENV, paragraphs=BLOCK_PARAGRAPHS, clock=CLOCK, writes=(), direction=False, setup=None,
        limit=5_000_000, tzcopy=None, pauses=None, sp_at_top=False):
    """Runs image as `cpu`; returns (errorlevel or None, {handle: bytes}, stop reason or None).

    writes: what DOS does with the program's first writes to handle 1, in
    turn: ("short", n) takes n bytes, ("error", code) fails with carry set;
    later writes take every byte.  direction: start with DF set.  setup:
    called with the machine before it starts, to add hooks.  limit: the
    most instructions it runs.  tzcopy: the offset of the program's copy of
    the TZ value, to stop on a read of it past the value's zero byte.
    pauses: a list that a hook may put a function of the machine in, after
    stopping it with emu_stop: the run calls it and goes on from where it
    stopped, with a block translated afresh.  (A FLAGS written inside a
    hook, the code after it would take as the instruction before left them.)
    sp_at_top: for a block under 64 KB, start with SP at the block's top, as
    DOS may, in place of FFFEh.  Every write must fall inside the block:
    one below the program's segment or past the block's end stops the run,
    naming the address and the instruction.
    """
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x100000)
    # DOS leaves the block it gives a program as it found it, and Unicorn's
    # memory starts zeroed: fill the block, so that nothing the program reads
    # before writing it can pass for cleared.
    uc.mem_write(linear(SEGMENT, 0), FILL * (16 * paragraphs))
    psp = bytearray(256)
    psp[0:2] = b"\xCD\x20"
    psp[2:4] = (SEGMENT + paragraphs).to_bytes(2, "little")
    psp[0x2C:0x2E] = ENV_SEGMENT.to_bytes(2, "little")
    psp[0x80:0x82] = b"\x00\x0D"
    uc.mem_write(linear(SEGMENT, 0), bytes(psp))
    uc.mem_write(linear(SEGMENT, 0x100), image)
    uc.mem_write(linear(ENV_SEGMENT, 0), env)
    for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(reg, SEGMENT)
    # As DOS leaves it: FFFEh, with a zero word on top, even past a smaller
    # block; or, for a block under 64 KB, the block's top.
    sp = 16 * paragraphs - 2 if sp_at_top and paragraphs < 0x1000 else 0xFFFE
    uc.mem_write(linear(SEGMENT, sp), b"\0\0")
    uc.reg_write(UC_X86_REG_SP, sp)
    if direction:
        uc.reg_write(UC_X86_REG_EFLAGS, uc.reg_read(UC_X86_REG_EFLAGS) | 0x400)

    state = {"level": None, "out": {}, "stop": None, "pushf": None, "writes": list(writes)}

    def stop(reason):
        if state["stop"] is None:
            state["stop"] = reason
        uc.emu_stop()

    def on_code(uc, address, size, _):
        # The instruction after a PUSHF: the word it stored is on top.  (Where
        # a hook paused the run at the PUSHF itself, it fires there again,
        # before the PUSHF has run: the top is not its word yet.)
        if state["pushf"] is not None and state["pushf"] != address:
            state["pushf"] = None
            sp = linear(SEGMENT, uc.reg_read(UC_X86_REG_SP))
            word = int.from_bytes(uc.mem_read(sp, 2), "little")
            uc.mem_write(sp, ((word & 0x0FFF) | HIGH_FLAGS[cpu]).to_bytes(2, "little"))
        code = bytes(uc.mem_read(address, max(size, 1)))
        i = 0
        while i < len(code) - 1 and code[i] in PREFIXES:
            i += 1
        if code[i] in FORBIDDEN[cpu]:
            stop("%02Xh at %04Xh" % (code[i], address - linear(SEGMENT, 0)))
        elif cpu != "386" and (why := apart(uc, code[i:])):
            stop("%s at %04Xh" % (why, address - linear(SEGMENT, 0)))
        elif code[i] == 0x9C and HIGH_FLAGS[cpu] is not None:
            state["pushf"] = address

    def on_stray_write(uc, access, address, size, value, _):
        stop("write outside the block at %05Xh by the instruction at %04Xh" % (address, uc.reg_read(UC_X86_REG_IP)))

    def on_read_past_environment(uc, access, address, size, value, _):
        stop("read past the environment at %05Xh" % address)

    def set_carry(uc, carry):
        flags = uc.reg_read(UC_X86_REG_EFLAGS)
        uc.reg_write(UC_X86_REG_EFLAGS, (flags | 1) if carry else (flags & ~1))

    def on_interrupt(uc, number, _):
        ax = uc.reg_read(UC_X86_REG_AX)
        service = ax >> 8
        if number != 0x21:
            stop("interrupt %02Xh" % number)
        elif service == 0x2A:
            year, month, day = clock[:3]
            uc.reg_write(UC_X86_REG_CX, year)
            uc.reg_write(UC_X86_REG_DX, month << 8 | day)
            uc.reg_write(UC_X86_REG_AX, ax & 0xFF00 | 3)  # the weekday, which the program ignores
        elif service == 0x2C:
            hour, minute, second = clock[3:]
            uc.reg_write(UC_X86_REG_CX, hour << 8 | minute)
            uc.reg_write(UC_X86_REG_DX, second << 8)
        elif service == 0x40:
            handle, count = uc.reg_read(UC_X86_REG_BX), uc.reg_read(UC_X86_REG_CX)
            data = bytes(uc.mem_read(linear(uc.reg_read(UC_X86_REG_DS), uc.reg_read(UC_X86_REG_DX)), count))
            how = state["writes"].pop(0) if handle == 1 and state["writes"] else ("short", count)
            if how[0] == "error":
                uc.reg_write(UC_X86_REG_AX, how[1])
                set_carry(uc, True)
                return
            taken = min(how[1], count)
            if taken:
                state["out"][handle] = state["out"].get(handle, b"") + data[:taken]
            uc.reg_write(UC_X86_REG_AX, taken)
            set_carry(uc, False)
        elif service == 0x4C:
            state["level"] = ax & 0xFF
            uc.emu_stop()
        else:
            stop("int 21h service %02Xh" % service)

    if FORBIDDEN[cpu] or HIGH_FLAGS[cpu] is not None:
        uc.hook_add(UC_HOOK_CODE, on_code)
    uc.hook_add(UC_HOOK_INTR, on_interrupt)
    uc.hook_add(UC_HOOK_MEM_WRITE, on_stray_write, begin=0, end=linear(SEGMENT, 0) - 1)
    uc.hook_add(UC_HOOK_MEM_WRITE, on_stray_write, begin=linear(SEGMENT + paragraphs, 0), end=0xFFFFF)
    # From the environment's end up to the program: the first bytes a lookup
    # that ran on would read.
    uc.hook_add(UC_HOOK_MEM_READ, on_read_past_environment, begin=linear(ENV_SEGMENT, ENV_BYTES),
                end=linear(SEGMENT, 0) - 1)
    value = tz_value(env)
    if tzcopy is not None and value is not None:
        def on_read_past_value(uc, access, address, size, v, _):
            stop("read past the TZ value at %04Xh" % (address - linear(SEGMENT, 0)))
        uc.hook_add(UC_HOOK_MEM_READ, on_read_past_value, begin=linear(SEGMENT, tzcopy + len(value) + 1),
                    end=linear(SEGMENT, tzcopy + ENV_BYTES - 1))
    if setup:
        setup(uc)
    uc.emu_start(0x100, 0, count=limit)
    # Each pause runs at least one instruction: a fault that loops stops at the limit all the same.
    for _ in range(limit):
        if not pauses or state["level"] is not None or state["stop"] is not None:
            break
        while pauses:
            pauses.pop(0)(uc)
        uc.emu_start(uc.reg_read(UC_X86_REG_IP), 0, count=limit)
    return state["level"], state["out"], state["stop"]


def environment(*entries, end=True):
    """An environment block of NAME=value entries, ended by an empty entry when `end`."""
    return b"".join(e + b"\0" for e in entries) + (b"\0" if end else b"")


def full_environment(last):
    """32 KB exactly: filler entries, then `last` and the empty entry at the very end."""
    tail = last + b"\0\0"
    filler = []
    room = ENV_BYTES - len(tail)
    while room > 0:
        n = min(room, 200) - 1  # one entry of n bytes and its zero
        if room - (n + 1) in range(1, 4):  # never leave less room than an entry needs
            n -= 4
        filler.append(b"F=" + b"x" * (n - 2))
        room -= n + 1
    block = b"".join(f + b"\0" for f in filler) + tail
    assert len(block) == ENV_BYTES, len(block)
    return block


# movl $0x8000,%eax; movl %eax,%ebx; movzwl %ax,%eax; movzwl %bx,%ebx;
# addl %ebx,%eax; movb (%eax),%cl
SUM_PAST = b"\x66\xb8\x00\x80\x00\x00\x66\x89\xc3\x66\x0f\xb7\xc0\x66\x0f\xb7\xdb\x66\x01\xd8\x67\x8a\x08"
# movl $0xfff0,%ebx; movl $0x10,%esi; movl (%ebx,%esi,1),%eax: a base and
# an index the ranges know, folded into one displacement, at 10000h
FOLDED_PAST = b"\x66\xbb\xf0\xff\x00\x00\x66\xbe\x10\x00\x00\x00\x67\x66\x8b\x04\x33"
# movl $0xfff1,%esi; xorl %eax,%eax; 1: incl %eax; cmpl $16,%eax; je 2f;
# movb (%esi,%eax,1),%dl; jmp 1b; 2: jmp 2b: a counter the ranges bound by
# its compare (1 to 15), which takes the address to 10000h
COUNTER_PAST = b"\x66\xbe\xf1\xff\x00\x00\x66\x31\xc0\x66\x40\x66\x83\xf8\x10\x74\x06\x67\x8a\x14\x06\xeb\xf2\xeb\xfe"
# movl $0xfffe,%eax; movl %eax,0x4100; movl 0x4100,%esi; movl (%esi),%ecx:
# a double word at FFFEh through ESI alone, of a value no range knows
HOME_PAST = b"\x66\xb8\xfe\xff\x00\x00\x66\xa3\x00\x41\x66\x8b\x36\x00\x41\x67\x66\x8b\x0e"
# movl $0xfffe,%eax (or $1); movzwl %ax,%ebx; movb 2(%ebx),%cl (or -2)
ZEXT_UP = b"\x66\xb8\xfe\xff\x00\x00\x66\x0f\xb7\xd8\x67\x8a\x4b\x02"
ZEXT_DOWN = b"\x66\xb8\x01\x00\x00\x00\x66\x0f\xb7\xd8\x67\x8a\x4b\xfe"
# movl $0xfffc,%esp; calll 1f; 2: jmp 2b; 1: pushl %ebp; movl %esp,%ebp;
# movl 10(%ebp),%edi (a double word at FFFEh)
FRAME_PAST = (b"\x66\xbc\xfc\xff\x00\x00\x66\xe8\x02\x00\x00\x00\xeb\xfe\x66\x55\x66\x89\xe5"
              b"\x67\x66\x8b\x7d\x0a")
# movl $0xfff0,%esp; movl %esp,%ebp; calll 1f; movl -4(%ebp),%eax; 2: jmp 2b;
# 1: pushl %ebp; movl $0x1234,(%esp); popl %ebp; retl
EBP_CHANGED = (b"\x66\xbc\xf0\xff\x00\x00\x66\x89\xe5\x66\xe8\x07\x00\x00\x00\x67\x66\x8b\x45\xfc\xeb\xfe"
               b"\x66\x55\x67\x66\xc7\x04\x24\x34\x12\x00\x00\x66\x5d\x66\xc3")


# The same with only the high word changed: pushl %ebp; movw $1,2(%esp);
# popl %ebp; retl.  EBP is then 1FFF0h, and -4(%ebp) past FFFFh.
EBP_HIGH_CHANGED = EBP_CHANGED[:22] + b"\x66\x55\x67\xc7\x44\x24\x02\x01\x00\x66\x5d\x66\xc3"


# movl $0xfff0,%esp; calll 1f; pushl %eax; calll 1f; 2: jmp 2b;
# 1: pushl %ebp; movl %esp,%ebp; calll 3f; movl -4(%ebp),%eax; popl %ebp; retl;
# 3: pushl %ebp; movl $0x1234,(%esp); popl %ebp; retl
EBP_CHANGED_DEEP = (b"\x66\xbc\xf0\xff\x00\x00\x66\xe8\x0a\x00\x00\x00\x66\x50\x66\xe8\x02\x00\x00\x00"
                    b"\xeb\xfe\x66\x55\x66\x89\xe5\x66\xe8\x09\x00\x00\x00\x67\x66\x8b\x45\xfc\x66\x5d"
                    b"\x66\xc3\x66\x55\x67\x66\xc7\x04\x24\x34\x12\x00\x00\x66\x5d\x66\xc3")


def main():
    program = Image(*sys.argv[1:5])
    image = program.bytes
    needed, tzcopy = program.sym["__stack_paragraphs"], program.sym["__tzcopy"]

    plant = program.for_planting()
    start386 = plant.sym["_start386"]  # where planted code goes, in the link with the whole run-time

    def planted(code):
        """The program with `code` at _start386, translated again."""
        return plant.with_code(code)[0]
    # An environment with no empty entry inside its 32 KB; a TZ just past the
    # bound would be read if the lookup ran on.
    endless = (b"A=" + b"y" * 97 + b"\0") * (ENV_BYTES // 100) + b"B=" + b"z" * (ENV_BYTES % 100 - 3) + b"\0"
    assert len(endless) == ENV_BYTES
    endless += b"TZ=GMT0\0\0"
    gap = {"clock": GAP_CLOCK, "tzcopy": tzcopy}
    # A value that runs to the block's very end, with no zero byte inside it.
    unended = full_environment(b"TZ=GMT0")[:-9] + b"P\0TZ=GMT0"
    assert len(unended) == ENV_BYTES
    unended += b"X\0\0"
    # The lookup: exact names only, TZ wherever it stands, each as a 386 and
    # through the translation as an 8086.
    lookups = [
        ("TZ first", environment(b"TZ=GMT0", b"PATH=Z:\\"), GAP_GMT),
        ("no TZ", environment(b"PATH=Z:\\"), GAP_BUILTIN),
        ("T= before TZ", environment(b"T=EST5EDT", b"TZ=GMT0"), GAP_GMT),
        ("TZX= before TZ", environment(b"TZX=EST5EDT", b"TZ=GMT0"), GAP_GMT),
        ("TZA= before TZ", environment(b"TZA=EST5EDT", b"TZ=GMT0"), GAP_GMT),
        ("XZ= and XTZ= before TZ", environment(b"XZ=EST5EDT", b"XTZ=EST5EDT", b"TZ=GMT0"), GAP_GMT),
        ("TZ= inside a value", environment(b"A=TZ=GMT0"), GAP_BUILTIN),
        ("TZ empty", environment(b"TZ=", b"TZ=GMT0"), GAP_BUILTIN),
        ("TZ without =", environment(b"TZ", b"TZ=GMT0"), GAP_GMT),
        ("TZ last of 32 KB", full_environment(b"TZ=GMT0"), GAP_GMT),
        ("TZ of 32 KB", environment(b"TZ=GMT0" + b":" * (ENV_BYTES - 10)), GAP_GMT),
        ("TZ to the block's end", unended, GAP_GMT),
        ("no end within 32 KB", endless, GAP_BUILTIN),
    ]
    cases = [
        ("%s, as %s" % (name, "a 386" if cpu == "386" else "an 8086"), image, cpu, dict(gap, env=env), (0, {1: line}, None))
        for name, env, line in lookups for cpu in ("386", "8086")]
    cases += [
        ("as an 8086", image, "8086", {}, (0, {1: LINE}, None)),
        ("as a 286", image, "286", {}, (0, {1: LINE}, None)),
        ("as a 386", image, "386", {}, (0, {1: LINE}, None)),
        # Writes DOS cuts short, takes nothing of, or refuses.
        ("short writes", image, "386", dict(writes=[("short", 10), ("short", 1)]), (0, {1: LINE}, None)),
        ("a write of nothing", image, "386", dict(writes=[("short", 0)]),
         (1, {2: write_error(b"No space left on device")}, None)),
        ("a part, then nothing", image, "386", dict(writes=[("short", 5), ("short", 0)]),
         (1, {1: LINE[:5], 2: write_error(b"No space left on device")}, None)),
        ("write error 5", image, "386", dict(writes=[("error", 5)]), (1, {2: write_error(b"Permission denied")}, None)),
        ("write error 6", image, "386", dict(writes=[("error", 6)]), (1, {2: write_error(b"Bad file descriptor")}, None)),
        ("write error 27h", image, "386", dict(writes=[("error", 0x27)]),
         (1, {2: write_error(b"No space left on device")}, None)),
        ("write error 1Dh", image, "386", dict(writes=[("error", 0x1D)]), (1, {2: write_error(b"Input/output error")}, None)),
        # Memory: a block just the program's size, and one paragraph smaller;
        # every write must stay inside it.  The copy of TZ, past the stack,
        # needs its value and a zero byte.
    ]
    for tz, line in MEMORY_ZONES:
        env = environment(b"PATH=Z:\\", *([b"TZ=" + tz] if tz is not None else []))
        need = needed if tz is None else (tzcopy + len(tz) + 1 + 15) // 16
        what = "TZ unset" if tz is None else "TZ of %d characters" % len(tz)
        print("memory need, %s: %Xh paragraphs (%d bytes)" % (what, need, 16 * need))
        for cpu in ("8086", "286", "386"):
            for top in (False, True):
                sp = ", SP at the block's top" if top else ""
                cases += [
                    ("%s: %Xh paragraphs%s, as %s" % (what, need, sp, CPU_NAMES[cpu]), image, cpu,
                     dict(env=env, paragraphs=need, sp_at_top=top), (0, {1: line}, None)),
                    ("%s: %Xh paragraphs%s, as %s" % (what, need - 1, sp, CPU_NAMES[cpu]), image, cpu,
                     dict(env=env, paragraphs=need - 1, sp_at_top=top), (3, {2: ABORT}, None))]
    # A block past the segment's 64 KB (as DOS gives where memory is free),
    # with a TZ of 25 KB that the copy must reach: the start-up takes the
    # segment's 64 KB of it, no more.
    long_tz = environment(b"PATH=Z:\\", b"TZ=EST5EDT" + b"," * 25600)
    cases += [("TZ of 25 KB in a block of 8400h paragraphs, as %s" % CPU_NAMES[cpu], image, cpu,
               dict(env=long_tz, paragraphs=0x8400), (0, {1: LINE}, None)) for cpu in ("8086", "386")]
    cases += [
        ("direction flag set, as an 8086", image, "8086", dict(direction=True), (0, {1: LINE}, None)),
        # Where a 386 faults, the translation stops, said with the opcode and
        # where: 32-bit offsets past FFFFh, a word at FFFFh, a double word
        # reaching past it through ESP.  A division by zero issues interrupt
        # 0, as on a 386.
        ("[EBX+10000h] planted, as a 286", planted(b"\x67\x66\x8B\x83\x00\x00\x01\x00"), "286", {},
         (3, {2: fault(b"8Bh", start386)}, None)),
        # A 32-bit base whose high word has only its high byte set.
        ("[EBX] at 1000010h planted, as an 8086", planted(b"\x66\xBB\x10\x00\x00\x01\x67\x8A\x03"), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 6)}, None)),
        # A 386 part whose last instruction falls through: the run stops
        # past it, naming the byte there and its address.
        ("a 386 part that falls off its end, as an 8086", plant.with_code(b"\x66\x89\xC3", past=b"\xC3")[0], "8086",
         {}, (3, {2: refusal(b"C3h", start386 + 3)}, None)),
        ("[ESI] at 10000h planted, as an 8086", planted(b"\x66\xBE\x00\x00\x01\x00\x67\x8A\x06"), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 6)}, None)),
        ("[BX] word at FFFFh planted, as an 8086", planted(b"\xBB\xFF\xFF\x8B\x07"), "8086", {},
         (3, {2: fault(b"8Bh", start386 + 3)}, None)),
        # A two-byte opcode is named with its 0Fh: movzbl (%ebx),%eax past FFFFh.
        ("movzx [EBX] at 10000h planted, as an 8086", planted(b"\x66\xBB\x00\x00\x01\x00\x67\x66\x0F\xB6\x03"),
         "8086", {}, (3, {2: fault(b"0FB6h", start386 + 6)}, None)),
        ("[ESP+FFF0h] planted, as an 8086", planted(b"\x67\x66\x8B\x84\x24\xF0\xFF\x00\x00"), "8086", {},
         (3, {2: fault(b"8Bh", start386)}, None)),
        # The message names the opcode, never a prefix before it, and 38h
        # (a byte that the message's own table holds) as any other.
        ("cmp [ESI] at 10000h (38h) planted, as an 8086", planted(b"\x66\xBE\x00\x00\x01\x00\x67\x38\x06"), "8086",
         {}, (3, {2: fault(b"38h", start386 + 6)}, None)),
        ("ES: [ESI] at 10000h planted, as an 8086", planted(b"\x66\xBE\x00\x00\x01\x00\x26\x67\x8A\x06"), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 6)}, None)),
        # Where the ranges know a base's high word but not the sum: a sum of
        # two zero-extended words at 10000h; a zero-extended base whose
        # displacement takes it past FFFFh or below 0; the slot just past a
        # frame that a call fixes at the top of the segment.
        ("16-bit sum at 10000h planted, as an 8086", planted(SUM_PAST), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 0x14)}, None)),
        ("double word at FFFEh through ESI, as an 8086", planted(HOME_PAST), "8086", {},
         (3, {2: fault(b"8Bh", start386 + 0xF)}, None)),
        ("constant base + index at 10000h, as an 8086", planted(FOLDED_PAST), "8086", {},
         (3, {2: fault(b"8Bh", start386 + 0xC)}, None)),
        ("a bounded counter's index at 10000h, as an 8086", planted(COUNTER_PAST), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 0x11)}, None)),
        ("movzx base + 2 past FFFFh planted, as an 8086", planted(ZEXT_UP), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 0xA)}, None)),
        ("movzx base - 2 below 0 planted, as an 8086", planted(ZEXT_DOWN), "8086", {},
         (3, {2: fault(b"8Ah", start386 + 0xA)}, None)),
        ("frame slot past FFFFh planted, as an 8086", planted(FRAME_PAST), "8086", {},
         (3, {2: fault(b"8Bh", start386 + 0x13)}, None)),
        # A callee that returns with its caller's EBP changed (it overwrites
        # the saved copy): the translation, which takes EBP to be kept, checks
        # it at the return site and stops there.
        ("EBP changed by a callee, as an 8086", planted(EBP_CHANGED), "8086", {},
         (3, {2: refusal(b"8Bh", start386 + 0xF)}, None)),
        ("EBP's high word changed by a callee, as an 8086", planted(EBP_HIGH_CHANGED), "8086", {},
         (3, {2: refusal(b"8Bh", start386 + 0xF)}, None)),
        # The same where the caller is called at two depths, so that its EBP
        # is checked against SP rather than one value.
        ("EBP changed at either of two depths, as an 8086", planted(EBP_CHANGED_DEEP), "8086", {},
         (3, {2: refusal(b"8Bh", start386 + 0x21)}, None)),
        ("divide by zero, as an 8086", planted(b"\x66\x31\xDB\x66\xF7\xF3"), "8086", {}, (None, {}, "interrupt 00h")),
        ("divide by zero, as a 386", planted(b"\x66\x31\xDB\x66\xF7\xF3"), "386", {}, (None, {}, "interrupt 00h")),
        # With EDX proven 0 too: the translation's own two divides.
        ("divide by zero, EDX 0, as an 8086", planted(b"\x66\x31\xD2\x66\x31\xDB\x66\xF7\xF3"), "8086", {},
         (None, {}, "interrupt 00h")),
        ("direction flag set", image, "386", dict(direction=True), (0, {1: LINE}, None)),
    ]
    failed = 0
    for name, program, cpu, options, expected in cases:
        result = run(program, cpu, **options)
        level, out, stopped = result
        print("%-28s errorlevel %s, handle 1 %r, handle 2 %r, stopped on %s" %
              (name, level, out.get(1, b""), out.get(2, b""), stopped or "nothing"))
        if result != expected:
            failed += 1
            print("  FAILED: expected errorlevel %s, output %r, stop on %s" % expected)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
