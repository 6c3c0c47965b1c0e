#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""DATELINE.COM's 386 interpreter, checked against Unicorn's 386.

Usage: interp_test.py runs|lockstep|forms DATELINE.COM DATELINE.COM.map [cases.h]
       interp_test.py buildcheck DATELINE.COM DATELINE.COM.map forms.cmake objdump

runs: every reading and TZ of the shared table (cases.h) as an 8086, a 286
  and a 386: the same 26 bytes and errorlevel from each, the line the table
  gives.  Also the budgets: the 386's instruction count and the 8086's (each
  repetition of a string instruction counted once), with the 8086's cost
  per interpreted instruction, and the further repetitions on each.
lockstep: the compiled code run twice, natively as a 386 and through the
  interpreter as an 8086.  After each interpreted instruction the
  interpreter's registers, segment registers, IP, defined flags and the
  memory the instruction wrote must equal the 386's.  Over whole runs at
  several readings and zones, and the back end's failure paths.
buildcheck: the build's check of the 386 part (forms.cmake) passes the
  image and fails a copy with an instruction the interpreter lacks planted
  in it, naming the instruction's address.
forms: one table of cases for each instruction form, with edge operands,
  each a small program in the place of the core, run in lockstep the same
  way.  The programs are assembled here with GNU as.
"""
import os
import re
import subprocess
import sys
import tempfile

import cpu_test
from cpu_test import LINE, SEGMENT, linear, run
from unicorn import UC_HOOK_CODE, UC_HOOK_MEM_WRITE
from unicorn import x86_const as X

GENERAL = [X.UC_X86_REG_EAX, X.UC_X86_REG_ECX, X.UC_X86_REG_EDX, X.UC_X86_REG_EBX,
           X.UC_X86_REG_ESP, X.UC_X86_REG_EBP, X.UC_X86_REG_ESI, X.UC_X86_REG_EDI]
SEGMENTS = [X.UC_X86_REG_ES, X.UC_X86_REG_CS, X.UC_X86_REG_SS, X.UC_X86_REG_DS, X.UC_X86_REG_FS, X.UC_X86_REG_GS]
NAMES = "EAX ECX EDX EBX ESP EBP ESI EDI ES CS SS DS FS GS IP FLAGS".split()
CF, PF, ZF, SF, OF = 0x001, 0x004, 0x040, 0x080, 0x800
ARITH = CF | PF | ZF | SF | OF  # the flags compared; AF only decimal adjusts read
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF2, 0xF3}


class Image:
    """DATELINE.COM and the symbols of its link map."""

    def __init__(self, com, link_map):
        self.bytes = open(com, "rb").read()
        text = open(link_map).read()
        self.sym = {m.group(2): int(m.group(1), 16)
                    for m in re.finditer(r"0x([0-9a-f]+)\s+([A-Za-z_][A-Za-z0-9_]*)( = .*)?\n", text)}

    def with_code(self, code):
        """A copy with `code` at _start386, in the place of the core."""
        at = self.sym["_start386"] - 0x100
        return self.bytes[:at] + code + self.bytes[at + len(code):]


def flag_effect(code):
    """(flags the instruction sets, flags it leaves undefined), from its bytes."""
    i = 0
    while code[i] in PREFIXES:
        i += 1
    op = code[i]
    reg = (code[i + 1] >> 3) & 7 if i + 1 < len(code) else 0
    if (op < 0x40 and op & 7 < 6) or op in (0x80, 0x81, 0x83, 0x84, 0x85):
        return ARITH, 0
    if 0x40 <= op <= 0x4F or (op == 0xFF and reg == 0):
        return PF | ZF | SF | OF, 0
    if op == 0xF7:
        return (ARITH, 0) if reg == 3 else (ARITH, ARITH if reg >= 6 else 0)
    if op in (0x69, 0x6B):
        return ARITH, PF | ZF | SF
    if op == 0xC1:
        count = code[-1] & 31
        return (0, 0) if count == 0 else (ARITH, 0 if count == 1 else OF)
    if op == 0xCD:
        return CF, 0
    return 0, 0


class Trace:
    """The states before each instruction of one run, and what each wrote."""

    def __init__(self):
        self.states = []  # (registers tuple, instruction bytes or None)
        self.writes = [{}]
        self.count = 0    # the instructions the CPU ran, a string instruction once
        self.repeats = 0  # and the further repetitions of string instructions

    def step(self, state, code):
        self.states.append((state, code))
        self.writes.append({})

    def wrote(self, address, size, value):
        for k in range(size):
            self.writes[-1][address + k] = (value >> (8 * k)) & 0xFF


def traced_run(program, cpu, on_code, on_write, seed, options):
    """run() with a code hook and a write hook, after seed(uc) fills memory."""
    def setup(uc):
        if seed:
            seed(uc)
        uc.hook_add(UC_HOOK_CODE, on_code)
        uc.hook_add(UC_HOOK_MEM_WRITE, on_write)

    return run(program, cpu, setup=setup, **options)


def native(image, program, start_regs=None, seed=None, **options):
    """Runs program natively as a 386; the trace of its 386 part, and the result."""
    trace = Trace()
    lo, hi = linear(SEGMENT, image.sym["_start386"]), linear(SEGMENT, image.sym["__code386_end"])
    last = [None]

    def on_code(uc, address, size, _):
        trace.count += address != last[0]
        trace.repeats += address == last[0]
        if address == last[0] or not lo <= address < hi:
            last[0] = address
            return
        last[0] = address
        if address == lo and not trace.states:
            # The interpreter starts from zeroed registers and flags 0202h;
            # so does the 386 here.
            for n, reg in enumerate(GENERAL):
                uc.reg_write(reg, (start_regs or {}).get(NAMES[n], 0))
            for n, reg in enumerate(SEGMENTS):
                if NAMES[8 + n] in (start_regs or {}):
                    uc.reg_write(reg, start_regs[NAMES[8 + n]])
            uc.reg_write(X.UC_X86_REG_EFLAGS, (start_regs or {}).get("FLAGS", 0x0202))
        state = tuple(uc.reg_read(r) for r in GENERAL + SEGMENTS) + (
            address - linear(SEGMENT, 0), uc.reg_read(X.UC_X86_REG_EFLAGS))
        trace.step(state, bytes(uc.mem_read(address, size)))

    def on_write(uc, access, address, size, value, _):
        trace.wrote(address, size, value)

    return trace, traced_run(program, "386", on_code, on_write, seed, options)


def interpreted(image, program, cpu="8086", start_regs=None, seed=None, **options):
    """Runs program through the interpreter; the trace of its state at each i_next."""
    trace = Trace()
    sym = image.sym
    at_next = linear(SEGMENT, sym["i_next"])
    own = [(linear(SEGMENT, sym["i_state"]), linear(SEGMENT, sym["i_state_end"])),
           (linear(SEGMENT, sym["__stack_top"]), linear(SEGMENT, sym["__interp_stack_top"]))]
    last = [None]

    def word(uc, offset, n=2):
        return int.from_bytes(uc.mem_read(linear(SEGMENT, offset), n), "little")

    def on_code(uc, address, size, _):
        trace.count += address != last[0]
        trace.repeats += address == last[0]
        last[0] = address
        if address != at_next:
            return
        if not trace.states and start_regs:
            for n, name in enumerate(NAMES[:8]):
                uc.mem_write(linear(SEGMENT, sym["i_regs"] + 4 * n), start_regs.get(name, 0).to_bytes(4, "little"))
            for n, name in enumerate(NAMES[8:14]):
                if name in start_regs:
                    uc.mem_write(linear(SEGMENT, sym["i_sregs"] + 2 * n), start_regs[name].to_bytes(2, "little"))
            uc.mem_write(linear(SEGMENT, sym["i_flags"]), start_regs.get("FLAGS", 0x0202).to_bytes(2, "little"))
        state = tuple(word(uc, sym["i_regs"] + 4 * n, 4) for n in range(8)) + tuple(
            word(uc, sym["i_sregs"] + 2 * n) for n in range(6)) + (word(uc, sym["i_eip"]), word(uc, sym["i_flags"]))
        trace.step(state, None)

    def on_write(uc, access, address, size, value, _):
        if not any(a <= address < b for a, b in own):
            trace.wrote(address, size, value)

    return trace, traced_run(program, cpu, on_code, on_write, seed, options)


def compare(a, b):
    """None when the traces agree step by step, else what differs first."""
    undefined = 0
    for k in range(max(len(a.states), len(b.states))):
        if k >= len(a.states) or k >= len(b.states):
            return "step %d: one run ended, %d against %d steps" % (k, len(a.states), len(b.states))
        (sa, code), (sb, _) = a.states[k], b.states[k]
        mask = ARITH & ~undefined
        diffs = ["%s %X, not %X" % (NAMES[n], sb[n], sa[n]) for n in range(15) if sa[n] != sb[n]]
        if (sa[15] ^ sb[15]) & mask:
            diffs.append("FLAGS %03X, not %03X" % (sb[15] & mask, sa[15] & mask))
        if a.writes[k] != b.writes[k]:
            only = sorted(set(a.writes[k].items()) ^ set(b.writes[k].items()))[:6]
            diffs.append("memory written differs: %s" % ", ".join("%05X=%02X" % w for w in only))
        if diffs:
            before = a.states[k - 1][1].hex() if k else "the start"
            return "after %s (step %d, IP %04X): %s" % (before, k, sa[14], "; ".join(diffs))
        written, left = flag_effect(code)
        undefined = (undefined & ~written) | left
    if a.writes[-1] != b.writes[-1]:
        return "the last instruction's writes differ"
    return None


def lockstep(image, program, cpu="8086", start_regs=None, **options):
    """Runs program both ways; (difference or None, native result, interpreted result, traces)."""
    ta, ra = native(image, program, start_regs, **options)
    tb, rb = interpreted(image, program, cpu, start_regs, **options)
    diff = compare(ta, tb)
    if diff is None and ra != rb:
        diff = "results differ: %r, not %r" % (rb, ra)
    return diff, ra, rb, ta, tb


def read_line_cases(path):
    """The readings, TZ texts and lines of line_cases in cases.h."""
    text = open(path).read()
    m = re.search(r'long_tz = "(\w+)" \+ std::string\((\d+), \'(.)\'\) \+ "(\w+)"', text)
    named = {"long_tz": m.group(1) + m.group(3) * int(m.group(2)) + m.group(4)}
    table = text[text.index("line_cases[] = {"):]
    table = table[:table.index("\n};")]
    cases = []
    for m in re.finditer(r'\{"(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)", (long_tz|"[^"]*"), "([^"\\]*)\\r\\n"', table):
        tz = named[m.group(7)] if m.group(7) in named else m.group(7)[1:-1]
        cases.append((tuple(int(g) for g in m.groups()[:6]), tz, m.group(8).encode() + b"\r\n"))
    return cases


def environment_for(tz):
    entries = [b"PATH=Z:\\"] + ([b"TZ=" + tz.encode()] if tz else [])
    return cpu_test.environment(*entries)


def check(results, name, ok, detail=""):
    results.append(ok)
    print("%-44s %s%s" % (name, "ok" if ok else "FAILED", (": " + detail) if detail else ""))


def main_runs(image, cases_h):
    results = []
    cases = read_line_cases(cases_h)
    assert len(cases) >= 10, "cases.h: the table was not read"
    for clock, tz, line in cases:
        got = {cpu: run(image.bytes, cpu, clock=clock, env=environment_for(tz)) for cpu in ("386", "286", "8086")}
        want = (0, {1: line}, None)
        name = "%04d-%02d-%02d %02d:%02d:%02d TZ=%s" % (clock + (tz[:12],))
        check(results, name, all(r == want for r in got.values()),
              "" if all(r == want for r in got.values()) else repr(got))
    # The budgets.
    ta, _ = native(image, image.bytes)
    tb, rb = interpreted(image, image.bytes)
    native_count = ta.count
    total = tb.count + tb.repeats
    steps = len(tb.states) - 1
    print("a 386 runs %d instructions natively, and %d further repetitions of string instructions"
          % (native_count, ta.repeats))
    print("an 8086 runs %d instructions (each repetition once), for %d interpreted ones: %.0f each, "
          "string repetitions left aside; %d further repetitions" % (total, steps, tb.count / steps, tb.repeats))
    check(results, "386 instructions at most 2,500", native_count <= 2500, str(native_count))
    check(results, "386 repetitions at most 1,000", ta.repeats <= 1000, str(ta.repeats))
    check(results, "8086 instructions at most 400,000", total <= 400_000, str(total))
    check(results, "8086 repetitions at most 1,000", tb.repeats <= 1000, str(tb.repeats))
    check(results, "8086 run prints the line", rb == (0, {1: LINE}, None), repr(rb))
    return results


def main_lockstep(image, cases_h):
    results = []
    cases = read_line_cases(cases_h)
    picked = [cases[0], cases[4], cases[8], cases[9], cases[12]]  # zones east and west, the gap, past 2038
    runs = [("%04d-%02d-%02d %02d:%02d TZ=%s" % (c[:5] + (tz[:12],)), dict(clock=c, env=environment_for(tz)))
            for c, tz, _ in picked]
    runs += [
        ("a short write, then the rest", dict(writes=[("short", 7)])),
        ("a failed write (error 5)", dict(writes=[("error", 5)])),
        ("a write of nothing", dict(writes=[("short", 0)])),
        ("as a 286", dict(cpu="286")),
    ]
    for name, options in runs:
        diff, ra, rb, ta, _ = lockstep(image, image.bytes, **options)
        check(results, "%s, %d steps" % (name, len(ta.states)), diff is None, diff or "")
    return results


# Values at the edges of 32-bit arithmetic.
EDGES = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
PAIRS = [dict(EAX=a, EBX=b) for a in EDGES for b in EDGES]
ONES = [dict(EAX=a, EBX=a) for a in EDGES]
WITH_CARRY = [dict(p, FLAGS=0x0203) for p in PAIRS] + PAIRS
DATA = 0x9000  # a scratch place inside the program's memory
# A second segment inside the program's memory block, 8 KB up, for SS and ES
# where a row uses the stack or a string instruction: an access through the
# wrong segment register then reaches other memory.  SS:ESP and ES:EDI of
# the rows stay clear of the interpreter's own stack.
OTHER_SEGMENT = SEGMENT + 0x200
POINTERS = [dict(v, ESI=DATA, EBP=DATA + 8, ECX=2, EDX=SEGMENT, ESP=0xA000) for v in ONES]
POINTERS += [dict(POINTERS[2], SS=OTHER_SEGMENT), dict(POINTERS[4], SS=OTHER_SEGMENT)]
# What the general registers hold where a row sets none: a value of each
# register's own, nonzero in every byte, so that an instruction that reads or
# writes the wrong register shows.  The high halves of ESI, EDI and EBP are
# zero, so that an address made from one stays inside the segment.
OWN_VALUES = dict(EAX=0x9A8B7C6D, ECX=0xC3D2E1F0, EDX=0x5B4A3928, EBX=0xE7F60514, ESI=0x00003C2D,
                  EDI=0x00002E1F, EBP=0x00004B5A)
DIVIDES = [dict(EDX=d, EAX=a, EBX=b) for d, a, b in [
    (0, 0, 1), (0, 0xFFFFFFFF, 1), (0, 0xFFFFFFFF, 3), (0, 0xFFFFFFFF, 0x10000), (0xFFFE, 0xFFFFFFFF, 0xFFFF),
    (0x7FFFFFFF, 0xFFFFFFFF, 0x80000000), (0, 86400 * 5 + 7, 86400), (1, 0, 0x10000), (0xFFFFFFFE, 1, 0xFFFFFFFF),
    (1, 0, 1), (0, 5, 0), (0x10000, 0, 0x10000)]]
SIGNED_DIVIDES = [dict(EDX=d, EAX=a, EBX=b) for d, a, b in [
    (0, 7, 2), (0xFFFFFFFF, 0xFFFFFFF9, 2), (0, 7, 0xFFFFFFFE), (0xFFFFFFFF, 0xFFFFFFF9, 0xFFFFFFFE),
    (0xFFFFFFFF, 0x80000000, 0xFFFFFFFF), (0xFFFFFFFF, 0x80000000, 1), (0, 0x7FFFFFFF, 1), (0, 0x80000000, 1),
    (0xFFFFFFFF, 0xFFFFFFFF, 0x10000), (0x3FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF), (0, 1000000, 86400),
    (0xFFFFFFFF, 0xFFF0BDC0, 86400)]]
WORD_DIVIDES = [dict(EDX=d, EAX=a, EBX=b) for d, a, b in [
    (0, 0xFFFF, 1), (0, 0xFFFF, 0xFFFF), (0xFFFE, 0xFFFF, 0xFFFF), (1, 0, 1), (0, 100, 7)]]
CONDITIONS = "o no b ae e ne be a s ns p np l ge le g".split()
# Double words whose high words are equal and whose low words differ, and
# the reverse, each as a pair in both orders: a compare that looks at one
# word alone goes wrong on them.
WORD_EDGES = [(0x12340001, 0x12348000), (0x00015678, 0x80005678), (0xFFFF0000, 0xFFFFFFFF), (0x00008000, 0x00018000),
              (0x80000000, 0x80000001), (0x7FFFFFFF, 0x7FFF0000)]
WORD_PAIRS = [dict(EAX=a, EBX=b) for x, y in WORD_EDGES for a, b in ((x, y), (y, x))]
# The conditions the compiled code tests with a short jump (the forms list).
JUMPED = "ne be e a ae g le".split()


def conditions_after(setter):
    """A program: `setter`, then every condition through setcc into its own
    byte at (%si), then each condition the code jumps on, each jump's
    fall-through setting a bit of its own in DL."""
    sets = "; ".join("set%s %d(%%si)" % (cc, n) for n, cc in enumerate(CONDITIONS))
    jumps = "; ".join("j%s 1%df; orb $%d,%%dl; 1%d:" % (cc, n, 1 << n, n) for n, cc in enumerate(JUMPED))
    return "%s; %s; movb $0,%%dl; %s" % (setter, sets, jumps)


# The flag-setting forms whose flags the compiled code tests, each followed
# by every condition, with operands that make each condition true and false.
SETTERS = [("cmpl", "cmpl %ebx,%eax"), ("cmpb", "cmpb %bl,%al"), ("testl", "testl %ebx,%eax"),
           ("testb", "testb %bl,%al"), ("subl", "subl %ebx,%eax"), ("addl", "addl %ebx,%eax"),
           ("andl", "andl $-16,%eax"), ("incl", "incl %eax"), ("decl", "decl %eax")]

# The forms, each a program (AT&T syntax, 16-bit code as the compiler's) and
# the register values it runs from.  Every form of the forms list has a row.
# A program may use only forms the interpreter runs: as picks the short
# forms for AL and eAX (0Ch, 2Dh...), so the group forms take other registers.
FORMS = [
    ("01 add", "addl %ebx,%eax", WITH_CARRY[:25]),
    ("03 add", "{load} addl %ebx,%eax", PAIRS),
    ("05 add", "addl $0x7fffffff,%eax; addl $1,%eax", ONES),
    ("29 sub", "subl %ebx,%eax; subw %bx,%ax", PAIRS),
    ("2B sub", "{load} subl %ebx,%eax; subl 4(%esi),%ecx", PAIRS[:5] + POINTERS),
    ("30 xor", "xorb %bl,%al; xorb %bh,%ah", PAIRS),
    ("31 xor", "xorl %ebx,%eax; xorl %eax,%eax", PAIRS),
    ("31 xor 16", "xorw %bx,%ax; xorw %ax,%bx", PAIRS),
    ("38 cmp", "cmpb %bl,%al", PAIRS),
    ("39 cmp", "cmpl %ebx,%eax", PAIRS),
    ("39 cmp 16", "cmpw %bx,%ax; cmpl %eax,(%esi)", PAIRS[:5] + POINTERS),
    ("3C cmp", "cmpb $0x80,%al", ONES),
    ("3D cmp", "cmpl $0x7fffffff,%eax", ONES),
    ("40+r inc", "incl %eax; incl %esi; incl %edi", WITH_CARRY[:5] + WITH_CARRY[25:30]),
    ("48+r dec", "decl %eax; decl %edx", WITH_CARRY[:5] + WITH_CARRY[25:30]),
    ("50+r 58+r push pop", "pushl %eax; pushl %ebx; popl %ecx; popl %edx; pushw %ax; popw %si", POINTERS),
    ("69 imul", "imull $0x7fffffff,%ebx,%eax", ONES),
    ("69 imul 16", "imulw $1000,%bx,%ax", ONES),
    ("6B imul", "imull $-1,%ebx,%eax; imull $100,%ebx,%ecx; imull $-128,%ebx,%edx", PAIRS),
    ("6A push", "pushl $-1; pushl $5; popl %eax; popl %ebx", POINTERS),
    ("80/1 or", "orb $0x80,%bl; orb $1,%ah", ONES),
    ("80/7 cmp", "cmpb $0x7f,%al; cmpb $0,(%esi)", POINTERS),
    ("81/0 add", "addl $0x80000000,%ebx; addl $0x12345,4(%esi)", POINTERS),
    ("81/5 sub", "subl $0x12345678,%ebx; subw $0x8000,%bx", ONES),
    ("81/7 cmp", "cmpl $0x80000000,%ebx; cmpl $0x7fffffff,%ebx", ONES),
    ("83/0 add", "addl $-1,%eax; addl $127,%ebx", ONES),
    # Each adc takes the carry the one before it leaves.
    ("83/2 adc", "adcw $-1,%bx; adcl $0,%eax; adcw $-1,%ax", WITH_CARRY[:5] + WITH_CARRY[25:30]),
    ("83/4 and", "andl $-16,%eax; andw $7,%bx; andl $-2,(%esi)", POINTERS),
    ("83/5 sub", "subl $1,%eax; subl $-1,%ebx", ONES),
    ("83/7 cmp", "cmpl $-1,%eax; cmpw $1,%bx", ONES),
    ("84 test", "testb %bl,%al", PAIRS),
    ("85 test", "testl %ebx,%eax; testw %bx,%ax; testw %ax,%ax", PAIRS),
    ("88 89 mov", "movb %bl,%ah; movl %eax,%ebx; movl %ebx,4(%esi); movw %ax,(%bx,%si); movb %al,-1(%ebp);"
     " movb %ah,2(%bp); movw %ax,(%bp,%di)",
     [dict(p, EBX=0x100) for p in POINTERS]),
    # Each of the eight 16-bit forms, writing, so that each address shows:
    # every base and index register holds its own value.
    ("88 mov 16-bit addressing", "movb %al,(%bx,%si); movb %al,1(%bx,%di); movb %al,2(%bp,%si); movb %al,3(%bp,%di);"
     " movb %al,4(%si); movb %al,5(%di); movb %al,6(%bp); movb %al,7(%bx)",
     [dict(EAX=0x5A, EBX=DATA, ESI=0x40, EDI=0x80, EBP=DATA + 0x400),
      dict(EAX=0x5A, EBX=DATA, ESI=0x40, EDI=0x80, EBP=DATA + 0x400, SS=OTHER_SEGMENT)]),
    ("89 mov SIB", "movl %eax,0x9000(,%ecx,4); movl %eax,8(%esi,%ecx,2); movl %eax,-8(%esp)", POINTERS),
    ("8A 8B mov", "movb (%si),%al; movl 4(%esi),%ebx; movl 8(%esp),%ecx; movw (%bp,%di),%dx", POINTERS),
    ("8D lea", "leal 0x10(%eax,%ebx,2),%ecx; leal -1(%eax),%edx; leal (%esi),%edi", PAIRS),
    ("8E mov sreg, 64 FS", "movw %dx,%fs; movb %fs:(%bx),%cl; movb %fs:(%si),%dl", POINTERS),
    ("99 cltd cwtd", "cltd; cwtd", ONES),
    ("A0 A1 A3 mov", "movb 0x9000,%al; movl 0x9004,%ebx; movl %eax,0x9008; movw %ax,0x900c", ONES),
    ("AA rep stos", "rep stosb; stosb",
     [dict(EAX=0x41, ECX=c, EDI=DATA) for c in (0, 1, 5, 300)] + [dict(EAX=0x42, ECX=3, EDI=DATA, ES=OTHER_SEGMENT)]),
    ("B0+r B8+r mov", "movb $0x12,%dh; movb $0x80,%cl; movl $0x89abcdef,%ebp; movw $0x1234,%si", ONES),
    # (as writes a shift by 1 as D1h, which the core never uses: spelled out.)
    ("C1/4 shl", ".byte 0x66,0xc1,0xe0,1; shll $5,%ebx; shll $31,%ecx; shll $0,%edx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x40000000, 0xC0000000]]),
    ("C1/5 shr", ".byte 0x66,0xc1,0xe8,1; shrl $16,%ebx; .byte 0xc1,0xe9,1; shrw $15,%dx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x8001, 0x18000]]),
    ("C1/7 sar", ".byte 0xc1,0xf8,1; sarw $15,%bx; .byte 0x66,0xc1,0xf9,1; sarl $31,%edx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x8001, 0x7FFF]]),
    ("C3 E8 call ret", "calll 1f; jmp 2f; 1: retl; 2:", POINTERS),
    ("C6 C7 mov", "movb $0x7f,(%si); movl $0x80000000,4(%esi); movw $1,8(%esi)", POINTERS),
    ("CD int", "movb $0x2a,%ah; int $0x21; movb $0x2c,%ah; int $0x21", ONES),
    ("E9 EB jmp", ".byte 0xe9; .word 2; movb $1,%cl; jmp 1f; movb $2,%cl; 1:", ONES),
    ("F7/3 neg", "negl %eax; negl %ebx", [dict(p, ECX=0) for p in ONES]),
    ("F7/6 div", "divl %ebx", DIVIDES),
    ("F7/6 div 16", "divw %bx", WORD_DIVIDES),
    ("F7/7 idiv", "idivl %ebx", SIGNED_DIVIDES),
    ("FF/0 inc", "movl %eax,(%esi); incl (%esi); movl (%esi),%ebx", [dict(p, FLAGS=0x0203) for p in POINTERS]),
    ("0F B6 B7 BE BF movzx movsx", "movzbl %bl,%eax; movzwl %bx,%ecx; movsbl %bl,%edx; movswl %bx,%edi;"
     " movzbl (%esi),%ebp; movsbl 1(%esi),%ebx", POINTERS),
] + [
    ("%s, then each condition" % name, conditions_after(setter),
     [dict(p, ESI=DATA) for p in PAIRS + WORD_PAIRS]) for name, setter in SETTERS
] + [
    ("70+cc j%s" % cc, "cmpl %%ebx,%%eax; j%s 1f; movb $1,%%cl; 1:" % cc, PAIRS + WORD_PAIRS) for cc in CONDITIONS
] + [
    ("0F 80+cc j%s near" % cc, "cmpl %%ebx,%%eax; .byte 0x0f, 0x%x; .word 2; movb $1,%%cl" % (0x80 + n),
     PAIRS + WORD_PAIRS)
    for n, cc in enumerate(CONDITIONS)
] + [
    ("0F 90+cc set%s" % cc, "cmpl %%ebx,%%eax; set%s %%cl; set%s (%%si)" % (cc, cc), [dict(p, ESI=DATA) for p in PAIRS])
    for cc in CONDITIONS
]
EXIT = "movb $0x4c,%ah; int $0x21"


def assemble(snippets):
    """The machine code of each 16-bit snippet, through GNU as and objcopy."""
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "forms.s")
        with open(source, "w") as f:
            f.write(".code16\n")
            for n, text in enumerate(snippets):
                f.write(".section .f%d,\"ax\"\n%s\n" % (n, text.replace("; ", "\n")))
        obj = os.path.join(tmp, "forms.o")
        subprocess.run(["as", "--32", "-o", obj, source], check=True)
        for n in range(len(snippets)):
            binary = os.path.join(tmp, "f%d.bin" % n)
            subprocess.run(["objcopy", "-O", "binary", "-j", ".f%d" % n, obj, binary], check=True)
            out.append(open(binary, "rb").read())
    return out


def main_forms(image):
    results = []
    codes = assemble(["%s; %s" % (text, EXIT) for _, text, _ in FORMS])
    # The data place starts with bytes that differ, for reads to see.
    data = bytes(range(0x81, 0x81 + 16))
    for (name, text, values), code in zip(FORMS, codes):
        program = image.with_code(code)
        failures = []
        for regs in values:
            regs = {**OWN_VALUES, "ESP": image.sym["__stack_top"], **regs}

            def seed(uc, regs=regs):
                uc.mem_write(linear(SEGMENT, DATA), data)

            diff, ra, rb, _, _ = lockstep(image, program, start_regs=regs, seed=seed)
            if diff:
                failures.append("%s: %s" % (" ".join("%s=%X" % kv for kv in regs.items()), diff))
        check(results, "%s (%d cases)" % (name, len(values)), not failures, failures[0] if failures else "")
    return results


def main_buildcheck(image, script, objdump):
    results = []
    at = image.sym["_start386"]
    with tempfile.TemporaryDirectory() as tmp:
        def check_copy(program):
            com, out = os.path.join(tmp, "D.COM"), os.path.join(tmp, "D.forms")
            open(com, "wb").write(program)
            r = subprocess.run(["cmake", "-D", "COM=" + com, "-D", "MAP=" + sys.argv[3], "-D", "OBJDUMP=" + objdump,
                                "-D", "OUTPUT=" + out, "-P", script], capture_output=True, text=True)
            return r.returncode, r.stdout + r.stderr
        status, text = check_copy(image.bytes)
        ok = status == 0 and "Instruction forms" in text
        check(results, "the image passes, its forms listed", ok, "" if ok else text[-300:])
        for name, code in [("UD2", b"\x0F\x0B"), ("or r/m32,imm8 (83h /1)", b"\x66\x83\xC8\x01"),
                           ("int 10h", b"\xCD\x10"), ("pusha", b"\x60"), ("shl r/m32,1 (D1h)", b"\x66\xD1\xE0")]:
            status, text = check_copy(image.with_code(code))
            ok = status != 0 and ("%xh:" % at) in text
            check(results, "%s planted fails the build" % name, ok, "" if ok else text[-300:])
    return results


def main():
    mode, image = sys.argv[1], Image(sys.argv[2], sys.argv[3])
    if mode == "buildcheck":
        results = main_buildcheck(image, sys.argv[4], sys.argv[5])
    elif mode == "runs":
        results = main_runs(image, sys.argv[4])
    elif mode == "lockstep":
        results = main_lockstep(image, sys.argv[4])
    else:
        results = main_forms(image)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
