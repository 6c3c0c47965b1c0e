#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The build's translation of DATELINE.COM, checked without an emulator.

Usage: translation_buildcheck.py DATELINE.COM DATELINE.COM.386.syms TOOLS translate.cmake
  TOOLS: the build's translate86-tools.cmake.

The image passes and its forms list says so, with the translation's size.
Every form of the build's forms list is translated by some
forms row (forms_rows.py), and each row translates the forms its name gives.
A copy with an instruction the translator does not take planted in it fails
the build, naming the instruction's address and mnemonic; so does a flag read
where the instruction before leaves it undefined, a translation that is not
8086 code, and one with code that means apart on the 8086 and later CPUs
(PUSH SP, IDIV, a shift by a CL not known to be under 32), while a NEG of
memory (F7h /3, beside IDIV's /7) and a shift by a CL of 31 pass.  The
translator given a bad command line says so in one line
with status 1; --dump shows a range and changes nothing; a function nothing
calls is left out.
"""
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from forms_rows import EXIT, FORMS, assemble, listed_forms, named_forms, names_form
from retranslate import Image, TranslateError, translate


# calll 1f; jmp 3f; 2: movb $0x4c,%ah; int $0x21; 3: jmp 3b; 1: addl $2,(%esp); retl:
# the callee moves its return address from the jmp after the call to 2:.
RETURN_ASIDE = (b"\x66\xe8\x08\x00\x00\x00\xeb\x04\xb4\x4c\xcd\x21\xeb\xfe"
                b"\x67\x66\x83\x04\x24\x02\x66\xc3")
# The same with 10000h added: the site's low word, past FFFFh.
RETURN_HIGH = (b"\x66\xe8\x08\x00\x00\x00\xeb\x04\xb4\x4c\xcd\x21\xeb\xfe"
               b"\x67\x66\x81\x04\x24\x00\x00\x01\x00\x66\xc3")


def check(results, name, ok, detail=""):
    results.append(ok)
    print("%-44s %s%s" % (name, "ok" if ok else "FAILED", (": " + detail) if detail else ""))


def main_coverage(image, listing):
    """Each key of the build's forms list has a row that translates it, and
    each row translates the forms its name gives."""
    results = []
    codes = assemble(["%s; %s" % (text, EXIT) for _, text, _ in FORMS])

    def listed(code):
        try:
            return listed_forms(image.with_code(code)[2])
        except TranslateError as e:
            return e

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        lists = list(pool.map(listed, codes))
    covered = set()
    wrong = []
    for (name, _, _), got in zip(FORMS, lists):
        if isinstance(got, TranslateError):
            wrong.append("%s: not translated: %s" % (name, str(got)[-200:]))
            continue
        covered |= got
        missing = [k for k in named_forms(name) if not names_form(got, k)]
        if missing:
            wrong.append("%s: translates no %s (it translates %s)" % (name, ", ".join(missing), " ".join(sorted(got))))
    check(results, "each forms row translates the forms its name gives (%d rows)" % len(FORMS), not wrong,
          "; ".join(wrong[:4]))
    build = listed_forms(listing)
    uncovered = sorted(build - covered)
    check(results, "every form of the build's list has a row (%d forms)" % len(build), bool(build) and not uncovered,
          ("no row translates " + ", ".join(uncovered)) if uncovered else "" if build else "no forms listed")
    return results


# Instructions the translator does not take, and the mnemonic it names.
PLANTED = [("UD2", b"\x0F\x0B", "ud2"), ("xor r/m32,imm8 (83h /6)", b"\x66\x83\xF0\x01", "xor"),
           ("int 10h", b"\xCD\x10", "int"), ("pusha", b"\x60", "pusha"), ("shl r/m32,cl (D3h)", b"\x66\xD3\xE0", "shl"),
           ("mov to DS", b"\x8E\xD8", "mov"), ("xor r/m8,imm8 (80h /6)", b"\x80\xF0\x01", "xor")]


def main_buildcheck(image, listing):
    results = []
    at = image.sym["_start386"]
    ok = "Instruction forms translated" in listing and "all 8086 ones" in listing
    check(results, "the image passes, its forms listed", ok, "" if ok else listing[-300:])
    size = re.search(r"Translation: (\d+) bytes", listing)
    check(results, "the translation's size listed", size is not None, size.group(1) if size else "no size listed")
    for name, code, mnemonic in PLANTED:
        try:
            image.with_code(code)
            ok, text = False, "translated"
        except TranslateError as e:
            text = str(e)
            ok = ("0x%x:" % at) in text and (": %s: " % mnemonic) in text
        check(results, "%s planted fails the build" % name, ok, "" if ok else text[-300:])
    # Code that takes a return address for its own, which the 8086's calls
    # keep as theirs: a return to an address no call left, and a callee
    # that moves its return address (by 2, and by 10000h).
    for name, code, words in [
            ("a return no call left", b"\x66\x6A\x10\x66\xC3", "a return from other than its function's entry stack"),
            ("a return moved past its site", RETURN_ASIDE, "an operand in its function's return address"),
            ("a return moved past FFFFh", RETURN_HIGH, "an operand in its function's return address")]:
        try:
            image.with_code(code)
            ok, text = False, "translated"
        except TranslateError as e:
            text = str(e)
            ok = words in text
        check(results, "%s fails the build" % name, ok, "" if ok else text[-300:])
    # A flag read after an instruction that leaves it undefined: OF after a
    # shift by 2, CF after a multiply.
    for name, text in [("jo after shll $2", "shll $2,%eax; jo 1f; 1:"), ("jb after imull", "imull $3,%eax,%eax; jb 1f; 1:")]:
        try:
            image.with_code(assemble([text + "; " + EXIT])[0])
            ok, detail = False, "translated"
        except TranslateError as e:
            detail = str(e)
            ok = "leaves undefined" in detail
        check(results, "%s fails the build" % name, ok, "" if ok else detail[-300:])
    # A bad command line, a missing file, an empty or misplaced 386 part:
    # each said in one line, status 1, never a crash.
    translator = re.search(r'set\(TRANSLATOR "([^"]+)"\)', open(image.tools).read()).group(1)
    core = image.sym["_start386"]
    with tempfile.TemporaryDirectory() as tmp:
        linked = os.path.join(tmp, "core.386")
        open(linked, "wb").write(image.core())
        outs = [os.path.join(tmp, "out.s"), os.path.join(tmp, "out.forms")]
        for name, args, words in [
                ("too few arguments", [linked], "usage:"),
                ("--end=zz", [linked, image.syms_path] + outs + ["--end=zz"], "--end=zz: not an address"),
                ("--end past FFFFh", [linked, image.syms_path] + outs + ["--end=0x10000"], "not an address"),
                ("an empty 386 part", [linked, image.syms_path] + outs + ["--end=%#x" % core], "the 386 part is empty"),
                ("a 386 part past the image", [linked, image.syms_path] + outs + ["--end=0xfff0"], "past the image"),
                ("a missing image", [os.path.join(tmp, "none"), image.syms_path] + outs, "cannot read"),
                ("an output it cannot write", [linked, image.syms_path, os.path.join(tmp, "no", "out.s"), outs[1]],
                 "cannot write"),
                ("an unknown option", [linked, image.syms_path] + outs + ["--fast"], "unknown option --fast")]:
            r = subprocess.run([translator] + args, capture_output=True, text=True)
            lines = r.stderr.splitlines()
            ok = r.returncode == 1 and len(lines) == 1 and lines[0].startswith("translate86: ") and words in lines[0]
            check(results, "translator given %s: one line, status 1" % name, ok,
                  "" if ok else "status %d: %r" % (r.returncode, r.stderr[-300:]))
        # --dump shows the instructions of a range, each with its 8086 lines,
        # and changes nothing of the output.
        plain = subprocess.run([translator, linked, image.syms_path] + outs, capture_output=True)
        translation = open(outs[0]).read()
        r = subprocess.run([translator, linked, image.syms_path] + outs + ["--dump=%#x-%#x" % (core, core + 8)],
                           capture_output=True, text=True)
        shown = re.findall(r"^0x([0-9a-f]+):", r.stdout, re.M)
        ok = (plain.returncode == 0 and r.returncode == 0 and open(outs[0]).read() == translation and shown and
              int(shown[0], 16) == core and all(core <= int(a, 16) <= core + 8 for a in shown) and "\n    " in r.stdout)
        check(results, "--dump shows a range and changes nothing", ok, "" if ok else r.stdout[-300:] + r.stderr[-300:])
        # A function nothing calls is not translated, and the forms list says
        # so (the forms row "calls: a function nothing calls" runs the rest in
        # lockstep).
        text = "jmp 1f; 2: incl %%eax; retl; 1: calll 3f; %s; 3: decl %%ebx; retl" % EXIT
        code = assemble([text])[0]
        at = core - 0x100
        planted = image.core()[:at] + code + image.core()[at + len(code):]
        open(linked, "wb").write(planted)
        r = subprocess.run([translator, linked, image.syms_path] + outs + ["--end=%#x" % (core + len(code)),
                                                                          "--start-flags"],
                           capture_output=True, text=True)
        listing = open(outs[1]).read() if r.returncode == 0 else r.stderr
        want = "Not reached from the start, so not translated: 2 instructions (4 bytes): %#x-%#x" % (core + 2,
                                                                                                    core + 6)
        check(results, "a function nothing calls is left out", want in listing, "" if want in listing else listing)
    # A translator whose output is not 8086 code, or is code that means
    # apart on the 8086 and later CPUs: the check that follows the
    # assembler's fails it.
    for name, text, words in [
            ("a 386 instruction", "movl %%eax,%%ebx", ["not 8086 code", "66 89 c3"]),
            ("PUSH SP", "pushw %%sp", ["means apart", "push"]),
            ("IDIV", "idivw %%bx", ["means apart", "idiv"]),
            ("a shift by a CL not known", "shlw %%cl,%%ax", ["means apart", "CL not a constant under 32"]),
            ("a shift by a CL of 32", "movb $32,%%cl\\nshlw %%cl,%%ax", ["CL not a constant under 32"]),
            ("a shift by a CL loaded before a label", "movb $3,%%cl\\nt_0001:\\nshlw %%cl,%%ax",
             ["CL not a constant under 32"]),
            # and what is none of these passes: the /3 beside IDIV's /7, a
            # shift by a CL loaded as 31.
            ("NEG of memory", "negw 4(%%bx)", None),
            ("a shift by a CL of 31", "movb $31,%%cl\\nshlw %%cl,%%ax", None)]:
        with tempfile.TemporaryDirectory() as tmp:
            fake = os.path.join(tmp, "fake.sh")
            open(fake, "w").write("#!/bin/sh\nprintf '.code16\\n.section .text86t,\"ax\"\\n%s\\n"
                                  "t_code_end:\\n.section .tpoints,\"a\"\\n' >\"$3\"\n: >\"$4\"\n" % text)
            os.chmod(fake, 0o755)
            tools = os.path.join(tmp, "tools.cmake")
            open(tools, "w").write(open(image.tools).read() + 'set(TRANSLATOR "%s")\n' % fake)
            try:
                translate(image.core(), image.syms_path, tools, image.script)
                ok, detail = words is None, "passed"
            except TranslateError as e:
                detail = str(e)
                ok = words is not None and all(w in detail for w in words)
            check(results, "a translation with %s %s the check" % (name, "passes" if words is None else "fails"), ok,
                  "" if ok else detail[-300:])
    # The start-up, which the linker's plug-in may assemble itself: a 386
    # instruction there (in the place of its first three bytes) fails the
    # same check.
    at = image.sym["_start"] - 0x100
    planted = image.core()[:at] + b"\x66\x89\xc3" + image.core()[at + 3:]
    try:
        translate(planted, image.syms_path, image.tools, image.script)
        ok, detail = False, "passed"
    except TranslateError as e:
        detail = str(e)
        ok = "not 8086 code" in detail and "66 89 c3" in detail
    check(results, "a start-up with a 386 instruction fails the check", ok, "" if ok else detail[-300:])
    return results


def main():
    image = Image(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]).for_planting()
    listing = open(sys.argv[1] + ".forms").read()
    results = main_buildcheck(image, listing) + main_coverage(image, listing)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
