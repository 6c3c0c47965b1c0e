# SPDX-License-Identifier: MIT
# Makes a .COM from its 386 link and the 8086 translation of its 386 code,
# which takes the code's place (cmake -P).
#   -D TOOLS=     a file that sets TRANSLATOR, CXX, AS_FLAGS (for CXX as an
#                 assembler), LD, OBJCOPY, OBJDUMP (GNU's), NM
#   -D IMAGE=     the program as linked, flat, its 386 code last (com.ld)
#   -D SYMS=      its symbols, as nm lists them ("00000ee2 A __translation")
#   -D LINK=      (optional) a file that sets LINK_COMMAND, the link that
#                 makes IMAGE.elf, from which IMAGE and SYMS are made: run
#                 here with everything kept (IMAGE and SYMS left as
#                 IMAGE.full and SYMS.full), then again with the run-time
#                 routines the translation calls and the BSS where the
#                 translation ends
#   -D NO_8086=ON (with LINK) only the link, IMAGE and SYMS: the program
#                 runs its 386 code (the tests' own tools)
#   -D OUTPUT=    the program with its translation; OUTPUT.s (the
#                 translation's source), OUTPUT.forms (the forms translated)
#                 and OUTPUT.points (the lockstep test's map) beside it
#   -D ARGS=      (optional) the translator's options, such as --end=
# Fails when the translator refuses an instruction, when the translation does
# not fit below the BSS, when any instruction of the translation, as
# disassembled, is not an 8086 instruction, and when one may mean apart on
# the 8086 and on later CPUs.
cmake_policy(SET CMP0130 NEW)
cmake_policy(SET CMP0057 NEW)
include(${TOOLS})
set(work ${OUTPUT}.t)

# Runs one step, a list; stops the build with its message when it fails.
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "${ARGN}: ${errors}")
  endif()
endfunction()

# Sets each variable named to the value of the symbol of that name in SYMS.
function(symbol_values)
  file(READ ${SYMS} listed)
  foreach(name IN LISTS ARGN)
    if(NOT listed MATCHES "(^|\n)([0-9a-f]+) . ${name}\n")
      message(FATAL_ERROR "${SYMS}: no ${name}")
    endif()
    math(EXPR value "0x${CMAKE_MATCH_2}")
    set(${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()

# Runs LINK_COMMAND (with the words given), which writes IMAGE.elf, and
# makes IMAGE (its loaded sections, flat from 0x100) and SYMS from it.
function(link)
  step(${LINK_COMMAND} ${ARGN})
  step(${OBJCOPY} -O binary ${IMAGE}.elf ${IMAGE})
  execute_process(COMMAND ${NM} ${IMAGE}.elf OUTPUT_FILE ${SYMS} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "${NM} ${IMAGE}.elf: ${errors}")
  endif()
endfunction()

# Translates IMAGE with its symbols: sets `size` (the translation's bytes),
# `origin` (__translation) and `bss` (__bss_start), and leaves the
# translation in ${work}.bin and ${work}.elf.
macro(translate_once)
  # (A translation takes well under a second: one that runs for minutes is
  # a fault of the translator's, a work list that never empties.)
  execute_process(COMMAND ${TRANSLATOR} ${IMAGE} ${SYMS} ${OUTPUT}.s ${OUTPUT}.forms ${ARGS}
                  RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 300)
  if(status)
    message(FATAL_ERROR "${errors}")
  endif()
  symbol_values(__translation __bss_start __code386_end)
  file(SIZE ${IMAGE} image_size)
  math(EXPR image_end "${image_size} + 0x100")
  if(image_end LESS __translation)
    message(FATAL_ERROR "${IMAGE} ends at ${image_end}, before __translation (${__translation})")
  endif()
  # Assembled for the 8086 (the source says .arch i8086), linked at
  # __translation; a warning of the assembler's (an operation printed
  # without the size it needs, say) fails the build.
  math(EXPR origin "${__translation}" OUTPUT_FORMAT HEXADECIMAL)
  step(${CXX} -m16 ${AS_FLAGS} -c -x assembler ${OUTPUT}.s -o ${work}.o -Wa,-aln=${work}.lst -Wa,--fatal-warnings)
  step(${LD} -m elf_i386 -e 0 --section-start=.text86t=${origin} --section-start=.tpoints=0x100000 -o ${work}.elf
       ${work}.o)
  step(${OBJCOPY} -O binary -j .text86t ${work}.elf ${work}.bin)
  step(${OBJCOPY} -O binary -j .tpoints ${work}.elf ${OUTPUT}.points)
  file(SIZE ${work}.bin size)
  set(bss ${__bss_start})
endmacro()

# With LINK, the program is linked here: first with every section kept, the
# whole run-time among them, and translated; that link and its symbols stay
# as IMAGE.full and SYMS.full, for the tests that translate code of their own.
# Then again with only the run-time routines the translation calls (the
# sections of the others taken out of the run-time's object) and its BSS where the
# translation ends (__bss_at), until the translation made from that link
# ends there or before: the variables follow the translation.
if(DEFINED LINK)
  include(${LINK})  # sets LINK_COMMAND, which writes IMAGE.elf
endif()
if(NO_8086)
  link()
  return()
endif()
if(DEFINED LINK)
  link(-Wl,--no-gc-sections)
  translate_once()
  file(COPY_FILE ${IMAGE} ${IMAGE}.full)
  file(COPY_FILE ${SYMS} ${SYMS}.full)
  file(STRINGS ${OUTPUT}.forms called REGEX "^Run-time routines called:")
  string(REGEX REPLACE "^Run-time routines called: *" "" called "${called}")
  string(REPLACE " " ";" called "${called}")
  # The run-time's object (runtime86.S's), copied without each section
  # (.text86.NAME) that holds no routine the translation calls.
  set(runtime "")
  foreach(word IN LISTS LINK_COMMAND)
    if(word MATCHES "runtime86[^/]*[.]o$")
      set(runtime ${word})
    endif()
  endforeach()
  if(runtime STREQUAL "")
    message(FATAL_ERROR "the link has no runtime86 object")
  endif()
  execute_process(COMMAND ${OBJDUMP} -t ${runtime} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "${OBJDUMP} -t ${runtime} failed")
  endif()
  string(REGEX MATCHALL "[.]text86[.][a-z0-9_]+\t[0-9a-f]+ t_[a-z0-9_]+" routines "${table}")
  set(sections "")
  set(wanted_sections "")
  foreach(entry IN LISTS routines)
    string(REGEX MATCH "^([.a-z0-9_]+)\t[0-9a-f]+ (t_[a-z0-9_]+)$" _ "${entry}")
    list(APPEND sections ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 IN_LIST called)
      list(APPEND wanted_sections ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sections)
  set(removed "")
  foreach(section IN LISTS sections)
    if(NOT section IN_LIST wanted_sections)
      list(APPEND removed --remove-section=${section})
    endif()
  endforeach()
  step(${OBJCOPY} ${removed} ${runtime} ${work}.runtime.o)
  # (By its place, not by a pattern: the path may hold a + or a dot.)
  list(FIND LINK_COMMAND "${runtime}" at)
  list(REMOVE_AT LINK_COMMAND ${at})
  list(INSERT LINK_COMMAND ${at} "${work}.runtime.o")
  link()
endif()
set(round 0)
while(1)
  translate_once()
  math(EXPR end "${__translation} + ${size}")
  math(EXPR wanted "(${end} + 1) / 2 * 2")
  if(NOT DEFINED LINK OR wanted EQUAL bss OR (round GREATER 3 AND end LESS_EQUAL bss))
    break()
  endif()
  math(EXPR round "${round} + 1")
  link(-Wl,--defsym=__bss_at=${wanted})
endwhile()
if(end GREATER bss)
  message(FATAL_ERROR "the translation (${size} bytes from ${origin}) does not fit below the BSS at ${bss}")
endif()

# The proof that it is 8086 code: disassembled as such, no instruction starts
# (after its prefixes) with a byte that only a later CPU gives a meaning:
# 0Fh, 60h-6Fh, C0h, C1h, C8h, C9h, D6h, F1h.  The bytes a stop path's or a
# return's call reads (its .byte and .word lines, found in the assembler's
# listing) are data, not code: each stretch of code between them is
# disassembled on its own.
execute_process(COMMAND ${NM} ${work}.elf OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "([0-9a-f]+) . t_code_end")
  message(FATAL_ERROR "${work}.elf: no t_code_end")
endif()
math(EXPR code_end "0x${CMAKE_MATCH_1}")
file(STRINGS ${work}.lst assembled)
set(from ${origin})
set(stretches "")
foreach(line IN LISTS assembled)
  if(line MATCHES "^ *[0-9]+ +\t[ \t]*[.]section [.]tpoints")
    break()  # (the points map, which is not code)
  endif()
  if(line MATCHES "^ *[0-9]+ ([0-9a-f]+) ([0-9A-F]+) *\t[ \t]*[.](byte|word)")
    string(LENGTH "${CMAKE_MATCH_2}" digits)
    math(EXPR at "${origin} + 0x${CMAKE_MATCH_1}")
    math(EXPR past "${at} + ${digits} / 2")
    if(at LESS code_end)
      list(APPEND stretches "${from}-${at}")
      set(from ${past})
    endif()
  endif()
endforeach()
list(APPEND stretches "${from}-${code_end}")
set(listing "")
foreach(stretch IN LISTS stretches)
  string(REPLACE "-" ";" stretch "${stretch}")
  list(GET stretch 0 start)
  list(GET stretch 1 stop)
  if(start EQUAL stop)
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -D -b binary -m i8086 --adjust-vma=${origin} --start-address=${start}
                          --stop-address=${stop} ${work}.bin
                  OUTPUT_VARIABLE part RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "${OBJDUMP} failed on ${work}.bin")
  endif()
  string(APPEND listing "${part}")
endforeach()
string(REGEX MATCHALL "\n *[0-9a-f]+:\t" counted "${listing}")
list(LENGTH counted count)
# The start-up (start.cpp), which every CPU runs before the translation, up
# to its message: whichever assembler made it (lld assembles it itself
# when it optimises the link), it too must be 8086 code.
symbol_values(_start dateline_abort_text)
execute_process(COMMAND ${OBJDUMP} -D -b binary -m i8086 --adjust-vma=0x100 --start-address=${_start}
                        --stop-address=${dateline_abort_text} ${IMAGE}
                OUTPUT_VARIABLE part RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${OBJDUMP} failed on ${IMAGE}")
endif()
string(APPEND listing "${part}")
string(REGEX MATCHALL "\n *[0-9a-f]+:\t[0-9a-f ]+\t[^\n]*" lines "${listing}")
# Each instruction's opcode, after its prefixes, against two lists: what is
# not 8086 code (above), and what means apart on the 8086 and later CPUs: a
# PUSH SP (the 8086 pushes SP as decremented, later CPUs as it was), an IDIV
# (F6h/F7h /7: the 8086 faults on a quotient of -128 or -32768).
set(bad "")
set(apart "")
foreach(line IN LISTS lines)
  string(REGEX MATCH ":\t([0-9a-f ]+)\t" _ "${line}")
  string(REGEX REPLACE "^((26|2e|36|3e|f0|f2|f3) )+" "" opcode "${CMAKE_MATCH_1}")
  string(STRIP "${line}" shown)
  if(opcode MATCHES "^(0f|6[0-9a-f]|c0|c1|c8|c9|d6|f1)" OR line MATCHES "\\(bad\\)")
    list(APPEND bad "${shown}")
  elseif(opcode MATCHES "^(54|ff f4)" OR opcode MATCHES "^f[67] [37bf][8-f]")
    list(APPEND apart "${shown}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " bad)
  message(FATAL_ERROR "not 8086 code in the translation:\n  ${bad}")
endif()

# And a shift or rotate by CL only where CL is a constant under 32, loaded
# after the last label and the last other change of CL (the 8086 shifts by
# the whole count, later CPUs by its low 5 bits): read from the
# translation's source, where the labels show.
file(STRINGS ${OUTPUT}.s source)
set(cl "")
foreach(line IN LISTS source)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^[.A-Za-z_0-9]+:")
    set(cl "")
  elseif(line MATCHES "^[ \t]*movb[ \t]+[$](0x[0-9a-f]+|[0-9]+), *%cl[ \t]*$")
    math(EXPR cl "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*(sh[lr]|sa[lr]|ro[lr]|rc[lr])[bw]?[ \t]+%cl,")
    if(cl STREQUAL "" OR cl GREATER 31)
      string(STRIP "${line}" line)
      list(APPEND apart "${line} (CL not a constant under 32)")
    endif()
  elseif(line MATCHES "%c[lhx]|%ecx|^[ \t]*(call|int|rep|loop|jmp)")
    set(cl "")
  endif()
endforeach()
if(apart)
  list(JOIN apart "\n  " apart)
  message(FATAL_ERROR "code that means apart on the 8086 and later CPUs in the translation:\n  ${apart}")
endif()
file(APPEND ${OUTPUT}.forms "Translation: ${size} bytes at ${origin}, ${count} instructions, all 8086 ones\n")
# The file: the image up to __translation (the start-up, the data and the
# run-time), then the translation in the 386 code's place.
math(EXPR kept "${__translation} - 0x100")
execute_process(COMMAND head -c ${kept} ${IMAGE} OUTPUT_FILE ${work}.head RESULT_VARIABLE status)
if(NOT status)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${work}.head ${work}.bin OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
endif()
if(status)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
file(REMOVE ${work}.o ${work}.elf ${work}.bin ${work}.head ${work}.lst ${work}.runtime.o)
