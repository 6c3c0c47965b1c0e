# SPDX-License-Identifier: MIT
# The release's source tree, staged for an archive: in a git checkout the
# files of the commit checked out (git archive HEAD), in a tree unpacked from
# the source archive the files its MANIFEST lists, and in both the files
# MANIFEST and SOURCE_DATE_EPOCH, so that an archive made from either kind of
# tree holds the same files.
#
# dateline_stage_sources(SOURCE_DIR DEST GIT EPOCH) fills DEST (made afresh);
# GIT may be empty when the tree has no .git.
function(dateline_stage_sources source_dir dest git epoch)
  file(REMOVE_RECURSE ${dest})
  file(MAKE_DIRECTORY ${dest})
  if(git AND EXISTS ${source_dir}/.git)
    execute_process(COMMAND ${git} -C ${source_dir} archive --format=tar HEAD
                    COMMAND tar -x -C ${dest} COMMAND_ERROR_IS_FATAL ANY)
    # The names as stored, one a line (core.quotePath off: no octal escapes).
    execute_process(COMMAND ${git} -C ${source_dir} -c core.quotePath=false ls-tree -r --name-only HEAD
                    OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" files "${listed}")
  elseif(EXISTS ${source_dir}/MANIFEST)
    file(STRINGS ${source_dir}/MANIFEST files)
    list(REMOVE_ITEM files MANIFEST SOURCE_DATE_EPOCH)
    foreach(f IN LISTS files)
      get_filename_component(dir ${dest}/${f} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(COPY_FILE ${source_dir}/${f} ${dest}/${f})
    endforeach()
  else()
    message(FATAL_ERROR "${source_dir} is neither a git checkout nor an unpacked release (no MANIFEST)")
  endif()
  list(APPEND files MANIFEST SOURCE_DATE_EPOCH)
  list(SORT files COMPARE STRING CASE SENSITIVE)
  string(REPLACE ";" "\n" manifest "${files}")
  file(WRITE ${dest}/MANIFEST "${manifest}\n")
  file(WRITE ${dest}/SOURCE_DATE_EPOCH "${epoch}\n")
endfunction()
