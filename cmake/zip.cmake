# SPDX-License-Identifier: MIT
# Zips a staged tree so that the same files give the same bytes, whatever
# the build's path, time, time zone, umask, locale or user: every file dated
# EPOCH (seconds since 1970, UTC), modes 0644 or, for what anyone may run,
# 0755, entries in byte order, no folder entries, no extra fields (-X, so
# no owner either), and the DOS times zip stores written as UTC.
#
# included: dateline_zip_tree(STAGE OUTPUT) with ZIP_TOOL and EPOCH set.
# cmake -P: -D STAGE, TOP, FILES (paths separated by |), ZIP_TOOL, EPOCH_FILE
#   (source-date-epoch.txt), OUTPUT copies FILES into STAGE/TOP and zips
#   STAGE into OUTPUT.
function(dateline_zip_tree stage output)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
  list(REMOVE_ITEM dirs ${files})
  # The modes git and tar know: rw-r--r--, or rwxr-xr-x where anyone may run it.
  execute_process(COMMAND chmod -R u+rw,go-w,a+rX ${stage} COMMAND_ERROR_IS_FATAL ANY)
  # Byte order, as LC_ALL=C sorts, not the locale's.
  list(SORT files COMPARE STRING CASE SENSITIVE)
  execute_process(COMMAND touch -h -d @${EPOCH} ${files} ${dirs} WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "\n" list_text "${files}")
  file(WRITE ${stage}.list "${list_text}\n")
  file(REMOVE ${output})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C ${ZIP_TOOL} -q -X -D ${output} -@
                  INPUT_FILE ${stage}.list WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${stage}.list)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED FILES)
  include(${CMAKE_CURRENT_LIST_DIR}/epoch.cmake)
  dateline_read_epoch(${EPOCH_FILE})
  file(REMOVE_RECURSE ${STAGE})
  file(MAKE_DIRECTORY ${STAGE}/${TOP})
  string(REPLACE "|" ";" FILES "${FILES}")
  foreach(f IN LISTS FILES)
    get_filename_component(name ${f} NAME)
    file(COPY_FILE ${f} ${STAGE}/${TOP}/${name})
  endforeach()
  dateline_zip_tree(${STAGE} ${OUTPUT})
endif()
