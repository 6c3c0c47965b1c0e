# SPDX-License-Identifier: MIT
# The one time stamped into every artifact (file times in the packages, zips
# and source archive), in seconds since 1970-01-01 00:00:00 UTC, first found
# of:
#   1. SOURCE_DATE_EPOCH in the environment of the step that runs now, so
#      that a packager may set it around the build or the release alone;
#   2. SOURCE_DATE_EPOCH as it was when CMake configured the tree;
#   3. the date of the commit checked out (git log -1 --format=%ct);
#   4. in a tree unpacked from the source archive, the date in its file
#      SOURCE_DATE_EPOCH.
# Worked out when configuring and again at the start of every build (the
# source_date_epoch target), which rewrites source-date-epoch.txt only when
# the date changes: whatever is stamped with it depends on that file, and
# the scripts that stamp read it (dateline_read_epoch).
#
# cmake -P: -D CONFIGURED (may be empty), GIT (may be empty), SOURCE_DIR and
#   OUTPUT; writes the date and a line end to OUTPUT when it differs.

# Sets `out` to the date, from `configured` (2.), `git` (3.) and the tree at
# `source_dir` (4.) when the environment holds none; fails when none of the
# four gives one, or what is given is no count of seconds.
function(dateline_source_date_epoch out configured git source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  elseif(NOT configured STREQUAL "")
    set(epoch "${configured}")
  elseif(git AND EXISTS ${source_dir}/.git)
    execute_process(COMMAND ${git} -C ${source_dir} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  elseif(EXISTS ${source_dir}/SOURCE_DATE_EPOCH)
    file(STRINGS ${source_dir}/SOURCE_DATE_EPOCH epoch LIMIT_COUNT 1)
  else()
    message(FATAL_ERROR "No SOURCE_DATE_EPOCH: not a git checkout, no SOURCE_DATE_EPOCH file; set it in the environment")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: ${epoch}")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# Sets EPOCH from the file `epoch_file` (source-date-epoch.txt).
macro(dateline_read_epoch epoch_file)
  file(STRINGS ${epoch_file} EPOCH LIMIT_COUNT 1)
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  dateline_source_date_epoch(epoch "${CONFIGURED}" "${GIT}" ${SOURCE_DIR})
  file(WRITE ${OUTPUT}.new "${epoch}\n")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
endif()
