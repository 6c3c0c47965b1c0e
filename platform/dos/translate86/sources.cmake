# SPDX-License-Identifier: MIT
# The translator's passes, the sources of its library (translate86_passes):
# the list the trial build (../trial.cmake) compiles too, before this
# folder's CMakeLists.txt is read.
set(DATELINE_TRANSLATE86_PASSES)
foreach(source
    # The shared tables: the run-time's routines, the kinds of 386
    # instruction, the 8086 operations.
    routines kind_table ops
    # The analyses: decoding, control flow and liveness, the ranges, the
    # loops worth a fast copy.
    forms decode flow steps ranges refine loops
    # The emitter: the driver, the builder, the operands and addresses, one
    # file for each family of forms, the fast copies, the stop paths, and the
    # pass over the whole program.
    driver builder operands address lower_alu lower_compare lower_move lower_shift lower_muldiv lower_string
    lower_control fast stops program
    # The passes over the finished code.
    paths peephole promote allocate checks)
  list(APPEND DATELINE_TRANSLATE86_PASSES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
