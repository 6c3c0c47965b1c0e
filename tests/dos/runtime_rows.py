# SPDX-License-Identifier: MIT
"""The run-time's routines held to their rows.

Each routine of runtime86.S that comes back is called alone, as an 8086
under Unicorn, from random states (the registers, FLAGS, the words of
t_regs and the routine's scratch), from the link with every section kept
(DATELINE.COM.386.full); the translator gives the rows (translate86
--routines).  After it, every 8086 register its row does not say it
changes, every flag it neither sets nor leaves undefined, every word of
t_regs it does not write, and the rest of the segment (the stack below SP
apart) must be as before.  A divide that issues interrupt 0 ends its trial.

Usage: runtime_rows.py TRANSLATOR FULL SYMS.full
"""
import random
import subprocess
import sys

from unicorn import UC_ARCH_X86, UC_HOOK_INTR, UC_MODE_16, Uc, UcError
from unicorn import x86_const as X

from retranslate import SEGMENT, read_symbols

TRIALS = 300
BASE = SEGMENT * 16
CALL = 0xE000       # where the call is made, well past the program and its state
SP = 0xF000         # the stack's top at the call
FLAGS = 0x8D5       # CF PF ZF SF OF (and AF), as the rows name them: the 8086's bits
REGS = [X.UC_X86_REG_AX, X.UC_X86_REG_CX, X.UC_X86_REG_DX, X.UC_X86_REG_BX, X.UC_X86_REG_SP, X.UC_X86_REG_BP,
        X.UC_X86_REG_SI, X.UC_X86_REG_DI]
NAMES = "AX CX DX BX SP BP SI DI".split()
SEGS = [X.UC_X86_REG_ES, X.UC_X86_REG_CS, X.UC_X86_REG_SS, X.UC_X86_REG_DS]
# What each routine does to SP besides its call and return: the t_push_
# routines push their registers' double words.
SP_DELTA = {"t_push_ebp": -16, "t_push_edi": -12, "t_push_esi": -8, "t_push_ebx": -4}


def rows(translator):
    """{name: (reads, writes, takes, changes, sets, leaves, scratch, returns)} as the translator has them."""
    out = subprocess.run([translator, "--routines"], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        name, *fields = line.split()
        table[name] = tuple(int(f, 16) for f in fields)
    return table


def word(uc, at):
    return int.from_bytes(uc.mem_read(BASE + at, 2), "little")


def put_word(uc, at, value):
    uc.mem_write(BASE + at, (value & 0xFFFF).to_bytes(2, "little"))


def trial(image, sym, name, row, rng):
    """One call of routine `name` from a random state: the faults found, [] when none (None: it issued
    interrupt 0, which ends the trial)."""
    reads, writes, takes, changes, sets, leaves, scratch, _ = row
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x100000)
    uc.mem_write(BASE, bytes(rng.randrange(256) for _ in range(0x100)) * 256)  # the segment, filled at random
    uc.mem_write(BASE + 0x100, image)
    for s in SEGS:
        uc.reg_write(s, SEGMENT)
    regs = [rng.randrange(0x10000) for _ in REGS]
    regs[4], regs[5] = SP, sym["t_state"]  # SP; BP holds the state's address
    state = sym["t_regs"]
    put_word(uc, sym["t_es"], SEGMENT)  # (t_es is ES's copy)
    if name == "t_divk":
        # Its contract: EDX 0, a constant d of 10000h or more at t_d, CL its
        # shift to its top 16 bits, BX those bits.
        d = rng.randrange(0x10000, 0x100000000)
        k = d.bit_length() - 16
        regs[1] = (regs[1] & 0xFF00) | k
        regs[3] = d >> k
        put_word(uc, sym["t_d"], d)
        put_word(uc, sym["t_d"] + 2, d >> 16)
    for w in range(16):
        put_word(uc, state + 2 * w, rng.choice([0, 0xFFFF, rng.randrange(0x10000)]))
    if name in ("t_int21_clock", "t_int21_write"):  # called with AH the function each is for
        ah = 0x40 if name == "t_int21_write" else rng.choice([0x2A, 0x2C])
        put_word(uc, state, ah << 8 | rng.randrange(256))
    if name == "t_divk":
        put_word(uc, state + 8, 0)
        put_word(uc, state + 10, 0)
    else:
        put_word(uc, sym["t_d"], rng.choice([0, 1, rng.randrange(0x10000)]))
        put_word(uc, sym["t_d"] + 2, rng.choice([0, rng.randrange(0x10000)]))
    uc.mem_write(BASE + CALL, b"\xE8" + ((sym[name] - (CALL + 3)) & 0xFFFF).to_bytes(2, "little"))
    for r, v in zip(REGS, regs):
        uc.reg_write(r, v)
    flags = 0x0002 | (rng.randrange(0x10000) & FLAGS)
    uc.reg_write(X.UC_X86_REG_EFLAGS, flags)
    before = bytes(uc.mem_read(BASE, 0x10000))
    interrupted = []

    def on_interrupt(uc, number, _):
        if number != 0x21:
            interrupted.append(number)
            uc.emu_stop()
            return
        # DOS: the functions the routines call, each changing what it returns.
        ah = uc.reg_read(X.UC_X86_REG_AX) >> 8
        outs = [X.UC_X86_REG_AX, X.UC_X86_REG_CX, X.UC_X86_REG_DX] if ah in (0x2A, 0x2C) else \
            [X.UC_X86_REG_AX] if ah == 0x40 else [X.UC_X86_REG_AX, X.UC_X86_REG_BX, X.UC_X86_REG_CX, X.UC_X86_REG_DX]
        for r in outs:
            uc.reg_write(r, rng.randrange(0x10000))
        uc.reg_write(X.UC_X86_REG_EFLAGS, (uc.reg_read(X.UC_X86_REG_EFLAGS) & ~1) | rng.randrange(2))

    uc.hook_add(UC_HOOK_INTR, on_interrupt)
    try:
        uc.emu_start(BASE + CALL, BASE + CALL + 3, count=200_000)
    except UcError as e:
        return ["a fault of the emulator's: %s" % e]
    if interrupted:
        return None if interrupted == [0] else ["interrupt %02Xh" % interrupted[0]]
    ip = uc.reg_read(X.UC_X86_REG_IP)
    if ip != CALL + 3:
        return ["did not come back (IP %04Xh)" % ip]
    faults = []
    for n, (r, v) in enumerate(zip(REGS, regs)):
        got = uc.reg_read(r)
        if n == 4:
            if got != (v + SP_DELTA.get(name, 0)) & 0xFFFF:
                faults.append("SP %04Xh, not %04Xh" % (got, (v + SP_DELTA.get(name, 0)) & 0xFFFF))
        elif not changes >> n & 1 and got != v:
            faults.append("%s changed (%04Xh to %04Xh)" % (NAMES[n], v, got))
    for s in SEGS:
        if uc.reg_read(s) != SEGMENT:
            faults.append("a segment register changed")
    kept = FLAGS & ~0x10 & ~(sets | leaves)
    got = uc.reg_read(X.UC_X86_REG_EFLAGS)
    if (got ^ flags) & kept:
        faults.append("flags %03Xh changed" % ((got ^ flags) & kept))
    for w in range(16):
        if not writes >> w & 1 and word(uc, state + 2 * w) != int.from_bytes(before[state + 2 * w:state + 2 * w + 2],
                                                                              "little"):
            faults.append("word %d of t_regs written" % w)
    after_mem = bytes(uc.mem_read(BASE, 0x10000))
    low = (SP + min(0, SP_DELTA.get(name, 0))) - 64  # the stack the routine may use below SP
    free = [(state, state + 32), (low, SP), (CALL, CALL + 16)]
    if scratch:
        free += [(sym["t_n"], sym["t_n"] + 8), (sym["t_d"], sym["t_d"] + 4)]
    if name in ("t_int21", "t_int21_clock", "t_int21_write"):
        free += [(sym["t_es"], sym["t_es"] + 2)]
    for at in range(0x10000):
        if before[at] != after_mem[at] and not any(a <= at < b for a, b in free):
            faults.append("memory at %04Xh written" % at)
            break
    return faults


def main():
    translator, full, syms = sys.argv[1:4]
    image = open(full, "rb").read()
    sym = read_symbols(syms)
    table = rows(translator)
    failed = 0
    for name, row in table.items():
        if not row[7]:
            print("%-16s never comes back: held to nothing" % name)
            continue
        if name not in sym:
            print("%-16s not in the link" % name)
            failed += 1
            continue
        rng = random.Random(name)
        faults, ran = [], 0
        for _ in range(TRIALS):
            got = trial(image, sym, name, row, rng)
            if got is None:
                continue
            ran += 1
            if got:
                faults = got
                break
        print("%-16s %d trials%s" % (name, ran, ": " + "; ".join(faults) if faults else ", each as its row says"))
        if faults or ran == 0:
            failed += 1
    print("%d routines failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
