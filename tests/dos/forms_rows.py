# SPDX-License-Identifier: MIT
"""The forms rows: for each instruction form and each variant the translator
takes, a small program (AT&T syntax, 16-bit code as the compiler's) and the
register values it runs from, with the edge values of 32-bit arithmetic.
translation_test.py runs each in lockstep against the 386; translation_buildcheck.py checks
that the rows translate every form of the build's forms list and that each
row translates the forms its name gives.  Nothing here needs an emulator.
"""
import os
import re
import subprocess
import tempfile

from retranslate import SEGMENT

# Values at the edges of 32-bit arithmetic.
EDGES = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]
PAIRS = [dict(EAX=a, EBX=b) for a in EDGES for b in EDGES]
ONES = [dict(EAX=a, EBX=a) for a in EDGES]
WITH_CARRY = [dict(p, FLAGS=0x0203) for p in PAIRS] + PAIRS
DATA = 0x9000  # a scratch place inside the program's memory
# A second segment inside the program's memory block, 12 KB up, for SS and ES
# where a row uses the stack or a string instruction: an access through the
# wrong segment register then reaches other memory.  SS:ESP and ES:EDI of
# the rows, and the offsets near 0 that a wrap reaches, stay clear of the
# translation's state, which lies past the translation, below 12 KB.
OTHER_SEGMENT = SEGMENT + 0x300
POINTERS = [dict(v, ESI=DATA, EBP=DATA + 8, ECX=2, EDX=SEGMENT, ESP=0xA000) for v in ONES]
POINTERS += [dict(POINTERS[2], SS=OTHER_SEGMENT), dict(POINTERS[4], SS=OTHER_SEGMENT)]
# Every register pointing at a place of its own, for the 32-bit bases; small
# distinct values for the indexes (EBP, a pointer, as the base beside them);
# and indexes below zero, whose sum with the displacement wraps.
BASES = dict(EAX=DATA + 0x10, ECX=DATA + 0x20, EDX=DATA + 0x30, EBX=DATA + 0x40, EBP=DATA + 0x50, ESI=DATA + 0x60,
             EDI=DATA + 0x70, ESP=0xA000)
INDEXES = dict(EAX=1, ECX=2, EDX=3, EBX=4, EBP=DATA, ESI=5, EDI=6, ESP=0xA000)
NEGATIVE_INDEXES = dict(EAX=0xFFFFFFFF, ECX=0xFFFFFFFE, EDX=0xFFFFFFFD, EBX=0xFFFFFFFC, EBP=DATA, ESI=0xFFFFFFFB,
                        EDI=0xFFFFFFF0, ESP=0xA000)
# What the general registers hold where a row sets none: a value of each
# register's own, nonzero in every byte, so that an instruction that reads or
# writes the wrong register shows.  The high halves of ESI, EDI and EBP are
# zero, so that an address made from one stays inside the segment.
OWN_VALUES = dict(EAX=0x9A8B7C6D, ECX=0xC3D2E1F0, EDX=0x5B4A3928, EBX=0xE7F60514, ESI=0x00003C2D,
                  EDI=0x00002E1F, EBP=0x00004B5A)
DIVIDES = [dict(EDX=d, EAX=a, EBX=b) for d, a, b in [
    (0, 0, 1), (0, 0xFFFFFFFF, 1), (0, 0xFFFFFFFF, 3), (0, 0xFFFFFFFF, 0x10000), (0xFFFE, 0xFFFFFFFF, 0xFFFF),
    (0x7FFFFFFF, 0xFFFFFFFF, 0x80000000), (0, 86400 * 5 + 7, 86400), (1, 0, 0x10000), (0xFFFFFFFE, 1, 0xFFFFFFFF),
    (1, 0, 1), (0, 5, 0), (0x10000, 0, 0x10000),
    # Divisors of 2^16 and more with a dividend under 2^32: an estimate and
    # its corrections.
    (0, 0xFFFFFFFF, 0x10001), (0, 0xFFFFFFFF, 0xFFFFFFFF), (0, 0xFFFFFFFE, 0xFFFFFFFF), (0, 86400 * 49710, 86400),
    (0, 86400 * 49710 - 1, 86400), (0, 0xFFFF0000, 0x1FFFF), (0, 5, 0x10000), (0, 0x7FFFFFFF, 0x8000FFFF),
    (0, 0x12345678, 0x1234),
    # Divisors of 2^24 and more, shifted by a whole byte first, under
    # dividends whose bytes all differ (the seconds of four years among them).
    (0, 0x12345678, 0x01000000), (0, 0x9ABCDEF0, 0x07861F80), (0, 0x2691A3E7, 0x07861F80),
    # ... whose low bytes a byte's shift must carry across (a divisor of
    # 0100FF00h; FF120000h by exactly 2^24).
    (0, 0xFFFFFFFF, 0x0100FF00), (0, 0xFF120000, 0x01000000), (0, 0x12345678, 0xFF00FF01),
    # Dividends past 32 bits (the 64/32 ways): quotients of 2^24 and more.
    (1, 0, 0x10), (0x1234, 0x56789ABC, 0x12345), (0xFFFF, 0xFFFFFFFF, 0x10000), (0x00FFFFFF, 0, 0x01000000),
    # The run-time's ways that no other row takes: a high dividend word
    # under a divisor of 2^16 and more (one quotient too large, which
    # faults; one of exactly 2^31), a divisor of FFFF0000h.
    (0x20000, 0, 0x10005), (0x10000, 0, 0x20000), (0, 0xFFFFFFFF, 0xFFFF0000), (0xFFFE, 0, 0xFFFF0000),
    (0xFFFEFFFF, 0xFFFFFFFF, 0xFFFF0000), (0x8000, 0x1234, 0x10000), (0x7FFF, 0xFFFF0000, 0x8000)]]
SIGNED_DIVIDES = [dict(EDX=d, EAX=a, EBX=b) for d, a, b in [
    (0, 7, 2), (0xFFFFFFFF, 0xFFFFFFF9, 2), (0, 7, 0xFFFFFFFE), (0xFFFFFFFF, 0xFFFFFFF9, 0xFFFFFFFE),
    (0xFFFFFFFF, 0x80000000, 0xFFFFFFFF), (0xFFFFFFFF, 0x80000000, 1), (0, 0x7FFFFFFF, 1), (0, 0x80000000, 1),
    (0xFFFFFFFF, 0xFFFFFFFF, 0x10000), (0x3FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF), (0, 1000000, 86400),
    (0xFFFFFFFF, 0xFFF0BDC0, 86400),
    # Divisors of 1 to FFFFh with a dividend EDX only extends: the magnitudes.
    (0xFFFFFFFF, 0x80000000, 0xFFFF), (0, 0x7FFFFFFF, 0xFFFF), (0xFFFFFFFF, 0xFFFFFFFF, 7), (0, 0, 5),
    (0xFFFFFFFF, 0xFFFF0001, 0x8000), (0, 0x80000000, 3), (0xFFFFFFFF, 0x7FFFFFFF, 10),
    # Negative dividends whose low words are zero; a quotient of exactly
    # -2^31 and one just past it (which faults); a negative remainder whose
    # low word is zero; dividends that cltd never makes (EDX not the sign of
    # EAX), each way.
    (0xFFFFFFFF, 0x00000000, 2), (0xFFFFFFFE, 0x00000000, 4), (0xFFFFFFFF, 0xFFFF0000, 0x10000),
    (0xFFFFFFFE, 0xFFFFFFFE, 2), (0xFFFFFFFF, 0xFFFD0000, 0x20000), (0x00000001, 0x80000000, 0x10),
    (0xFFFFFFFF, 0x00000001, 0x10000), (0x00000001, 0x00000000, 0xFFFFFFFF), (0x00000000, 0x90000000, 0xFFFFFFF0),
    # A quotient past 2^31 from a high word of 10000h (which faults), a
    # negative dividend of -2^48, a divisor of FFFF0000h (-65536).
    (0x00010000, 0x00000005, 7), (0xFFFF0000, 0x00000000, 0x10000000), (0xFFFFFFFF, 0x00000000, 0xFFFF0000),
    (0x00000000, 0x7FFFFFFF, 0xFFFF0000), (0x00007FFF, 0xFFFFFFFF, 0xFFFF0000),
    # A quotient of -80010000h, past -2^31 with its low word 0 (which faults).
    (0xFFFFFFFE, 0xFFFE0000, 2), (0x00000001, 0x00020000, 0xFFFFFFFE)]]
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


def each_condition(setter, conditions=None):
    """A program: for each condition alone, `setter` again and then that
    condition, through setcc into its own byte at (%si); then for each
    condition the code jumps on, `setter` again and the jump, its
    fall-through setting a bit of its own in the byte at 16(%si).  With one
    condition read at a time, each takes the translator's own way of
    computing just the flags it reads."""
    conditions = conditions or CONDITIONS
    sets = ["%s; set%s %d(%%si)" % (setter, cc, CONDITIONS.index(cc)) for cc in conditions]
    jumps = ["%s; j%s 1%df; orb $%d,16(%%si); 1%d:" % (setter, cc, n, 1 << n, n)
             for n, cc in enumerate(JUMPED) if cc in conditions]
    return "; ".join(["movb $0,16(%si)"] + sets + jumps)


# The conditions that read neither OF nor SF xor OF, which a shift leaves
# undefined.
NO_OF = "b ae e ne be a s ns p np".split()
# Setters run again before each condition: a copy in EDX where the setter
# changes its operand.  C1h forms by 1 are spelled out (as writes D1h).
EACH = [("cmpl", "cmpl %ebx,%eax"), ("cmpl same register", "cmpl %eax,%eax"),
        ("cmpb same register", "cmpb %bh,%bh"), ("cmpl imm32 (3Dh)", "cmpl $0x7fffffff,%eax"),
        ("cmpl imm8 (83h /7)", "cmpl $-1,%eax"), ("cmpl imm32 (81h /7)", "cmpl $0x80000000,%ebx"),
        ("cmpw", "cmpw %bx,%ax"), ("cmpb", "cmpb %bl,%al"), ("cmpl 3Bh", "{load} cmpl %ebx,%eax"),
        ("cmpb 3Ah", "{load} cmpb %bl,%al"), ("subl 2Dh", "movl %eax,%edx; subl $0x10000,%eax; movl %edx,%eax"),
        ("testl", "testl %ebx,%eax"), ("testl same register", "testl %eax,%eax"), ("testw same register", "testw %ax,%ax"),
        ("testb same register", "testb %ah,%ah"), ("testb imm (F6h /0)", "testb $0x81,%bl"),
        ("repne scasb", "movl %esi,%edi; movl %ebx,%ecx; andl $15,%ecx; repne scasb"), ("testb imm (A8h)", "testb $0x81,%al"), ("subl", "movl %eax,%edx; subl %ebx,%edx"),
        ("addl", "movl %eax,%edx; addl %ebx,%edx"), ("andl", "movl %eax,%edx; andl $-16,%edx"),
        ("xorl", "movl %eax,%edx; xorl %ebx,%edx"), ("xorl same register", "xorl %edx,%edx"),
        ("incl", "movl %eax,%edx; incl %edx"), ("decl", "movl %eax,%edx; decl %edx"),
        ("negl", "movl %eax,%edx; negl %edx"), ("adcl", "movl %eax,%edx; cmpl %ebx,%eax; adcl $-1,%edx")]
SHIFTS_EACH = [("shll 1", "movl %eax,%edx; .byte 0x66,0xc1,0xe2,1"), ("shll 5", "movl %eax,%edx; shll $5,%edx"),
               ("shrl 1", "movl %eax,%edx; .byte 0x66,0xc1,0xea,1"), ("shrl 16", "movl %eax,%edx; shrl $16,%edx"),
               ("sarl 1", "movl %eax,%edx; .byte 0x66,0xc1,0xfa,1"), ("sarl 31", "movl %eax,%edx; sarl $31,%edx")]

# The flag-setting forms whose flags the compiled code tests, each followed
# by every condition, with operands that make each condition true and false.
SETTERS = [("cmpl", "cmpl %ebx,%eax"), ("cmpb", "cmpb %bl,%al"), ("testl", "testl %ebx,%eax"),
           ("testb", "testb %bl,%al"), ("testb imm", "testb $0x81,%bl"), ("subl", "subl %ebx,%eax"), ("addl", "addl %ebx,%eax"),
           ("andl", "andl $-16,%eax"), ("incl", "incl %eax"), ("decl", "decl %eax")]

# The forms, each a program (AT&T syntax, 16-bit code as the compiler's) and
# the register values it runs from.  Every form of the forms list has a row.
# A program may use only forms the translator takes: as picks the short
# forms for AL and eAX (0Ch, 2Dh...), so the group forms take other registers.
FORMS = [
    # What the ranges prove, on values that stay inside the segment (the
    # faults past it are dos_cpu_check's rows): a sum of two zero-extended
    # words; a zero-extended base with displacements up and down; constant
    # addresses at the segment's end; a frame whose stack the call fixes at
    # the top of the segment, its last slot and an address past it.
    ("ranges: a 16-bit sum as a base", "movzwl %ax,%eax; movzwl %bx,%ebx; addl %ebx,%eax; movb (%eax),%cl",
     [dict(EAX=0x1000, EBX=0x2345), dict(EAX=0xFFFE, EBX=1), dict(EAX=0x18000, EBX=0x17FFF)]),
    ("ranges: a zero-extended base", "movzwl %ax,%ebx; movb 2(%ebx),%cl; movb -2(%ebx),%dl; movl -1(%ebx),%edx",
     [dict(EAX=v) for v in (2, 0xFFFC, 0x8000, 0x30005)]),
    ("ranges: constant addresses", "movl $0xfffe,%ebx; movw (%ebx),%ax; movl $0xfffc,%ebx; movl (%ebx),%ecx;"
     " movb 3(%ebx),%dl", [{}]),
    # EBP kept across a call, checked at the return site: against one value,
    # and against SP where the caller runs at two depths.
    ("ranges: EBP kept across calls", "movl $0xfff0,%esp; calll 1f; pushl %eax; calll 1f; popl %eax; jmp 2f;"
     " 1: pushl %ebp; movl %esp,%ebp; calll 3f; movl %eax,-4(%ebp); movl -4(%ebp),%ebx; popl %ebp; retl;"
     " 3: pushl %ebp; movl %esp,%ebp; movl $5,%ebp; popl %ebp; retl; 2:", [{}]),
    ("ranges: a frame at the segment's top", "movl $0xfffc,%esp; calll 1f; jmp 2f; 1: pushl %ebp; movl %esp,%ebp;"
     " movl %eax,-4(%ebp); movl -4(%ebp),%ecx; movl 8(%ebp),%edx; leal 8(%ebp),%esi; leal 12(%ebp),%edi;"
     " popl %ebp; retl; 2:", [{}]),
    # A loop's fast copy, entered where the high words are 0: a copy with a
    # line feed made CR LF (as the program's own); entered with a high word
    # that is not 0 (the loop's translation runs it); and left at a carry
    # of ESI or EAX past FFFFh, and at a borrow of ESI below 0 (a jcc at
    # the loop's end, whose copy falls through to the translation).
    ("loops: a fast copy and its ways out", "movb $10,0x9002; 1: cmpl %esi,%ecx; je 2f; movb (%esi),%dl;"
     " cmpb $10,%dl; jne 3f; movb $13,(%eax); incl %eax; 3: movb %dl,(%eax); incl %esi; incl %eax; jmp 1b; 2:",
     [dict(ESI=DATA, ECX=DATA + 6, EAX=DATA + 0x20), dict(ESI=DATA + 0x10000, ECX=DATA + 0x10000, EAX=DATA),
      dict(ESI=0xFFFC, ECX=0x10000, EAX=DATA + 0x20), dict(ESI=DATA, ECX=DATA + 1, EAX=0xFFFF)]),
    ("loops: a fast copy left at a borrow", "nop; 1: movb (%esi),%al; movb %al,(%edi); movb (%esi),%ah;"
     " movb %ah,(%edi); subl $1,%esi; incl %edi; decl %ecx; jne 1b; movl %esi,(%edi)",
     [dict(ESI=1, EDI=DATA, ECX=2), dict(ESI=DATA, EDI=DATA + 8, ECX=3)]),
    # A register a loop loads through itself: the copy keeps it in its slot,
    # as the load's second word is read through the old value after the
    # first is written (a list walked round; a double word of data read
    # once, its high word then read where it is stored).
    ("loops: a register loaded through itself", "movl $0x9008,0x9000; movl $0x9000,0x9008; nop; 1: movb (%esi),%dl;"
     " movl (%eax),%eax; movb %dl,(%edi); incl %esi; incl %edi; cmpl %esi,%ecx; jne 1b; movl %eax,0x9010",
     [dict(EAX=0x9000, ESI=DATA + 0x20, ECX=DATA + 0x25, EDI=DATA + 0x40),
      dict(EAX=DATA + 4, ESI=DATA + 0x20, ECX=DATA + 0x21, EDI=DATA + 0x40)]),
    # A step of a register whose high word is not 0 past a carry: the entry's
    # check leaves the loop to its translation, which carries into it.
    ("loops: a high word that is not 0", "nop; 1: cmpl %esi,%ecx; je 2f; movb (%esi),%al; movb %al,(%edi);"
     " incl %esi; incl %edi; addl $0x100,%edx; jmp 1b; 2: movl %edx,(%edi)",
     [dict(ESI=DATA, ECX=DATA + 2, EDI=DATA + 8, EDX=v) for v in (0x2FF00, 0xFF00)]),
    ("01 add", "addl %ebx,%eax", WITH_CARRY[:25]),
    ("03 add", "{load} addl %ebx,%eax", PAIRS),
    ("05 add", "addl $0x7fffffff,%eax; addl $1,%eax", ONES),
    # The other encodings of add, or, and, sub, xor and cmp: bytes both ways,
    # words with the register as destination ({load}), AL and eAX with an
    # immediate, each on registers and memory.
    ("00 02 04 add bytes", "addb %bl,%al; addb %al,(%esi); addb 1(%esi),%ah; addb $0x7f,%al", POINTERS),
    ("08-0D or", "orb %bl,%al; orl %ebx,%ecx; orw (%esi),%dx; {load} orl %ebx,%eax; {load} orb %bh,%ah;"
     " orb $0x81,%al; orl $0x10000,%eax; orb %al,2(%esi)", POINTERS),
    ("20-25 and", "andb %bl,%al; andl %ebx,%ecx; andw (%esi),%dx; {load} andl %ebx,%eax; {load} andb %bh,%ah;"
     " andb $0xdf,%al; andl $0x7fff0000,%eax; andb %al,2(%esi)", POINTERS),
    ("28 2A 2C 2D sub", "subb %bl,%al; subb 1(%esi),%ah; subb $0x80,%al; subl $0x10000,%eax; subw $0x1234,%ax;"
     " subb %al,3(%esi)", POINTERS),
    ("32-35 xor", "{load} xorb %bl,%al; {load} xorl %ebx,%eax; xorw (%esi),%cx; xorb $0x81,%al; xorl $0x80000001,%eax;"
     " xorw $0x8001,%ax", POINTERS),
    ("3A 3B cmp", "{load} cmpb %bl,%al; {load} cmpl %ebx,%eax; cmpl (%esi),%ecx; {load} cmpw %bx,%ax", PAIRS[:5] + POINTERS),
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
    ("68 push", "pushl $0x12345678; pushl $0x10000; pushw $0x1234; popw %ax; popl %ebx; popl %ecx", POINTERS),
    ("FF/6 push", "pushl (%esi); pushl 4(%esp); pushw 2(%esi); pushl (%esp); popl %edx; popw %ax; popl %ebx; popl %ecx",
     POINTERS),
    ("90 nop", "nop; xchgl %eax,%eax; incl %eax", ONES),
    ("98 cwtl cbtw", "cwtl; movl %ebx,%eax; cbtw",
     [dict(EAX=a, EBX=b) for a, b in [(0x12348000, 0x56780080), (0xFFFF7FFF, 0xFFFFFF7F), (0, 0xFFFFFFFF)]]),
    ("A8 A9 test", "testb $0x81,%al; testl $0x80000001,%eax; testw $0x8000,%ax", ONES),
    # Each sbb takes the carry the compare before it leaves.
    ("83/3 sbb", "cmpl %ebx,%eax; sbbl $-1,%ecx; cmpl %eax,%ebx; sbbw $1,%dx; cmpl %ebx,%eax; sbbl $0,4(%esi)",
     [dict(p, ESI=DATA, ECX=p["EAX"], EDX=p["EBX"]) for p in PAIRS]),
    ("F6/6 div", "divb %bl; movw %cx,%ax; divb (%esi)",
     [dict(EAX=a, EBX=b, ECX=a, ESI=DATA) for a, b in [(0x1234, 0x20), (0xFF, 1), (0, 1), (0x100, 2), (0x7FFF, 0xFF)]] +
     [dict(EAX=0x100, EBX=1, ESI=DATA), dict(EAX=5, EBX=0, ESI=DATA)]),
    ("69 imul", "imull $0x7fffffff,%ebx,%eax", ONES),
    ("69 imul 16", "imulw $1000,%bx,%ax", ONES),
    ("6B imul", "imull $-1,%ebx,%eax; imull $100,%ebx,%ecx; imull $-128,%ebx,%edx", PAIRS),
    ("6A push", "pushl $-1; pushl $5; popl %eax; popl %ebx", POINTERS),
    ("80/0 add", "addb $0x9f,%cl; addb $0x80,%ah; addb $1,(%esi)", POINTERS),
    ("80/1 or", "orb $0x80,%bl; orb $1,%ah", ONES),
    ("80/4 and", "andb $0xfe,%dl; andb $0x81,%ah; andb $0x7f,(%esi); andb $0,%cl", POINTERS),
    ("80/7 cmp", "cmpb $0x7f,%al; cmpb $0,(%esi)", POINTERS),
    ("81/0 add", "addl $0x80000000,%ebx; addl $0x12345,4(%esi)", POINTERS),
    ("81/5 sub", "subl $0x12345678,%ebx; subw $0x8000,%bx", ONES),
    ("81/7 cmp", "cmpl $0x80000000,%ebx; cmpl $0x7fffffff,%ebx", ONES),
    ("83/0 add", "addl $-1,%eax; addl $127,%ebx", ONES),
    # Each adc takes the carry the one before it leaves.
    ("83/1 or", "orl $0x20,%eax; orl $-1,%ebx; orw $0x20,%cx; orl $0x40,(%esi)", POINTERS),
    ("83/2 adc", "adcw $-1,%bx; adcl $0,%eax; adcw $-1,%ax", WITH_CARRY[:5] + WITH_CARRY[25:30]),
    ("83/4 and", "andl $-16,%eax; andw $7,%bx; andl $-2,(%esi)", POINTERS),
    ("83/5 sub", "subl $1,%eax; subl $-1,%ebx", ONES),
    ("83/7 cmp", "cmpl $-1,%eax; cmpw $1,%bx", ONES),
    ("84 test", "testb %bl,%al", PAIRS),
    ("85 test", "testl %ebx,%eax; testw %bx,%ax; testw %ax,%ax", PAIRS),
    # test of a byte with an immediate (as picks A8h for AL: other
    # registers and memory here).
    ("F6/0 test", "testb $0x80,%bl; testb $1,(%esi); testb $0x7f,%ah; testb $0xff,-1(%ebp)", POINTERS),
    ("F7/0 test", "testl $0x80000001,%ebx; testl $0x10000,(%esi); testw $0x8001,%di; testl $-1,-4(%ebp)", POINTERS),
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
    # Through DS whatever SS holds.
    ("A0 A1 A2 A3 mov", "movb 0x9000,%al; movl 0x9004,%ebx; movl %eax,0x9008; movw %ax,0x900c; movl 0x9004,%eax;"
     " movw 0x9002,%ax; movl %eax,0x9010; movb %al,0x9014; addr32 movb %al,0x9015",
     ONES + [dict(o, SS=OTHER_SEGMENT, ESP=0xA000) for o in ONES[:2]]),
    # The string moves and scans the environment lookup uses: counts of 0,
    # 1 and more, ES apart from DS, and each source segment of a move.
    ("A4 rep movs", "rep movsb; movsb",
     [dict(ESI=DATA, EDI=DATA + 0x40, ECX=c) for c in (0, 1, 7)] + [dict(ESI=DATA, EDI=DATA + 0x40, ECX=5, ES=OTHER_SEGMENT)]),
    ("A4 rep movs from each segment", "movw %dx,%fs; rep movsb %fs:(%si),%es:(%di); movw %bx,%gs; movw $2,%cx;"
     " rep movsb %gs:(%si),%es:(%di); movw $4,%cx; rep movsb %es:(%si),%es:(%di); movw $3,%cx;"
     " rep movsb %ss:(%si),%es:(%di); movsb %cs:(%si),%es:(%di)",
     [dict(ESI=DATA, EDI=DATA + 0x40, ECX=5, EDX=SEGMENT, EBX=OTHER_SEGMENT),
      dict(ESI=DATA, EDI=DATA + 0x40, ECX=6, EDX=SEGMENT, EBX=OTHER_SEGMENT, ES=OTHER_SEGMENT, SS=OTHER_SEGMENT,
           ESP=0xA000)]),
    ("F2 AE repne scas", "repne scasb; movw $3,%cx; repne scasb",
     [dict(EAX=a, EDI=DATA, ECX=c) for a, c in [(0x85, 16), (0x81, 1), (0x99, 16), (0x81, 0)]] +
     [dict(EAX=0x85, EDI=DATA, ECX=16, ES=OTHER_SEGMENT)]),
    ("8C mov from ES", "movw %es,%ax; movw %es,(%esi); movw %es,%bx", [POINTERS[0], dict(POINTERS[1], ES=OTHER_SEGMENT)]),
    ("AA rep stos", "rep stosb; stosb",
     [dict(EAX=0x41, ECX=c, EDI=DATA) for c in (0, 1, 5, 300)] + [dict(EAX=0x42, ECX=3, EDI=DATA, ES=OTHER_SEGMENT)]),
    ("B0+r B8+r mov", "movb $0x12,%dh; movb $0x80,%cl; movl $0x89abcdef,%ebp; movw $0x1234,%si", ONES),
    # (as writes a shift by 1 as D1h, which the core never uses: spelled out.)
    ("D1 shifts by 1", "shll %eax; shrl %ebx; sarl %ecx; shrw %dx; shll 4(%esi)",
     [dict(p, EBX=p["EAX"], ECX=p["EAX"], EDX=p["EAX"]) for p in POINTERS]),
    ("C1/4 shl", ".byte 0x66,0xc1,0xe0,1; shll $5,%ebx; shll $31,%ecx; shll $0,%edx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x40000000, 0xC0000000]]),
    ("C1/5 shr", ".byte 0x66,0xc1,0xe8,1; shrl $16,%ebx; .byte 0xc1,0xe9,1; shrw $15,%dx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x8001, 0x18000]]),
    ("C1/7 sar", ".byte 0xc1,0xf8,1; sarw $15,%bx; .byte 0x66,0xc1,0xf9,1; sarl $31,%edx",
     [dict(EAX=v, EBX=v, ECX=v, EDX=v) for v in EDGES + [0x8001, 0x7FFF]]),
    # Runs of the callee-saved pushes, made through the run-time at once:
    # all four (twice, so that the runs save more than the routines cost),
    # the last two, the last alone (the compare leaves no flag live).
    ("50+r pushes of the callee-saved registers at once", "pushl %ebp; pushl %edi; pushl %esi; pushl %ebx;"
     " pushl %ebp; pushl %edi; pushl %esi; pushl %ebx; pushl %esi; pushl %ebx; pushl %ebx; cmpl %ebx,%eax", PAIRS),
    ("C3 E8 call ret", "calll 1f; jmp 2f; 1: retl; 2:", POINTERS),
    ("C6 C7 mov", "movb $0x7f,(%si); movl $0x80000000,4(%esi); movw $1,8(%esi)", POINTERS),
    ("CD int", "movb $0x2a,%ah; int $0x21; movb $0x2c,%ah; int $0x21", ONES),
    ("E9 EB jmp", ".byte 0xe9; .word 2; movb $1,%cl; jmp 1f; movb $2,%cl; 1:", ONES),
    ("F7/3 neg", "negl %eax; negl %ebx", [dict(p, ECX=0) for p in ONES]),
    ("F7/6 div", "divl %ebx", DIVIDES),
    ("F7/6 div 16", "divw %bx", WORD_DIVIDES),
    # EDX proven 0 and a divisor proven under 10000h (a constant, then a
    # zero-extended word): the translation's own two divides.
    ("F7/6 div, EDX 0, 16-bit divisor", "xorl %edx,%edx; movl $60,%ebx; divl %ebx; movl %eax,%esi;"
     " xorl %edx,%edx; movzwl %cx,%ecx; divl %ecx",
     [dict(EAX=0x2691A3E7, ECX=7), dict(EAX=0xFFFFFFFF, ECX=0xFFFF), dict(EAX=5, ECX=0x10003),
      dict(EAX=0xFFFF0000, ECX=0x1)]),
    # EDX proven 0 and a constant divisor m x 2^k of 10000h or more, m under
    # 10000h: the dividend shifted by k, one divide by m (86400 = 675 x 2^7,
    # and the ends k = 1 and k = 15 with m = FFFFh).
    ("F7/6 div, EDX 0, a divisor m x 2^k", "movl %eax,%edi; xorl %edx,%edx; movl $86400,%ebx; divl %ebx;"
     " movl %eax,%esi; movl %edx,%ebp; movl %edi,%eax; xorl %edx,%edx; movl $0x1fffe,%ecx; divl %ecx;"
     " movl %eax,%ebx; movl %edi,%eax; movl %edx,%edi; xorl %edx,%edx; movl $0x7fff8000,%ecx; divl %ecx",
     [dict(EAX=v) for v in (0, 86399, 86400, 0x2691A3E7, 0x7FFF7FFF, 0x7FFF8000, 0xFFFFFFFF)]),
    # EDX proven 0 and any other constant divisor of 10000h or more: t_divk,
    # given the divisor's shift and top 16 bits (126230400; 10001h, whose
    # estimate is furthest over; FFFFFFFFh, a shift of 16).
    ("F7/6 div, EDX 0, a constant divisor", "movl %eax,%edi; xorl %edx,%edx; movl $126230400,%ebx; divl %ebx;"
     " movl %eax,%esi; movl %edx,%ebp; movl %edi,%eax; xorl %edx,%edx; movl $0x10001,%ecx; divl %ecx;"
     " movl %eax,%ebx; movl %edi,%eax; movl %edx,%edi; xorl %edx,%edx; movl $0xffffffff,%ecx; divl %ecx",
     [dict(EAX=v) for v in (0, 1, 126230399, 126230400, 0x10000, 0x10001, 0xFFFEFFFF, 0xFFFF0000, 0x2691A3E7,
                            0xFFFFFFFE, 0xFFFFFFFF)]),
    # ... and one whose estimate times the divisor passes 2^32.
    ("F7/6 div, EDX 0, a constant divisor past 2^32", "xorl %edx,%edx; movl $0x33333fc1,%ebx; divl %ebx",
     [dict(EAX=v) for v in (0xFFFFFFFF, 0xFFFFFFFE, 0x33333FC0, 0x33333FC1)]),
    ("F7/7 idiv", "idivl %ebx", SIGNED_DIVIDES),
    # The run-time's 64-bit ways with ES on another segment (as after a read
    # of the environment): the dividend and the result move through the
    # state alone.
    ("F7/6 F7/7 div idiv, ES on another segment", "movl %eax,%esi; movl %edx,%edi; divl %ebx; movl %esi,%eax;"
     " movl %edi,%edx; idivl %ebx",
     [dict(EDX=1, EAX=0, EBX=0x10, ES=OTHER_SEGMENT), dict(EDX=0x1234, EAX=0x56789ABC, EBX=0x12345, ES=OTHER_SEGMENT)]),
    ("FF/0 inc", "movl %eax,(%esi); incl (%esi); movl (%esi),%ebx", [dict(p, FLAGS=0x0203) for p in POINTERS]),
    ("0F B6 B7 BE BF movzx movsx", "movzbl %bl,%eax; movzwl %bx,%ecx; movsbl %bl,%edx; movswl %bx,%edi;"
     " movzbl (%esi),%ebp; movsbl 1(%esi),%ebx", POINTERS),
    # A word source at the last word of the segment, through 32- and 16-bit
    # addresses: in range, read whole.
    ("0F B7 BF word at FFFEh", "movzwl (%esi),%eax; movswl (%esi),%ecx; movzwl (%bx),%edx; movswl (%bx),%ebp",
     [dict(ESI=0xFFFE, EBX=0xFFFE), dict(ESI=0xFFFE, EBX=0xFFFE, SS=OTHER_SEGMENT, ESP=0xA000)]),
    # A base or an index that the ranges give one value, folded into the
    # displacement: an index of scale 1 and of scale 2 beside a constant
    # base, a constant index beside a base.
    ("8A SIB constant base or index", "movl $0x9000,%ebx; movb (%ebx,%esi,1),%al; movb 2(%ebx,%esi,2),%cl;"
     " movl $3,%edi; movb 1(%esi,%edi,2),%dl; movl %eax,0x10(%ebx,%esi,1)",
     [dict(ESI=4), dict(ESI=0x10), dict(ESI=0x20, SS=OTHER_SEGMENT, ESP=0xA000)]),
    # (%esp) alone (a SIB byte with no index or displacement) and an index
    # alone (no base: a 32-bit displacement).
    ("8B SIB (%esp) alone, index alone", "movl (%esp),%ecx; movl 0x9000(,%esi,1),%edx; movl 0(,%edi,2),%eax",
     [dict(POINTERS[2], ESI=4, EDI=DATA // 2), dict(POINTERS[4], ESI=0x10, EDI=DATA // 2 + 2, SS=OTHER_SEGMENT)]),
    # Registers the ranges bound (a byte zero-extended, a byte shifted), an
    # operand and a lea of them inside the segment: the low words alone.
    ("8B 8D SIB index and base the ranges bound", "movzbl %al,%eax; movzbl %bl,%ebx; shll $4,%ebx;"
     " movl 0x9000(%ebx,%eax,4),%ecx; movb 0x8f00(%eax,%eax,2),%dl; leal 0xe000(%ebx,%eax,2),%edi", ONES),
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
    ("0F 90+cc set%s" % cc, "cmpl %%ebx,%%eax; set%s %%cl; set%s (%%si)" % (cc, cc),
     [dict(p, ESI=DATA) for p in PAIRS + WORD_PAIRS])
    for cc in CONDITIONS
] + [
    # Into bytes that a xor made 0: the 1 alone is stored.
    ("0F 90+cc seta setl into bytes known 0", "xorl %edx,%edx; xorl %ecx,%ecx; cmpl %ebx,%eax; seta %dh; setl %cl",
     PAIRS + WORD_PAIRS),
] + [
    ("%s, then each condition alone" % name, each_condition(setter), [dict(p, ESI=DATA) for p in PAIRS + WORD_PAIRS])
    for name, setter in EACH
] + [
    ("%s, then each condition alone" % name, each_condition(setter, NO_OF),
     [dict(p, ESI=DATA) for p in PAIRS + WORD_PAIRS + [dict(EAX=v, EBX=0) for v in (0x40000000, 0xC0000000, 0x8001, 0x18000)]])
    for name, setter in SHIFTS_EACH
] + [
    # Every register as a 32-bit base, each pointing at its own place, and
    # ESP and EBP through SS; then every register but ESP as an index, with
    # each scale, EBP as an index through DS, and negative indexes whose sum
    # wraps past 2^32 into the segment.
    ("32-bit bases", "movb $1,(%eax); movb $2,1(%ecx); movb $3,-1(%edx); movw $0x404,(%ebx); movl $0x5050505,0x100(%ebp);"
     " movb $6,(%esi); movb $7,(%edi); movb $8,-4(%esp); movl %eax,0x1000(%ebx); movl 0x100(%ebp),%ecx; movzbl (%esi),%edx",
     [BASES, dict(BASES, SS=OTHER_SEGMENT)]),
    ("32-bit indexes and scales", "movb $1,0x9100(,%eax,1); movb $2,0x9100(,%ecx,2); movb $3,0x9100(,%edx,4);"
     " movb $4,0x9100(,%ebx,8); movb $5,0x100(%ebp,%esi,1); movb $6,0x10(%ebp,%edi,2); movb $7,(%esp,%eax,4);"
     " movb $8,0x200(,%ebp,1); movb $9,(%esi,%ebp,1); movl 0x9100(,%ecx,2),%edi",
     [INDEXES, dict(INDEXES, SS=OTHER_SEGMENT), NEGATIVE_INDEXES]),
    ("8D lea, every kind", "leal -4(%esp),%eax; leal 0x12345678(%ebx),%ecx; leal (%ebx,%ebx,8),%edx; leaw 2(%bx,%si),%di;"
     " .byte 0x66; leaw -2(%bp,%di),%si; leal 0x9000,%ebp", PAIRS[:5] + POINTERS),
    # ES, CS, SS, FS and GS overrides, and a move to ES, each reaching memory
    # of its own.
    ("26 2E 36 64 65 overrides, 8E mov es gs", "movw %dx,%gs; movb %gs:(%bx),%cl; movb %es:(%si),%al;"
     " movb %ss:(%si),%ah; movb %cs:1(%si),%ch; movw %dx,%es; movb %es:2(%si),%bl; movb %ss:(%bp),%bh",
     [dict(EDX=SEGMENT + (DATA >> 4), EBX=4, ESI=DATA, EBP=DATA + 4, ES=OTHER_SEGMENT, SS=OTHER_SEGMENT),
      dict(EDX=SEGMENT, EBX=0x30, ESI=DATA + 2, EBP=DATA, ES=OTHER_SEGMENT)]),
    # adc on memory reached through checked offsets, the carry kept across the checks.
    ("83/2 adc on memory", "adcl $0,4(%esi); adcl $-1,8(%esp); adcw $1,(%esi)",
     [dict(p, FLAGS=f) for p in POINTERS for f in (0x0202, 0x0203)]),
    # Forms and values that decide lowerings no other row reaches: a word
    # that ends exactly at FFFFh through a zero-extended base (in range, so
    # read); an inc or dec whose high word is dead, across a low-byte wrap;
    # or and xor of a zero-extended source into a register that is not; a
    # callee that writes a register its caller had bounded; ES after an
    # int 21h whose function the ranges do not know.
    ("0F B7 a word at FFFFh's end through a zero-extended base", "movzwl %si,%esi; movw (%esi),%ax; movl %eax,0x9010",
     [dict(ESI=0xFFFE), dict(ESI=0x1FFFE), dict(ESI=0xFFFE, SS=OTHER_SEGMENT, ESP=0xA000)]),
    ("40+r 48+r inc dec, the high word dead, across a byte's wrap",
     "incl %ecx; movw %cx,%dx; decl %ebx; movw %bx,%di; movl $0,%ecx; movl $0,%ebx",
     [dict(ECX=c, EBX=b) for c, b in ((0x12FF, 0x1200), (0xFFFF, 0x10000), (0x1234FFFF, 0x12340000), (0xFF, 0x100))]),
    ("09 31 or, xor of a zero-extended source", "movzwl %bx,%ebx; orl %ebx,%eax; movzwl %dx,%edx; xorl %edx,%ecx;"
     " movzbl %bl,%esi; orl %esi,%edi",
     [dict(EAX=0x12340000, EBX=0x5678, ECX=0x12340000, EDX=0xFFFF5678, EDI=0x12340000),
      dict(EAX=0xFFFFFFFF, EBX=0xFFFF8000, ECX=0x80008000, EDX=0x8000, EDI=0x80000000)]),
    ("E8 C3 a callee that writes a register its caller bounded",
     "andl $15,%ebx; movzwl %cx,%ecx; calll 1f; addl %ebx,%eax; addl %ecx,%edx; jmp 2f;"
     " 1: movl $0x12340000,%ebx; movl $0x10001,%ecx; retl; 2:",
     [dict(EAX=1, EBX=7, ECX=0xFFFF, EDX=0), dict(EAX=0xFFFFFFFF, EBX=0xFFFFFFFF, ECX=0x1FFFF, EDX=0xFFFFFFFF)]),
    # ... and one whose write is an or (or an and) that leaves the value of
    # some states as it was: still a write.
    ("E8 C3 a callee's or and and into registers its caller bounded",
     "andl $15,%edx; andl $7,%ebx; calll 1f; addl %edx,%eax; addl %ebx,%esi; jmp 2f; 1: orl %ecx,%edx;"
     " andl %edi,%ebx; retl; 2:",
     [dict(EAX=1, EDX=7, ECX=0x12340000, EBX=0x7, EDI=0x12345678, ESI=0),
      dict(EAX=0xFFFF0000, EDX=0xFFFFFFFF, ECX=0xFFFF0000, EBX=0xFFFFFFFF, EDI=0x3, ESI=0x10000)]),
    # Forms and values the program itself never gives, each where a slip of
    # the translator's would show: a sub of an immediate into the register
    # whose number is its /digit (EBP, /5); an or of two zero-extended words
    # whose SF is read; a setcc into a byte of a register whose other byte
    # must stay; a lea below a zero-extended 0; 16-bit movzx and movsx, which
    # keep the high word; a multiply of a zero-extended word whose product
    # passes 16 bits.
    ("83/5 sub of an immediate into EBP, its /digit", "movl %eax,%ebp; subl $4,%ebp; movl %ebx,%ebp; subl $-1,%ebp",
     ONES),
    ("09 or of zero-extended words, SF read", "movzwl %ax,%eax; movzwl %bx,%ebx; orl %ebx,%eax; sets %cl; js 1f;"
     " movb $1,%dl; 1:", [dict(EAX=0x8000, EBX=1), dict(EAX=0x18000, EBX=0x80000001)]),
    ("0F 90+cc setne sete into one byte of a register", "xorl %eax,%eax; cmpl %ebx,%edx; setne %cl; sete %ch",
     [dict(EBX=5, EDX=5, ECX=0x1234), dict(EBX=5, EDX=6, ECX=0xFFFFFFFF)]),
    ("0F 90+cc sete into AL, AH kept", "cmpl %ebx,%edx; sete %al",
     [dict(EAX=0x1200, EBX=5, EDX=5), dict(EAX=0xFFFFFFFF, EBX=5, EDX=4)]),
    ("8D lea below a zero-extended 0", "movzwl %ax,%eax; leal -1(%eax),%ebx; leal -0x10000(%eax),%ecx",
     [dict(EAX=0), dict(EAX=0x10000), dict(EAX=0xFFFF)]),
    ("0F B6 BE movzx movsx of a byte into a word", "movzbw %al,%bx; movsbw %al,%dx; movzbw %ah,%cx; movsbw %ch,%di",
     [dict(EAX=0x80, ECX=0xFFFF80FF), dict(EAX=0x7F7F, ECX=0x1234)]),
    ("69 imul of a zero-extended word", "movzwl %bx,%ebx; imull $0x1234,%ebx,%eax; imull $-2,%ebx,%ecx",
     [dict(EBX=0xFFFF), dict(EBX=0x1FFFF), dict(EBX=1)]),
    ("CD int 21h unknown, then ES", "movb %bl,%ah; int $0x21; movb %es:(%si),%al; movw %es,%cx; movb %es:1(%si),%dl",
     [dict(EBX=0x2A, ESI=DATA, ES=OTHER_SEGMENT), dict(EBX=0x2C, ESI=DATA, ES=SEGMENT)]),
    # A function nothing calls, which the translator leaves out (translation_buildcheck.py
    # reads that in the forms list): the rest runs as the 386 runs it.
    ("calls: a function nothing calls", "jmp 1f; 2: incl %eax; retl; 1: calll 3f; jmp 4f; 3: decl %ebx; retl; 4:",
     [{}]),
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


# The prefixes a row's name may give beside its forms; the forms list names
# none of them.
PREFIX_BYTES = {"26", "2E", "36", "3E", "64", "65", "66", "67", "F0", "F2", "F3"}
FORM_TOKEN = re.compile(r"^([0-9A-F]{2})(?:-([0-9A-F]{2}))?(\+r|\+cc|/[0-7])?$")


def named_forms(name):
    """The forms a row's name gives, as the forms list spells its keys:
    the words that lead the name, up to the first that is not a form
    ("08-0D or": 08 to 0D; "0F B6 B7 movzx": 0F B6 and 0F B7; "C6 mov": C6
    with any /digit).  Prefix bytes are left out.  A name led by words
    ("ranges: ...") gives none."""
    keys, escape = [], ""
    for word in name.replace(",", " ,").split():
        m = FORM_TOKEN.match(word)
        if not m:
            break
        if word == "0F":
            escape = "0F "
            continue
        first, last, tail = m.group(1), m.group(2) or m.group(1), m.group(3) or ""
        if not escape and first in PREFIX_BYTES and not tail:
            continue
        keys += ["%s%02X%s" % (escape, b, tail) for b in range(int(first, 16), int(last, 16) + 1)]
    return keys


def listed_forms(listing):
    """The keys of a forms list (the translator's FORMS output)."""
    return {line[2:11].rstrip() for line in listing.splitlines() if line.startswith("  ") and len(line) > 12}


def names_form(listed, key):
    """Whether a named key is among the listed ones: the same key, or, for a
    key with no /digit, that key with one (C6 names C6/0)."""
    return key in listed or any(k.startswith(key + "/") for k in listed)


# The checker's states: besides its own, each row runs from seeded random
# states, each register it reads as data given an edge value (of bytes,
# words and double words) or a random one, and the data place random bytes.
EDGE_VALUES = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
               0xFFFE, 0x12FF, 0xFFFF0000, 0x8000FFFF]
REGISTER_OF = {name: reg.upper() for reg in ("eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi")
               for name in (reg, reg[1:])}
REGISTER_OF.update({"al": "EAX", "ah": "EAX", "cl": "ECX", "ch": "ECX", "dl": "EDX", "dh": "EDX", "bl": "EBX",
                    "bh": "EBX"})
SEGMENT_NAMES = {"es", "cs", "ss", "ds", "fs", "gs"}
GENERAL = ["EAX", "ECX", "EDX", "EBX", "ESI", "EDI", "EBP"]


def address_registers(text):
    """The registers of a row's program that reach an address (data_registers'
    complement, ESP and the string instructions' count apart), which the
    checker also sets to the segment's last offsets; none in a row that loops."""
    if re.search(r"\b\d+b\b", text):
        return []
    data = set(data_registers(text))
    string = re.search(r"\b(movs|stos|scas|lods|cmps)", text)
    # (A segment's source is no offset: it stays the row's own.)
    segments = {REGISTER_OF[m.group(1)] for m in re.finditer(r"%(\w+),\s*%(?:es|cs|ss|ds|fs|gs)\b", text)
                if m.group(1) in REGISTER_OF}
    return [r for r in GENERAL if r not in data and r not in segments and not (string and r == "ECX")]


# The offsets at the segment's end an address register is set to.
END_OFFSETS = [0xFFFE, 0xFFFF]
# What the data place holds in the checker's states for memory operands: each
# double word 0, FFFFFFFFh, 80000000h and 7FFFFFFFh in turn.
MEMORY_EDGES = [v.to_bytes(4, "little") * 16 for v in (0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF)]


def data_registers(text):
    """The registers a row's program reads as data only, which random values
    may take: none that reaches an address, a segment or a count.  A
    register is an address's when it stands inside parentheses, is one a
    string instruction steps (ESI, EDI, ECX), or is moved (by any
    instruction that names it beside one) into such a register or into a
    segment register.  A row that loops (a jump back) takes none: a random
    count could run it for ever."""
    if re.search(r"\b\d+b\b", text):
        return []
    address = {"ESP"}
    if re.search(r"\b(movs|stos|scas|lods|cmps)", text):
        address |= {"ESI", "EDI", "ECX"}
    flows = []
    for insn in text.split(";"):
        inside = " ".join(re.findall(r"\(([^)]*)\)", insn))
        address |= {REGISTER_OF[r] for r in re.findall(r"%(\w+)", inside) if r in REGISTER_OF}
        outside = re.sub(r"\([^)]*\)", "", insn)
        names = re.findall(r"%(\w+)", outside)
        if len(names) >= 2:
            flows.append(([REGISTER_OF[n] for n in names[:-1] if n in REGISTER_OF], names[-1]))
    grew = True
    while grew:
        grew = False
        for sources, dest in flows:
            if dest in SEGMENT_NAMES or REGISTER_OF.get(dest) in address:
                new = set(sources) - address
                if new:
                    address |= new
                    grew = True
    return [r for r in GENERAL if r not in address]


def end_states(values, registers):
    """For each address register, states (the row's first, then its others
    in turn) with it at each offset of END_OFFSETS."""
    states = []
    for n, (r, v) in enumerate((r, v) for r in registers for v in END_OFFSETS):
        states.append(dict(values[n % len(values)], **{r: v}))
    return states


def random_states(rng, values, registers, count):
    """`count` states, each one of the row's own with the data `registers`
    given edge or random values, a random carry, and random data bytes."""
    states = []
    for k in range(count):
        state = dict(values[k % len(values)])
        for r in registers:
            pick = rng.random()
            state[r] = rng.choice(EDGE_VALUES) if pick < 0.5 else rng.getrandbits(32) if pick < 0.8 else \
                rng.getrandbits(16)
        state["FLAGS"] = 0x0202 | rng.getrandbits(1)
        states.append((state, bytes(rng.getrandbits(8) for _ in range(64))))
    return states
