# SPDX-License-Identifier: MIT
# A trial build of DATELINE.COM when configuring: the DOS objects compiled
# with DATELINE_DOS_FLAGS, linked with com.ld and translated for the 8086 as
# the build does it, in <build>/dos-trial/.  Where any step fails, the DOS
# program cannot be made with this compiler, and the one line that says why
# (the flag refused, the symbol the link lacks, the instruction the
# translator does not take) is the reason given.  The result is kept until
# the compiler, the flags or any file the trial reads changes.

# The first line of `text` that names a fault, else its first line.
function(dateline_trial_reason out text)
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "translate86: |error|undefined reference|not recognized|does not fit|not 8086 code")
      string(REGEX REPLACE "^ *CMake Error at [^:]*:[0-9]+ \\(message\\): *" "" line "${line}")
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        set(${out} "${line}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  list(GET lines 0 first)
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# Sets `ok` to ON when the program builds, else OFF and `reason` to why.
# `sources`: the DOS program's sources; `translate86_sources`: the
# translator's, built here with the host compiler.
function(dateline_dos_trial ok reason translate86_sources sources)
  set(work ${PROJECT_BINARY_DIR}/dos-trial)
  set(inputs "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${DATELINE_DOS_FLAGS}|${DATELINE_DOS_LINK_FLAGS}|${DATELINE_DOS_TOOLS}")
  file(GLOB headers ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/caltime/*.h ${PROJECT_SOURCE_DIR}/platform/*.h
                    ${PROJECT_SOURCE_DIR}/platform/dos/*.h ${PROJECT_SOURCE_DIR}/platform/dos/translate86/*.h)
  foreach(f ${translate86_sources} ${sources} ${headers} ${DATELINE_DOS_LINK_SCRIPT} ${DATELINE_DOS_TRANSLATE})
    file(SHA256 ${f} sum)
    string(APPEND inputs "|${sum}")
  endforeach()
  string(SHA256 key "${inputs}")
  if(DEFINED CACHE{DATELINE_DOS_TRIAL_KEY} AND DATELINE_DOS_TRIAL_KEY STREQUAL key)
    set(${ok} ${DATELINE_DOS_TRIAL_OK} PARENT_SCOPE)
    set(${reason} "${DATELINE_DOS_TRIAL_REASON}" PARENT_SCOPE)
    return()
  endif()

  message(STATUS "DATELINE.COM: a trial build")
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  set(result ON)
  set(why "")
  # Each step a command with its words joined by "|": the translator, then
  # the objects; the link is translate.cmake's to run.
  list(JOIN DATELINE_DOS_FLAGS "|" flags)
  list(JOIN DATELINE_DOS_LINK_FLAGS "|" link_flags)
  list(JOIN translate86_sources "|" translator)
  set(steps "${CMAKE_CXX_COMPILER}|-std=c++20|-O1|-D_GLIBCXX_ASSERTIONS|-Werror=switch|-I${PROJECT_SOURCE_DIR}|-o|${work}/translate86|${translator}")
  set(objects "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    list(APPEND steps "${CMAKE_CXX_COMPILER}|${flags}|-I${PROJECT_SOURCE_DIR}|-c|${source}|-o|${work}/${name}.o")
    string(APPEND objects "|${work}/${name}.o")
  endforeach()
  # The link, which the translation runs (and runs again with the BSS moved).
  string(REPLACE "|" ";" link "${CMAKE_CXX_COMPILER}|${flags}|${link_flags}|-T|${DATELINE_DOS_LINK_SCRIPT}${objects}|-o|${work}/TRIAL.COM.386.elf")
  foreach(step IN LISTS steps)
    string(REPLACE "|" ";" step "${step}")
    execute_process(COMMAND ${step} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      set(result OFF)
      dateline_trial_reason(why "${output}")
      break()
    endif()
  endforeach()
  # The translation, by the build's own script.
  if(result)
    file(WRITE ${work}/tools.cmake "set(TRANSLATOR \"${work}/translate86\")\n${DATELINE_DOS_TOOLS}")
    file(WRITE ${work}/link.cmake "set(LINK_COMMAND \"${link}\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -D TOOLS=${work}/tools.cmake -D LINK=${work}/link.cmake
                            -D IMAGE=${work}/TRIAL.COM.386
                            -D SYMS=${work}/TRIAL.COM.386.syms -D OUTPUT=${work}/TRIAL.COM -P ${DATELINE_DOS_TRANSLATE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      set(result OFF)
      dateline_trial_reason(why "${output}")
    endif()
  endif()
  set(DATELINE_DOS_TRIAL_KEY ${key} CACHE INTERNAL "The inputs of the last DOS trial build")
  set(DATELINE_DOS_TRIAL_OK ${result} CACHE INTERNAL "Whether the last DOS trial build succeeded")
  set(DATELINE_DOS_TRIAL_REASON "${why}" CACHE INTERNAL "Why the last DOS trial build failed")
  set(${ok} ${result} PARENT_SCOPE)
  set(${reason} "${why}" PARENT_SCOPE)
endfunction()
