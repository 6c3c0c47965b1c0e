# SPDX-License-Identifier: MIT
# Proves that the interpreter runs every instruction of DATELINE.COM's 386
# part, and lists the forms that part uses.
#
#   cmake -D COM=DATELINE.COM -D MAP=DATELINE.COM.map -D OBJDUMP=objdump
#         -D OUTPUT=DATELINE.COM.forms -P forms.cmake
#
# The 386 part runs from _start386 to __code386_end (the link map).  Each of
# its instructions is checked against the interpreter's own tables, read
# from the image: i_optab (an entry per opcode byte, 0 for none), i_0ftab
# (two-byte opcodes 0Fh 80h-BFh) and i_groups (per group opcode, a bit for
# each ModRM reg operation it runs); INT takes only the number of the
# interpreter's own INT at i_int21.  A prefix counts as any opcode byte.
# An instruction the tables do not cover fails the build, named with its
# address.  The forms, one per opcode (and group operation), go to OUTPUT
# and to the build's output.
cmake_minimum_required(VERSION 3.25)

file(READ ${MAP} map)
foreach(name _start386 __code386_end i_optab i_0ftab i_groups i_int21)
  if(NOT map MATCHES "0x0*([0-9a-f]+) +${name}( = \\.)?\n")
    message(FATAL_ERROR "forms: ${name} is not in ${MAP}")
  endif()
  math(EXPR at_${name} "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
endforeach()

# The image as hex; offset 0 of the file is address 100h.
file(READ ${COM} image HEX)
# Byte `address` of the image, in decimal, into `out`.
function(image_byte address out)
  math(EXPR at "(${address} - 256) * 2")
  string(SUBSTRING "${image}" ${at} 2 hex)
  math(EXPR value "0x${hex}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# `value` as two upper-case hex digits, into `out`.
function(hex2 value out)
  math(EXPR digits "0x100 + ${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${digits}" 3 2 digits)
  string(TOUPPER "${digits}" digits)
  set(${out} ${digits} PARENT_SCOPE)
endfunction()

# Group opcodes and their operations, from i_groups (pairs, ended by 0).
set(groups "")
set(at ${at_i_groups})
while(TRUE)
  image_byte(${at} op)
  if(op EQUAL 0)
    break()
  endif()
  math(EXPR next "${at} + 1")
  image_byte(${next} mask)
  set(mask_${op} ${mask})
  list(APPEND groups ${op})
  math(EXPR at "${at} + 2")
endwhile()

math(EXPR start "${at__start386}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR stop "${at___code386_end}" OUTPUT_FORMAT HEXADECIMAL)
execute_process(
  COMMAND ${OBJDUMP} -D -b binary -m i8086 --adjust-vma=0x100 --start-address=${start} --stop-address=${stop} ${COM}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "forms: ${OBJDUMP} failed on ${COM}")
endif()

set(prefixes 102 103 38 46 54 62 100 101 242 243)  # 66h 67h ES CS SS DS FS GS REPNE REP
set(keys "")
set(unknown "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "  1a3:\t66 0f b6 c0 \tmovzbl %al,%eax"; a long instruction's further
  # bytes come on lines of their own, without a third field.
  if(NOT line MATCHES "^ *([0-9a-f]+):\t([0-9a-f ]+)\t((rep[nz]* )?[^ ]+)")
    continue()
  endif()
  set(address ${CMAKE_MATCH_1})
  set(mnemonic ${CMAKE_MATCH_3})
  string(STRIP "${CMAKE_MATCH_2}" hex)
  string(REPLACE " " ";" bytes "${hex}")
  set(ok TRUE)
  set(key "")
  set(i 0)
  list(LENGTH bytes count)
  while(i LESS count)
    list(GET bytes ${i} b)
    math(EXPR b "0x${b}")
    math(EXPR entry "${at_i_optab} + ${b}")
    image_byte(${entry} handler)
    if(handler EQUAL 0)
      set(ok FALSE)
      break()
    endif()
    if(NOT b IN_LIST prefixes)
      break()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(i GREATER_EQUAL count)
    set(ok FALSE)  # prefixes with no opcode after them
  endif()
  if(ok)
    hex2(${b} key)
    if(b EQUAL 15)  # 0Fh: a two-byte opcode
      math(EXPR i "${i} + 1")
      list(GET bytes ${i} b2)
      math(EXPR b2 "0x${b2}")
      hex2(${b2} second)
      set(key "0F ${second}")
      if(b2 LESS 128 OR b2 GREATER 191)
        set(ok FALSE)
      else()
        math(EXPR entry "${at_i_0ftab} + ${b2} - 128")
        image_byte(${entry} handler)
        if(handler EQUAL 0)
          set(ok FALSE)
        endif()
      endif()
    elseif(b EQUAL 205)  # CDh: int
      math(EXPR i "${i} + 1")
      list(GET bytes ${i} number)
      math(EXPR own "${at_i_int21} + 1")
      image_byte(${own} allowed)
      math(EXPR number "0x${number}")
      if(NOT number EQUAL allowed)
        set(ok FALSE)
      endif()
    elseif(b IN_LIST groups)
      math(EXPR i "${i} + 1")
      list(GET bytes ${i} modrm)
      math(EXPR digit "(0x${modrm} >> 3) & 7")
      math(EXPR allowed "(${mask_${b}} >> ${digit}) & 1")
      set(key "${key}/${digit}")
      if(NOT allowed)
        set(ok FALSE)
      endif()
    endif()
  endif()
  if(NOT ok OR mnemonic STREQUAL "(bad)")
    list(APPEND unknown "  ${address}h: ${hex}  ${mnemonic}")
    continue()
  endif()
  # One form for each family that names a register or a condition in its
  # opcode: inc, dec, push, pop, mov imm; jcc, setcc.
  if(key MATCHES "^(4|5|B)([0-7])$")
    set(key "${CMAKE_MATCH_1}0+r")
  elseif(key MATCHES "^(4|5|B)[89A-F]$")
    set(key "${CMAKE_MATCH_1}8+r")
  elseif(key MATCHES "^(7|0F 8|0F 9)[0-9A-F]$")
    set(key "${CMAKE_MATCH_1}0+cc")
  endif()
  if(NOT DEFINED uses_${key})
    list(APPEND keys "${key}")
    set(uses_${key} 0)
    set(names_${key} "")
  endif()
  math(EXPR uses_${key} "${uses_${key}} + 1")
  if(NOT mnemonic IN_LIST names_${key})
    list(APPEND names_${key} ${mnemonic})
  endif()
endforeach()

if(unknown)
  list(JOIN unknown "\n" text)
  message(FATAL_ERROR "DATELINE.COM: the interpreter for older CPUs does not run these instructions "
                      "of the 386 part:\n${text}\nAdd them to platform/dos/interp.cpp, or keep the compiler from them.")
endif()

list(SORT keys)
list(LENGTH keys forms)
set(report "Instruction forms in the 386 part of DATELINE.COM (${start}-${stop}): ${forms}\n")
foreach(key IN LISTS keys)
  list(JOIN names_${key} " " names)
  string(LENGTH "${key}" width)
  math(EXPR pad "10 - ${width}")
  string(REPEAT " " ${pad} spaces)
  string(APPEND report "  ${key}${spaces}${names}  (${uses_${key}})\n")
endforeach()
file(WRITE ${OUTPUT} "${report}")
message(STATUS "${report}")
