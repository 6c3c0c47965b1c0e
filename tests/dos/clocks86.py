# SPDX-License-Identifier: MIT
"""The 8086's clocks for an instruction, from the timing table of the 8086
family's user's manual: the base clocks of each form, the effective
address's clocks for a memory operand (and 2 for a segment override), each
repetition of a repeated string instruction, and a jump's taken and not
taken.  Word operands at even addresses (an odd one's 4 more a transfer is
not counted).  A multiply or divide, whose clocks the table gives as a range
by the operands' values, counts the middle of its range.

clocks(code) -> (clocks, taken, per_repetition): `code` the instruction's
bytes (prefixes first); `taken` the clocks in place of `clocks` where a
conditional jump or loop is taken (None for any other instruction);
`per_repetition` what each repetition of a REP string instruction adds (0
for any other)."""

SEGMENT_PREFIXES = (0x26, 0x2E, 0x36, 0x3E)
REP_PREFIXES = (0xF2, 0xF3)

# The effective address's clocks by ModRM's r/m, without a displacement
# (mod 0) and with one (mod 1 and 2); mod 0 with r/m 6 is a displacement
# alone, 6.
EA_PLAIN = (7, 8, 8, 7, 5, 5, None, 5)
EA_DISP = (11, 12, 12, 11, 9, 9, 9, 9)

# The ALU group (00h-3Fh, 80h-83h): register and register, register from
# memory, memory from register, register and immediate, memory and
# immediate.  CMP writes no memory: its memory forms are the reads'.
ALU = (3, 9, 16, 4, 17)
CMP = (3, 9, 9, 4, 10)

# String instructions: (alone, REP's start, each repetition).
STRINGS = {0xA4: (18, 9, 17), 0xA5: (18, 9, 17), 0xA6: (22, 9, 22), 0xA7: (22, 9, 22),
           0xAA: (11, 9, 10), 0xAB: (11, 9, 10), 0xAC: (12, 9, 13), 0xAD: (12, 9, 13),
           0xAE: (15, 9, 15), 0xAF: (15, 9, 15)}

# Multiply and divide (F6h, F7h /4 to /7), by byte or word and register or
# memory: the middle of each range (memory: EA's clocks added).
MULDIV = {(4, 1, 0): (70 + 77) // 2, (4, 1, 1): (76 + 83) // 2, (4, 2, 0): (118 + 133) // 2, (4, 2, 1): (124 + 139) // 2,
          (5, 1, 0): (80 + 98) // 2, (5, 1, 1): (86 + 104) // 2, (5, 2, 0): (128 + 154) // 2, (5, 2, 1): (134 + 160) // 2,
          (6, 1, 0): (80 + 90) // 2, (6, 1, 1): (86 + 96) // 2, (6, 2, 0): (144 + 162) // 2, (6, 2, 1): (150 + 168) // 2,
          (7, 1, 0): (101 + 112) // 2, (7, 1, 1): (107 + 118) // 2, (7, 2, 0): (165 + 184) // 2,
          (7, 2, 1): (171 + 190) // 2}

# One-byte instructions of fixed clocks.
FIXED = {0x06: 10, 0x0E: 10, 0x16: 10, 0x1E: 10, 0x07: 8, 0x17: 8, 0x1F: 8, 0x27: 4, 0x2F: 4, 0x90: 3, 0x98: 2, 0x99: 5,
         0x9C: 10, 0x9D: 8, 0x9E: 4, 0x9F: 4, 0xA0: 10, 0xA1: 10, 0xA2: 10, 0xA3: 10, 0xC2: 20, 0xC3: 16,
         0xCC: 52, 0xCD: 51, 0xD7: 11, 0xE8: 19, 0xE9: 15, 0xEB: 15, 0xF4: 2, 0xF5: 2, 0xF8: 2, 0xF9: 2,
         0xFA: 2, 0xFB: 2, 0xFC: 2, 0xFD: 2}

# Conditional transfers: (not taken, taken).
BRANCHES = {**{op: (4, 16) for op in range(0x70, 0x80)}, 0xE0: (5, 19), 0xE1: (6, 18), 0xE2: (5, 17),
            0xE3: (6, 18)}


def effective_address(modrm, override):
    """The clocks of ModRM byte modrm's memory operand (0 for a register)."""
    mod, rm = modrm >> 6, modrm & 7
    if mod == 3:
        return 0
    ea = (6 if rm == 6 else EA_PLAIN[rm]) if mod == 0 else EA_DISP[rm]
    return ea + (2 if override else 0)


def clocks(code, cl=0):
    """(clocks, taken, per_repetition) of the 8086 instruction `code`; cl:
    CL before it, for a shift or rotate by CL."""
    i, override, rep = 0, False, False
    while code[i] in SEGMENT_PREFIXES or code[i] in REP_PREFIXES:
        override = override or code[i] in SEGMENT_PREFIXES
        rep = rep or code[i] in REP_PREFIXES
        i += 1
    op = code[i]
    modrm = code[i + 1] if i + 1 < len(code) else 0
    reg, mem = (modrm >> 3) & 7, modrm >> 6 != 3
    ea = effective_address(modrm, override)
    if op in STRINGS:
        alone, start, each = STRINGS[op]
        return (start, None, each) if rep else (alone, None, 0)
    if op in BRANCHES:
        not_taken, taken = BRANCHES[op]
        return not_taken, taken, 0
    if op in FIXED:
        return FIXED[op], None, 0
    if op < 0x40 and op & 7 < 6:  # the ALU group
        table = CMP if op >> 3 == 7 else ALU
        if op & 7 >= 4:
            return table[3], None, 0  # AL or AX with an immediate
        if not mem:
            return table[0], None, 0
        return (table[1] if op & 2 else table[2]) + ea, None, 0
    if 0x40 <= op < 0x50:
        return 2, None, 0  # inc, dec of a word register
    if 0x50 <= op < 0x58:
        return 11, None, 0
    if 0x58 <= op < 0x60:
        return 8, None, 0
    if 0x80 <= op <= 0x83:
        table = CMP if reg == 7 else ALU
        return (table[4] + ea if mem else table[3]), None, 0
    if op in (0x84, 0x85):
        return (9 + ea if mem else 3), None, 0
    if op in (0x86, 0x87):
        return (17 + ea if mem else 4), None, 0
    if op in (0x88, 0x89, 0x8C):
        return (9 + ea if mem else 2), None, 0
    if op in (0x8A, 0x8B, 0x8E):
        return (8 + ea if mem else 2), None, 0
    if op == 0x8D:
        return 2 + ea, None, 0
    if op == 0x8F:
        return 17 + ea, None, 0
    if 0x91 <= op <= 0x97:
        return 3, None, 0
    if 0xA8 <= op <= 0xA9:
        return 4, None, 0
    if 0xB0 <= op <= 0xBF:
        return 4, None, 0
    if op in (0xC4, 0xC5):
        return 16 + ea, None, 0
    if op in (0xC6, 0xC7):
        return (10 + ea if mem else 4), None, 0
    if op in (0xD0, 0xD1):
        return (15 + ea if mem else 2), None, 0
    if op in (0xD2, 0xD3):
        return (20 + ea if mem else 8) + 4 * cl, None, 0
    if op in (0xF6, 0xF7):
        if reg == 0:
            return (11 + ea if mem else 5), None, 0
        if reg in (2, 3):
            return (16 + ea if mem else 3), None, 0
        return MULDIV[(reg, 1 if op == 0xF6 else 2, 1 if mem else 0)] + ea, None, 0
    if op in (0xFE, 0xFF):
        if reg in (0, 1):
            return (15 + ea if mem else 3), None, 0
        if reg == 2:
            return (21 + ea if mem else 16), None, 0
        if reg == 4:
            return (18 + ea if mem else 11), None, 0
        if reg == 6:
            return 16 + ea, None, 0
    raise ValueError("no 8086 clocks for opcode %02Xh" % op)
