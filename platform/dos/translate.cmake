# SPDX-License-Identifier: MIT
# Appends the 8086 translation to a linked .COM (cmake -P).
#   -D TOOLS=     a file that sets TRANSLATOR, CXX, AS_FLAGS (for CXX as an
#                 assembler), LD, OBJCOPY, OBJDUMP (GNU's), NM
#   -D IMAGE=     the program without its translation, as linked
#   -D MAP=       its link map
#   -D OUTPUT=    the program with its translation; OUTPUT.s (the
#                 translation's source), OUTPUT.forms (the forms translated)
#                 and OUTPUT.points (the lockstep test's map) beside it
#   -D ARGS=      (optional) the translator's options, such as --end=
# Fails when the translator refuses an instruction, when the translation does
# not fit below the BSS, and when any instruction of the translation, as
# disassembled, is not an 8086 instruction.
include(${TOOLS})
set(work ${OUTPUT}.t)
execute_process(COMMAND ${TRANSLATOR} ${IMAGE} ${MAP} ${OUTPUT}.s ${OUTPUT}.forms ${ARGS}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR "${errors}")
endif()

file(READ ${MAP} map)
foreach(name __translation __bss_start)
  if(NOT map MATCHES "0x([0-9a-f]+) +${name} = ")
    message(FATAL_ERROR "${MAP}: no ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(SIZE ${IMAGE} image_size)
math(EXPR image_end "${image_size} + 0x100")
if(NOT image_end EQUAL __translation)
  message(FATAL_ERROR "${IMAGE} ends at ${image_end}, not at __translation (${__translation})")
endif()

# Assembled for the 8086 (the source says .arch i8086), linked at __translation.
math(EXPR origin "${__translation}" OUTPUT_FORMAT HEXADECIMAL)
foreach(step
    "${CXX};-m16;${AS_FLAGS};-c;-x;assembler;${OUTPUT}.s;-o;${work}.o"
    "${LD};-m;elf_i386;-e;0;--section-start=.text86t=${origin};--section-start=.tpoints=0x100000;-o;${work}.elf;${work}.o"
    "${OBJCOPY};-O;binary;-j;.text86t;${work}.elf;${work}.bin"
    "${OBJCOPY};-O;binary;-j;.tpoints;${work}.elf;${OUTPUT}.points")
  execute_process(COMMAND ${step} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status)
    message(FATAL_ERROR "${step}: ${errors}")
  endif()
endforeach()
file(SIZE ${work}.bin size)
math(EXPR end "${__translation} + ${size}")
if(end GREATER __bss_start)
  message(FATAL_ERROR "the translation (${size} bytes from ${__translation}) does not fit below the BSS at ${__bss_start}")
endif()

# The proof that it is 8086 code: disassembled as such, no instruction starts
# (after its prefixes) with a byte that only a later CPU gives a meaning:
# 0Fh, 60h-6Fh, C0h, C1h, C8h, C9h, D6h, F1h.
execute_process(COMMAND ${NM} ${work}.elf OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "([0-9a-f]+) . t_code_end")
  message(FATAL_ERROR "${work}.elf: no t_code_end")
endif()
math(EXPR code_end "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND ${OBJDUMP} -D -b binary -m i8086 --adjust-vma=${origin} --stop-address=${code_end} ${work}.bin
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${OBJDUMP} failed on ${work}.bin")
endif()
string(REGEX MATCHALL "\n *[0-9a-f]+:\t[0-9a-f ]+\t[^\n]*" lines "${listing}")
list(LENGTH lines count)
set(bad "")
foreach(line IN LISTS lines)
  string(REGEX MATCH ":\t([0-9a-f ]+)\t" _ "${line}")
  string(REGEX REPLACE "^((26|2e|36|3e|f0|f2|f3) )+" "" opcode "${CMAKE_MATCH_1}")
  if(opcode MATCHES "^(0f|6[0-9a-f]|c0|c1|c8|c9|d6|f1)" OR line MATCHES "\\(bad\\)")
    string(STRIP "${line}" line)
    list(APPEND bad "${line}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " bad)
  message(FATAL_ERROR "not 8086 code in the translation:\n  ${bad}")
endif()
file(APPEND ${OUTPUT}.forms "Translation: ${size} bytes at ${origin}, ${count} instructions, all 8086 ones\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${IMAGE} ${work}.bin OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
file(REMOVE ${work}.o ${work}.elf ${work}.bin)
