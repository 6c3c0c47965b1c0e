#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""DATELINE.COM's 8086 translation, checked against Unicorn's 386.

Usage: translation_test.py MODE DATELINE.COM DATELINE.COM.386.syms TOOLS translate.cmake [cases.h]
  MODE: runs, lockstep or forms; TOOLS: the build's translate86-tools.cmake.
  (What needs no emulator, translation_buildcheck.py checks.)

runs: every reading and TZ of the shared table (cases.h) as an 8086, a 286
  and a 386: the same 26 bytes and errorlevel from each, the line the table
  gives.  Also the budgets, for every row: the 386's instruction count and
  the 8086's (each string instruction counted once, its repetitions apart,
  as the CX it used up), with the 8086's instructions for each 386
  instruction the row ran and the model's time to the line from a floppy
  and from a hard disk (the file's sectors read, then the run).
lockstep: the compiled code run twice, natively as a 386 and translated as
  an 8086.  At each point of the translator's map (where the translation of
  a 386 instruction starts, so where that of the one before has ended) the
  eight registers, the segment registers, the memory the 386 has written and
  every flag the translator says is live there must equal the 386's.  The
  register words and the flags it calls dead there are then overwritten in
  the translation's run (the words with A55Ah, each flag with the opposite
  of the 386's), so that a claim of dead that is wrong shows.  Over whole
  runs at several readings and zones, the back end's failure paths and a 286.
forms: the forms rows (forms_rows.py), one table of cases for each
  instruction form and each variant the translator takes, with edge
  operands, each a small program in the place of the core, translated by
  the same translator and run in lockstep the same way: from the row's own
  states, then the checker's (each address register at FFFEh and FFFFh, a
  memory operand's data at its edges, and seeded random values of the
  registers the row reads as data).
"""
import os
import random
import re
import subprocess
import sys

import clocks86
import cpu_check
from cpu_check import linear, run
from forms_rows import (DATA, EXIT, FORMS, MEMORY_EDGES, OWN_VALUES, address_registers, assemble, data_registers,
                        end_states, random_states)
from retranslate import SEGMENT, Image, TranslateError
from unicorn import UC_HOOK_CODE, UC_HOOK_MEM_READ, UC_HOOK_MEM_WRITE
from unicorn import x86_const as X

GENERAL = [X.UC_X86_REG_EAX, X.UC_X86_REG_ECX, X.UC_X86_REG_EDX, X.UC_X86_REG_EBX,
           X.UC_X86_REG_ESP, X.UC_X86_REG_EBP, X.UC_X86_REG_ESI, X.UC_X86_REG_EDI]
SEGMENTS = [X.UC_X86_REG_ES, X.UC_X86_REG_CS, X.UC_X86_REG_SS, X.UC_X86_REG_DS, X.UC_X86_REG_FS, X.UC_X86_REG_GS]
NAMES = "EAX ECX EDX EBX ESP EBP ESI EDI ES CS SS DS FS GS IP FLAGS".split()
CF, PF, ZF, SF, OF = 0x001, 0x004, 0x040, 0x080, 0x800
LT = 0x1000  # the translator's pseudo-flag: SF xor OF, what the signed conditions read
SCRATCH = 256  # bytes below SP that the translation may use, as interrupts do


# String instructions (INS, MOVS, OUTS, CMPS, STOS, LODS, SCAS) and the
# prefixes that may stand before one: a REP or REPNE makes it repeat.
STRING_OPS = set(range(0x6C, 0x70)) | set(range(0xA4, 0xA8)) | set(range(0xAA, 0xB0))
OTHER_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0xF0}


def repeat_count(uc, address):
    """For a repeated string instruction at `address`, the register that
    counts its repetitions (ECX after an address-size prefix, else CX); None
    for any other instruction."""
    rep = wide = False
    for byte in uc.mem_read(address, 15):
        if byte in (0xF2, 0xF3):
            rep = True
        elif byte == 0x67:
            wide = True
        elif byte not in OTHER_PREFIXES:
            if not rep or byte not in STRING_OPS:
                return None
            return (X.UC_X86_REG_ECX, 0xFFFFFFFF) if wide else (X.UC_X86_REG_CX, 0xFFFF)
    return None


class Trace:
    """The states at each point of one run, and what was written before each."""

    def __init__(self):
        self.states = []  # (registers tuple, flags live there)
        self.writes = [{}]
        self.reads = [set()]  # the 386's run only: the addresses read before each point
        self.returns = [set()]  # the 386's run only: those of the return addresses its calls wrote there
        self.count = 0    # the instructions the CPU ran, a string instruction once
        self.repeats = 0  # and the repetitions of repeated string instructions
        self.clocks = 0   # the 8086's clocks for them (the translation's run only: clocks86)
        self.branch = None  # a conditional jump's (clocks not taken, taken, the next instruction's address)
        self.last = None
        self.counting = None  # a repeated string instruction's count register, mask and count before

    def counts(self, uc, address, size=None):
        """Counts the instruction at `address`: False for a further firing of
        the code hook at the string instruction before.  A repeated string
        instruction's repetitions are what it took off its count, as an
        emulator counts them: a REP that runs CX down to 0 fires the hook
        n + 1 times for n, a REPNE SCASB that stops on a match k times for k.
        size: the instruction's length, to count its 8086 clocks too."""
        if address == self.last:
            return False
        if self.branch:
            not_taken, taken, next_address = self.branch
            self.clocks += not_taken if address == next_address else taken
            self.branch = None
        if self.counting:
            reg, mask, before, each = self.counting
            repetitions = (before - uc.reg_read(reg)) & mask
            self.repeats += repetitions
            self.clocks += each * repetitions
        counter = repeat_count(uc, address)
        each = 0
        if size is not None:
            code = bytes(uc.mem_read(address, size))
            base, taken, each = clocks86.clocks(code, uc.reg_read(X.UC_X86_REG_CL))
            if taken is None:
                self.clocks += base
            else:
                self.branch = (base, taken, address + size)
        self.counting = counter + (uc.reg_read(counter[0]), each) if counter else None
        self.count += 1
        self.last = address
        return True

    def step(self, state, live):
        self.states.append((state, live))
        self.writes.append({})
        self.reads.append(set())
        self.returns.append(set())

    def wrote(self, address, size, value):
        for k in range(size):
            self.writes[-1][address + k] = (value >> (8 * k)) & 0xFF


def start_flags(uc, flags, pauses):
    """FLAGS = flags from the instruction whose code hook this is in on.
    The emulator's code after a hook takes the flags in its own lazy form,
    as the instruction before left them (the start-up's code runs into the
    first point): the run stops here, the flags are written, and it goes on
    afresh from this instruction (whose hook then fires again, which
    Trace.counts passes over).  Read back before then, they are the ones
    written."""
    uc.reg_write(X.UC_X86_REG_EFLAGS, flags)
    uc.emu_stop()
    pauses.append(lambda uc: uc.reg_write(X.UC_X86_REG_EFLAGS, flags))


def traced_run(program, cpu, on_code, on_write, seed, options):
    """run() with a code hook and a write hook, after seed(uc) fills memory."""
    def setup(uc):
        if seed:
            seed(uc)
        uc.hook_add(UC_HOOK_CODE, on_code)
        uc.hook_add(UC_HOOK_MEM_WRITE, on_write)

    # A traced run takes under a hundred thousand instructions (the long TZ
    # row); a fault that loops is stopped before the hooks make it take minutes.
    return run(program, cpu, setup=setup, limit=300_000, **options)


def native(image, program, points, start_regs=None, seed=None, **options):
    """Runs program, a 386 link (DATELINE.COM.386), natively as a 386; the
    trace at the 386 addresses of `points`, and the result."""
    trace = Trace()
    at = {}
    for a, live, words, _, memory in points.values():
        # (A 386 address with two points, in a loop and its fast copy: what
        # either says it may do to memory.)
        old = at.get(linear(SEGMENT, a))
        at[linear(SEGMENT, a)] = (live, words, memory | (old[2] if old else 0))
    first = linear(SEGMENT, image.sym["_start386"])
    own = (linear(SEGMENT, image.sym["t_state"]), linear(SEGMENT, image.sym["t_state_end"]))

    def on_code(uc, address, size, _):
        if not trace.counts(uc, address):
            return
        if address in at:
            at_point(uc, address)
        if bytes(uc.mem_read(address, 2)) == b"\x66\xe8":  # calll: the 4 bytes below ESP take its return address
            sp = (uc.reg_read(X.UC_X86_REG_ESP) - 4) & 0xFFFF
            trace.returns[-1].update(linear(uc.reg_read(X.UC_X86_REG_SS), sp) + n for n in range(4))

    def at_point(uc, address):
        if address == first and not trace.states:
            # The translation starts from zeroed registers and flags 0202h;
            # so does the 386 here.
            # ESP: the stack top the start-up set, unless a row gives one.
            for n, reg in enumerate(GENERAL):
                keep = uc.reg_read(reg) & 0xFFFF if NAMES[n] == "ESP" else 0
                uc.reg_write(reg, (start_regs or {}).get(NAMES[n], keep))
            for n, reg in enumerate(SEGMENTS):
                if NAMES[8 + n] in (start_regs or {}):
                    uc.reg_write(reg, start_regs[NAMES[8 + n]])
            start_flags(uc, (start_regs or {}).get("FLAGS", 0x0202), pauses)
        state = tuple(uc.reg_read(r) for r in GENERAL + SEGMENTS) + (
            address - linear(SEGMENT, 0), uc.reg_read(X.UC_X86_REG_EFLAGS))
        trace.step(state, at[address])

    def on_write(uc, access, address, size, value, _):
        # (The start-up runs the run-time's t_start before the 386 code,
        # which clears the translation's state: not the 386's to compare.)
        if not own[0] <= address < own[1]:
            trace.wrote(address, size, value)

    def on_read(uc, access, address, size, value, _):
        trace.reads[-1].add(address)

    def setup_reads(uc):
        if seed:
            seed(uc)
        uc.hook_add(UC_HOOK_MEM_READ, on_read)

    pauses = []
    return trace, traced_run(program, "386", on_code, on_write, setup_reads, dict(options, pauses=pauses))


def dead_flags(live):
    """The flags a point's map calls dead there, which may be overwritten:
    CF PF ZF SF OF but the live ones; where SF xor OF (LT) is live, SF and OF
    only both together (flipping both keeps their xor)."""
    dead = (CF | PF | ZF | SF | OF) & ~live
    if live & LT and dead & (SF | OF) != SF | OF:
        dead &= ~(SF | OF)
    return dead


def translated(image, program, points, cpu="8086", start_regs=None, seed=None, reference=None, **options):
    """Runs program's translation; the trace of the 386 state it keeps at each point.
    reference: the 386's trace of the same run, whose flags the dead ones are
    set against."""
    trace = Trace()
    sym = image.sym
    at = {linear(SEGMENT, t): v for t, v in points.items()}
    # The state lies in the stack segment, where BP reaches it: a row that
    # puts SS elsewhere moves it there with SS, at its first point.
    span = (sym["t_state"], sym["t_state_end"])
    where = {"segment": SEGMENT}

    def place(name):
        return linear(where["segment"], sym[name])

    def word(uc, address, n=2):
        return int.from_bytes(uc.mem_read(address, n), "little")

    def on_code(uc, address, size, _):
        if not trace.counts(uc, address, size) or address not in at:
            return
        if not trace.states and start_regs:
            if "SS" in start_regs and start_regs["SS"] != where["segment"]:
                kept = uc.mem_read(linear(where["segment"], span[0]), span[1] - span[0])
                where["segment"] = start_regs["SS"]
                uc.mem_write(linear(where["segment"], span[0]), bytes(kept))
            regs = place("t_regs")
            for n, name in enumerate(NAMES[:8]):
                uc.mem_write(regs + 4 * n, start_regs.get(name, 0).to_bytes(4, "little"))
                if n in HOMES and n != 4:  # (SP: below)
                    uc.reg_write(HOMES[n], start_regs.get(name, 0) & 0xFFFF)
            if "ESP" in start_regs:
                uc.reg_write(X.UC_X86_REG_SP, start_regs["ESP"] & 0xFFFF)
            for name, reg, slot in (("ES", X.UC_X86_REG_ES, "t_es"), ("SS", X.UC_X86_REG_SS, None),
                                     ("FS", None, "t_fs"), ("GS", None, "t_gs")):
                if name in start_regs:
                    if reg is not None:
                        uc.reg_write(reg, start_regs[name])
                    if slot:
                        uc.mem_write(place(slot), start_regs[name].to_bytes(2, "little"))
            start_flags(uc, start_regs.get("FLAGS", 0x0202), pauses)
        regs = place("t_regs")
        general = [word(uc, regs + 4 * n, 4) for n in range(8)]
        for n, reg in HOMES.items():
            general[n] = (general[n] & 0xFFFF0000) | uc.reg_read(reg)
        segments = [uc.reg_read(X.UC_X86_REG_ES), uc.reg_read(X.UC_X86_REG_CS), uc.reg_read(X.UC_X86_REG_SS),
                    uc.reg_read(X.UC_X86_REG_DS), word(uc, place("t_fs")), word(uc, place("t_gs"))]
        address386, live, words, held, _ = at[address]
        # A word that an 8086 register holds in place of its slot is read
        # there, and its slot overwritten: were the slot read after all, the
        # run would part from the 386's.
        stale = []
        for q, reg in enumerate((X.UC_X86_REG_AX, X.UC_X86_REG_CX, X.UC_X86_REG_DX, X.UC_X86_REG_BX)):
            w = (held >> (4 * q) & 15) - 1
            if w >= 0:
                n, k = w // 2, w % 2
                general[n] = (general[n] & ~(0xFFFF << 16 * k)) | (uc.reg_read(reg) << 16 * k)
                stale.append(regs + 2 * w)
        state = tuple(general + segments) + (address386, uc.reg_read(X.UC_X86_REG_EFLAGS))
        trace.step(state, (live, words))
        for at_slot in stale:
            uc.mem_write(at_slot, POISON)
        # The flags the map calls dead are set to the opposite of the 386's
        # there: were one read after all, the run would part from the 386's.
        # The emulator's code after a hook takes the flags in its own lazy
        # form, as the instruction before left them: the run stops here, the
        # flags are written, and it goes on afresh from this instruction
        # (whose hook then fires again, which counts() passes over).
        k = len(trace.states) - 1
        if reference is not None and k < len(reference.states):
            dead, against = dead_flags(live), reference.states[k][0][15]
            flags = uc.reg_read(X.UC_X86_REG_EFLAGS)
            poisoned = (flags & ~dead) | (~against & dead)
            if poisoned != flags:
                uc.emu_stop()
                pauses.append(lambda uc: uc.reg_write(X.UC_X86_REG_EFLAGS, poisoned))
        # The words the map calls dead are overwritten: were one read after
        # all, the run would part from the 386's.
        for n in range(8):
            for k in range(2):
                if n != 4 and not words >> (2 * n + k) & 1:
                    if k == 0 and n in HOMES:
                        uc.reg_write(HOMES[n], int.from_bytes(POISON, "little"))
                    else:
                        uc.mem_write(regs + 4 * n + 2 * k, POISON)

    def on_write(uc, access, address, size, value, _):
        # (The state: where t_start cleared it, and in the stack segment,
        # where a row that moves SS moves it.)
        if not any(linear(s, span[0]) <= address < linear(s, span[1]) for s in (SEGMENT, where["segment"])):
            trace.wrote(address, size, value)

    pauses = []
    return trace, traced_run(program, cpu, on_code, on_write, seed, dict(options, pauses=pauses))


# The 8086 registers that hold 386 register low words for the whole
# translation: ESP's is SP, ESI's SI and EDI's DI (the others live in
# t_regs; BP holds t_regs' address).
HOMES = {4: X.UC_X86_REG_SP, 6: X.UC_X86_REG_SI, 7: X.UC_X86_REG_DI}

# What a dead register word is overwritten with in the translation's run.
POISON = b"\x5a\xa5"


def live_mask(words, n):
    """The bits of register n that the points map's `words` calls live."""
    return (0xFFFF if words >> (2 * n) & 1 else 0) | (0xFFFF0000 if words >> (2 * n + 1) & 1 else 0)


def flags_differ(a, b, live):
    """Whether FLAGS words a and b differ in a flag that is live."""
    mask = live & (CF | PF | ZF | SF | OF)
    if (a ^ b) & mask:
        return True
    return bool(live & LT) and ((a >> 7) ^ (a >> 11) ^ (b >> 7) ^ (b >> 11)) & 1


def undeclared(a, k):
    """What the 386 did to memory between point k - 1 and point k that the
    declarations of the instructions there (the map's memory bits) do not
    allow, or None."""
    if k < 1 or k > len(a.states):
        return None
    memory = a.states[k - 1][1][2]
    did = [name for bit, name, seen in ((2, "wrote", a.writes[k]), (1, "read", a.reads[k])) if seen and not memory & bit]
    if not did:
        return None
    return "at %04X (point %d): the 386 %s memory where the declaration says none" % (
        a.states[k - 1][0][14], k - 1, " and ".join(did))


def compare(a, b):
    """None when the traces agree point by point, else what differs first.
    a: the 386's, b: the translation's.  The 386's own run is also held to
    the declarations' memory effects (undeclared).  The return address a
    386 call writes, the translation's call writes its own in place of (its
    8086 return address and a pad): those 4 bytes are not compared, and a
    read of them by the 386 code would show in the registers."""
    mem_a, mem_b = {}, {}
    for k in range(max(len(a.states), len(b.states)) + 1):
        if k < len(a.writes):
            mem_a.update(a.writes[k])
        if k < len(b.writes):
            mem_b.update(b.writes[k])
        if k == max(len(a.states), len(b.states)):
            break
        if k >= len(a.states) or k >= len(b.states):
            return "point %d: one run ended, %d against %d points" % (k, len(a.states), len(b.states))
        (sa, (live, words, _)), (sb, _) = a.states[k], b.states[k]
        # Only the register words live there count (the translation need not
        # keep the others), and the segments and address.
        diffs = ["%s %X, not %X" % (NAMES[n], sb[n], sa[n]) for n in range(15)
                 if (sa[n] ^ sb[n]) & (live_mask(words, n) if n < 8 else 0xFFFFFFFF)]
        if flags_differ(sa[15], sb[15], live):
            diffs.append("FLAGS %03X, not %03X (live %04X)" % (sb[15] & 0xFFF, sa[15] & 0xFFF, live))
        stack = linear(sa[10], sa[4] & 0xFFFF)
        wrong = ["%05X=%s, not %02X" % (addr, "%02X" % mem_b[addr] if addr in mem_b else "unwritten", v)
                 for addr, v in sorted(a.writes[k].items()) if mem_b.get(addr) != v and addr not in a.returns[k]]
        stray = ["%05X=%02X" % (addr, v) for addr, v in sorted(b.writes[k].items())
                 if addr not in a.writes[k] and not stack - SCRATCH <= addr < stack]
        if wrong:
            diffs.append("memory: " + ", ".join(wrong[:6]))
        if stray:
            diffs.append("written where the 386 did not: " + ", ".join(stray[:6]))
        if diffs:
            return "at %04X (point %d): %s" % (sa[14], k, "; ".join(diffs))
        off = undeclared(a, k)
        if off:
            return off
    off = undeclared(a, len(a.states))
    if off:
        return off
    wrong = [addr for addr, v in a.writes[-1].items() if mem_b.get(addr) != v]
    if wrong:
        return "the last instruction's writes differ at %s" % ", ".join("%05X" % w for w in wrong[:6])
    return None


def alike(result):
    """A run's result as both runs of a lockstep can agree on it: a stop on a
    write outside the block without the instruction it names (the two runs'
    code lies apart)."""
    level, out, stop = result
    return level, out, re.sub(r" by the instruction at [0-9A-F]+h$", "", stop) if stop else stop


def lockstep(image, program, program386, points, cpu="8086", start_regs=None, **options):
    """Runs program386 natively and program, its translation, as `cpu`;
    (difference or None, native result, translated result, traces)."""
    ta, ra = native(image, program386, points, start_regs, **options)
    tb, rb = translated(image, program, points, cpu, start_regs, reference=ta, **options)
    diff = compare(ta, tb)
    if diff is None and alike(ra) != alike(rb):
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
    return cpu_check.environment(*entries)


def check(results, name, ok, detail=""):
    results.append(ok)
    print("%-44s %s%s" % (name, "ok" if ok else "FAILED", (": " + detail) if detail else ""))


# The reference build (GCC 12, whose program is the release's; the build's
# tools file says REFERENCE ON) is held to the budgets below and to this
# record.  Every other compiler's program must run every row alike, and its
# counts are reported, not bounded.
#
# The reference build's standard run (1990-07-04 09:08:07, TZ=EST5EDT),
# instructions apart from repetitions, as last measured.  A count more than
# 2% off the record either way fails: a rise is a regression, a fall a gain
# to record here, so that a later regression cannot hide inside it.
STANDARD_RUN = {"386": 871, "8086": 1822}
TOLERANCE = 0.02


def budget(results, reference, name, ok, detail=""):
    """check() for the reference build; for another compiler, the figure reported."""
    if reference:
        check(results, name, ok, detail)
    else:
        print("%-44s %s" % (name, "reported: " + detail + " (the budget is the reference build's)"))


def compiler(tools):
    """The compiler the build's tools file names, as "GCC 12" or "clang 14"."""
    cxx = re.search(r'set\(CXX "([^"]+)"\)', open(tools).read()).group(1)
    banner = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    major = subprocess.run([cxx, "-dumpversion"], capture_output=True, text=True).stdout.strip().split(".")[0]
    return ("clang " if "clang" in banner else "GCC ") + major


def against_record(results, cpu, count, record):
    """Checks a standard run's count against its record, within TOLERANCE either way."""
    name = "%s standard run within 2%% of the %d recorded" % (cpu, record)
    if count > record * (1 + TOLERANCE):
        check(results, name, False, "%d: a rise of %.1f%%" % (count, 100 * (count / record - 1)))
    elif count < record * (1 - TOLERANCE):
        check(results, name, False, "%d: %.1f%% below the record; record the new count in STANDARD_RUN" %
              (count, 100 * (1 - count / record)))
    else:
        check(results, name, True, str(count))


# The model that weighs the file's bytes against the run's instructions, on
# the PCs the program was written for: a file is read whole sectors of 512
# bytes; a 360 KB floppy turns at 300 rpm with 9 sectors a track (200 ms a
# turn, about 22 ms a sector), an XT hard disk at interleave 6 reads about
# 6 ms a sector; the run takes the 8086's clocks of each instruction it runs,
# from the 8086's timing table (clocks86), at 4.77 MHz.
SECTOR_BYTES = 512
FLOPPY_MS = 22
DISK_MS = 6
MHZ = 4.77


def run_ms(trace):
    """The model's time of a run: its 8086 clocks at 4.77 MHz."""
    return trace.clocks / (MHZ * 1000)


def model_ms(sectors, trace):
    """The model's time to the line: the file's sectors read, then the run, from a floppy and from a hard disk."""
    return sectors * FLOPPY_MS + run_ms(trace), sectors * DISK_MS + run_ms(trace)


# Rows of the 8086's timing table, worked by hand, that clocks86 must give:
# (bytes, clocks, taken, per repetition).
CLOCK_ROWS = [
    ("8b4602", 8 + 9, None, 0),           # mov 2(%bp),%ax: register from memory, base and displacement
    ("01d8", 3, None, 0),                 # add %bx,%ax
    ("0107", 16 + 5, None, 0),            # add %ax,(%bx): memory from register
    ("2e8b06 3412", 8 + 6 + 2, None, 0),  # mov %cs:0x1234,%ax: a displacement alone, and an override
    ("3b00", 9 + 7, None, 0),             # cmp (%bx,%si),%ax
    ("83460402", 17 + 9, None, 0),        # addw $2,4(%bp)
    ("837e0402", 10 + 9, None, 0),        # cmpw $2,4(%bp)
    ("7403", 4, 16, 0),                   # je: not taken, taken
    ("e2fe", 5, 17, 0),                   # loop
    ("f3a4", 9, None, 17),                # rep movsb
    ("aa", 11, None, 0),                  # stosb
    ("d3e0", 8 + 4 * 3, None, 0),         # shl %cl,%ax with CL 3
    ("f7e1", (118 + 133) // 2, None, 0),  # mul %cx: the middle of its range
    ("50", 11, None, 0), ("58", 8, None, 0), ("e80000", 19, None, 0), ("c20200", 20, None, 0),
]


def main_runs(image, cases_h):
    results = []
    for code, want, taken, each in CLOCK_ROWS:
        got = clocks86.clocks(bytes.fromhex(code.replace(" ", "")), 3)
        ok = got == (want, taken, each)
        check(results, "8086 clocks of %s" % code, ok, "" if ok else "%r, not %r" % (got, (want, taken, each)))
    cases = read_line_cases(cases_h)
    assert len(cases) >= 10, "cases.h: the table was not read"
    rows = []
    for clock, tz, line in cases:
        options = dict(clock=clock, env=environment_for(tz))
        got = {cpu: run(image.bytes, cpu, **options) for cpu in ("386", "286", "8086")}
        want = (0, {1: line}, None)
        name = "%04d-%02d-%02d %02d:%02d:%02d TZ=%s" % (clock + (tz[:12],))
        check(results, name, all(r == want for r in got.values()),
              "" if all(r == want for r in got.values()) else repr(got))
        ta, _ = native(image, image.bytes386, image.points, **options)
        tb, _ = translated(image, image.bytes, image.points, **options)
        rows.append((name, ta, tb))
    # The budgets.  The 386's is that of the standard run (the first row),
    # as the code it runs is the compiler's, unchanged.  The 8086's holds
    # for every row whose TZ is of an ordinary length; with a TZ of 400
    # characters, where the cost per character dominates, the 8086 is held
    # to 8 instructions for each of the 386's.
    sectors = -(-len(image.bytes) // SECTOR_BYTES)
    print("the model: %d bytes, %d sectors of %d; a sector %d ms from a floppy, %d ms from a hard disk; "
          "the 8086's clocks at %.2f MHz" % (len(image.bytes), sectors, SECTOR_BYTES, FLOPPY_MS, DISK_MS, MHZ))
    print("per row: 386 instructions (+ repetitions), 8086 instructions (+ repetitions), 8086 per 386 one, "
          "8086 clocks, the model's time to the line from a floppy and from a hard disk")
    for name, ta, tb in rows:
        floppy, disk = model_ms(sectors, tb)
        print("  %-40s %5d (+%d)  %6d (+%d)  %.2f  %7d  %5.1f ms  %5.1f ms" % (
            name, ta.count, ta.repeats, tb.count, tb.repeats, tb.count / ta.count, tb.clocks, floppy, disk))
    ordinary = [r for r, (_, tz, _) in zip(rows, cases) if len(tz) <= 32]
    worst = max(ordinary, key=lambda r: r[2].count)
    n386, n86 = sum(r[1].count for r in ordinary), sum(r[2].count for r in ordinary)
    print("rows with an ordinary TZ: an 8086 runs %d instructions on average (%d at most, %s), %.2f for each "
          "of the 386's, which runs %d on average" % (n86 / len(ordinary), worst[2].count, worst[0], n86 / n386,
                                                      n386 / len(ordinary)))
    standard = rows[0]
    built_by = compiler(image.tools)
    reference = re.search(r"^set\(REFERENCE ON\)$", open(image.tools).read(), re.M) is not None
    print("built by %s%s" % (built_by, " (the reference build)" if reference else ""))
    budget(results, reference, "386 standard run at most 1,200 instructions", standard[1].count <= 1200,
           str(standard[1].count))
    for cpu, trace in (("386", standard[1]), ("8086", standard[2])):
        if reference:
            against_record(results, cpu, trace.count, STANDARD_RUN[cpu])
        else:
            print("  %s standard run: %d" % (cpu, trace.count))
    budget(results, reference, "8086 standard run at most 4,000 instructions", standard[2].count <= 4000,
           str(standard[2].count))
    budget(results, reference, "8086 instructions at most 5,000 in every row with an ordinary TZ",
           all(r[2].count <= 5_000 for r in ordinary), str(worst[2].count))
    floppy, disk = model_ms(sectors, standard[2])
    print("the standard run by the model: %.1f ms from a floppy, %.1f ms from a hard disk, %.1f ms of it running "
          "(%d clocks of an 8086 at %.2f MHz)" % (floppy, disk, run_ms(standard[2]), standard[2].clocks, MHZ))
    long_rows = [r for r in rows if r not in ordinary]
    budget(results, reference, "8086 at most 8 instructions for each 386 one with a long TZ",
           all(r[2].count <= 8 * r[1].count for r in long_rows),
           ", ".join("%d for %d" % (r[2].count, r[1].count) for r in long_rows))
    # The start-up clears the variables (not the 32 KB copy of TZ); beyond
    # that, repetitions come from the environment and the TZ value alone.
    budget(results, reference, "repetitions at most 1,000 in every row with an ordinary TZ, on either",
           all(r[1].repeats <= 1000 and r[2].repeats <= 1000 for r in ordinary),
           "%d and %d" % (max(r[1].repeats for r in ordinary), max(r[2].repeats for r in ordinary)))
    results += slopes(image, reference)
    return results


def cost(image, cpu, env):
    """Instructions plus string repetitions of one whole run (both tzset calls) under `env`."""
    options = dict(clock=cpu_check.GAP_CLOCK, env=env)
    t, _ = native(image, image.bytes386, image.points, **options) if cpu == "386" else \
        translated(image, image.bytes, image.points, **options)
    return t.count + t.repeats


def slopes(image, reference):
    """What each byte of environment before TZ, and each character of TZ,
    costs a run, counting instructions plus repetitions (both tzset calls
    together): the difference between two environments, over the bytes
    that differ.  Then the run with a 32 KB environment and TZ last."""
    results = []
    filler = 8000  # bytes of other variables: 40 entries of 200
    entries = [b"F=" + b"x" * 197] * (filler // 200)
    plain = cpu_check.environment(b"TZ=GMT0")
    before = cpu_check.environment(*entries, b"TZ=GMT0")
    colons = 400
    long_tz = cpu_check.environment(b"TZ=GMT0" + b":" * colons)
    # (The DOS build tells TZ characters apart by compares, not a 256-byte
    # table: by the model the table's bytes cost more than the instructions.)
    budgets = {"386": (8, 24), "8086": (24, 48)}
    for cpu in ("386", "8086"):
        base = cost(image, cpu, plain)
        env_slope = (cost(image, cpu, before) - base) / filler
        tz_slope = (cost(image, cpu, long_tz) - base) / colons
        env_budget, tz_budget = budgets[cpu]
        budget(results, reference, "%s: each byte of environment before TZ at most %d" % (cpu, env_budget),
               env_slope <= env_budget, "%.2f" % env_slope)
        budget(results, reference, "%s: each character of TZ at most %d" % (cpu, tz_budget), tz_slope <= tz_budget,
               "%.2f" % tz_slope)
        full = cost(image, cpu, cpu_check.full_environment(b"TZ=GMT0"))
        # On a 4.77 MHz 8086 an instruction takes some 15 cycles on average;
        # a repetition of scasb 15, of movsb 17.
        print("  %s: 32 KB of environment with TZ last: %d instructions and repetitions"
              "%s" % (cpu, full, ", about %.2f s at 4.77 MHz" % (full * 15 / 4.77e6) if cpu == "8086" else ""))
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
        ("as a 386", dict(cpu="386")),
    ]
    for name, options in runs:
        diff, ra, rb, ta, _ = lockstep(image, image.bytes, image.bytes386, image.points, **options)
        check(results, "%s, %d points" % (name, len(ta.states)), diff is None, diff or "")
    return results


# The checker's random states: how many each row runs besides its own, and
# the seed they come from (each row's own generator is seeded with the seed
# and the row's name).  Set DATELINE_FORMS_SEED and DATELINE_FORMS_STATES to
# run others.
FORMS_SEED = int(os.environ.get("DATELINE_FORMS_SEED", "19900704"))
FORMS_STATES = int(os.environ.get("DATELINE_FORMS_STATES", "16"))


def main_forms(image):
    results = []
    image = image.for_planting()
    codes = assemble(["%s; %s" % (text, EXIT) for _, text, _ in FORMS])
    # The data place starts with bytes that differ, for reads to see.
    data = bytes(range(0x81, 0x81 + 16))
    print("the checker's states: address registers at FFFEh and FFFFh, memory operands' data at its edges, and "
          "%d random states a row (seed %d) on the registers each reads as data" % (FORMS_STATES, FORMS_SEED))
    for (name, text, values), code in zip(FORMS, codes):
        try:
            program, points, _, program386 = image.with_code(code)
        except TranslateError as e:
            check(results, name, False, "not translated: " + str(e).strip()[-300:])
            continue
        failures = []
        # A loop's rows are about its fast copy: one made has a second point
        # for each of the loop's instructions.
        if name.startswith("loops:") and len({v[0] for v in points.values()}) == len(points):
            failures.append("no fast copy made")
        registers = data_registers(text)
        states = [(regs, data) for regs in values]
        states += [(regs, data) for regs in end_states(values, address_registers(text))]
        if "(" in text:  # a memory operand: the data place at its edges
            states += [(values[k % len(values)], edge) for k, edge in enumerate(MEMORY_EDGES)]
        own = len(values)  # the row's own states; the checker's follow
        if registers:
            states += random_states(random.Random("%d %s" % (FORMS_SEED, name)), values, registers, FORMS_STATES)
        aside = 0
        for n, (regs, memory) in enumerate(states):
            regs = {**OWN_VALUES, "ESP": image.sym["__stack_top"], **regs}

            def seed(uc, memory=memory):
                uc.mem_write(linear(SEGMENT, DATA), memory)

            diff, ra, rb, _, _ = lockstep(image, program, program386, points, start_regs=regs, seed=seed)
            if diff and n >= own and rb[1].get(2, b"").startswith(b"dateline: address past FFFFh"):
                aside += 1  # a random value that reached an address after all: cpu_check's to decide
                continue
            if diff:
                shown = " ".join("%s=%X" % kv for kv in regs.items())
                if n >= own:
                    shown = "checker's state %d (seed %d), %s, data %s" % (n - own + 1, FORMS_SEED, shown,
                                                                           memory[:16].hex())
                failures.append("%s: %s" % (shown, diff))
        check(results, "%s (%d cases, %d the checker's%s)" % (name, len(values), len(states) - len(values),
                                                       ", %d set aside" % aside if aside else ""),
              not failures, failures[0] if failures else "")
    return results


def main():
    mode, image = sys.argv[1], Image(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    if mode == "runs":
        results = main_runs(image, sys.argv[6])
    elif mode == "lockstep":
        results = main_lockstep(image, sys.argv[6])
    else:
        results = main_forms(image)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
