# SPDX-License-Identifier: MIT
# Runs in CPack on the staged files of every package before they are packed:
# strips them as Debian's own packaging does.  Programs lose their symbols,
# debug data, .comment and .note; static libraries keep their symbols and
# lose debug data, .comment and .note, with archive members' time stamps
# and owners zeroed.
find_program(strip_tool NAMES strip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f IN LISTS staged)
  if(f MATCHES "/bin/[^/]+$")
    execute_process(COMMAND ${strip_tool} --remove-section=.comment --remove-section=.note --strip-unneeded ${f}
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(f MATCHES "\\.a$")
    execute_process(COMMAND ${strip_tool} --strip-debug --remove-section=.comment --remove-section=.note
                            --enable-deterministic-archives ${f} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
