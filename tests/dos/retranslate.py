# SPDX-License-Identifier: MIT
"""DATELINE.COM's 8086 translation, made again for a changed copy of the program.

The tests plant code in the 386 part of the linked program (its link with
every section kept, DATELINE.COM.386.full with its symbols in
DATELINE.COM.386.syms.full, whose run-time has every routine and whose 386
code runs from __translation on) and translate it with the build's own
script, translate.cmake, with the build's translator and tools.
"""
import copy
import os
import re
import subprocess
import tempfile


# The segment the harnesses load the program at: its prefix at 0, the image at 100h.
SEGMENT = 0x1000


class TranslateError(Exception):
    """The build refused the program: the translator's or the check's message."""


class Image:
    """DATELINE.COM, its 386 link (DATELINE.COM.386), that link's symbols (DATELINE.COM.386.syms), its
    lockstep points, and what a 386 runs beside it (bytes386)."""

    def __init__(self, com, syms, tools=None, script=None):
        self.bytes = open(com, "rb").read()
        self.syms_path = syms
        self.tools, self.script = tools, script
        self.com = com
        self.sym = read_symbols(syms)
        points = com + ".points"
        self.points = read_points(open(points, "rb").read()) if os.path.exists(points) else None
        self.linked = open(com + ".386", "rb").read()
        self.bytes386 = self.native(self.bytes, self.linked)

    def for_planting(self):
        """The image to plant code in: the link with every section kept
        (DATELINE.COM.386.full and its symbols, beside the build's), whose
        run-time has every routine, where the build made one."""
        full = self.syms_path + ".full"
        if not os.path.exists(full):
            return self
        plant = copy.copy(self)
        plant.syms_path, plant.sym = full, read_symbols(full)
        plant.linked = open(self.com + ".386.full", "rb").read()
        plant.bytes = plant.bytes386 = plant.points = None
        return plant

    def native(self, program, linked):
        """What a 386 runs, in the lockstep, beside `program`: the same bytes,
        with the 386 code of `linked` (its link) in the translation's place,
        so that the two runs' memory differs only where the code is."""
        at, end = self.sym["__translation"] - 0x100, self.sym["__code386_end"] - 0x100
        return program[:at] + linked[at:end] + program[end:]

    def core(self):
        """The linked program, its 386 code in place."""
        return self.linked

    def with_code(self, code, end=True, past=b""):
        """A copy with `code` at _start386 in the place of the core, translated:
        (program, points, forms list, what a 386 runs beside it).  end:
        the 386 part ends after `code`; `past`: the bytes that follow it there."""
        at = self.sym["_start386"] - 0x100
        core = self.core()
        core = core[:at] + code + past + core[at + len(code) + len(past):]
        made = translate(core, self.syms_path, self.tools, self.script,
                         self.sym["_start386"] + len(code) if end else None)
        return made + (self.native(made[0], core),)


def read_symbols(syms):
    """{name: value} of the symbols nm lists, a line each ("00000ee2 A __translation")."""
    return {m.group(3): int(m.group(1), 16)
            for m in re.finditer(r"^([0-9a-f]+) (\S) (\S+)$", open(syms).read(), re.M)}


# The order of a points record's words, as the translator's points.h names it.
POINTS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "dos", "translate86",
                        "points.h")
POINT_FIELDS = re.search(r'#define DATELINE_POINT_FIELDS "([^"]+)"', open(POINTS_H).read()).group(1).split()


def read_points(data):
    """{address of the translation: (386 address, flags live there, register words live there,
    the words AX, CX, DX and BX hold in place of their slots, what its instructions may do to
    memory)}, from records laid out as points.h describes them."""
    words = [int.from_bytes(data[k:k + 2], "little") for k in range(0, len(data) - 1, 2)]
    n = len(POINT_FIELDS)
    records = [dict(zip(POINT_FIELDS, words[k:k + n])) for k in range(0, len(words) - n + 1, n)]
    return {r["at"]: (r["addr386"], r["flags_live"], r["words_live"], r["held"], r["memory"]) for r in records}


def translate(core, syms, tools, script, end=None):
    """(program, points, forms list) for the linked program `core`; TranslateError when the build
    refuses it."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "P.COM.386")
        out = os.path.join(tmp, "P.COM")
        open(image, "wb").write(core)
        command = ["cmake", "-D", "TOOLS=" + tools, "-D", "IMAGE=" + image, "-D", "SYMS=" + syms,
                   "-D", "OUTPUT=" + out]
        # A small program: it ends there, it is given its flags, its end
        # shows its whole state to the lockstep, and its loops that qualify
        # get fast copies (the build's program takes none).
        if end is not None:
            command += ["-D", "ARGS=--end=0x%x;--start-flags;--whole-end;--fast-loops" % end]
        r = subprocess.run(command + ["-P", script], capture_output=True, text=True)
        if r.returncode != 0:
            raise TranslateError(" ".join((r.stdout + r.stderr).split()))  # CMake wraps long messages
        return (open(out, "rb").read(), read_points(open(out + ".points", "rb").read()),
                open(out + ".forms").read())
