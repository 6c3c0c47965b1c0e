# SPDX-License-Identifier: MIT
# Makes DATELINE.ZIP, the FreeDOS package, at build time:
#   APPINFO/DATELINE.LSM        the package's description
#   BIN/DATELINE.COM            the program
#   DOC/DATELINE/README.TXT     one screen: what it prints, TZ, the 386 need
#   DOC/DATELINE/LICENSE.TXT    the licence
#   SOURCE/DATELINE/SOURCES.ZIP the source at the commit built
# Text files have CR LF line ends.  Run with cmake -P and -D SOURCE_DIR,
# BINARY_DIR, COM, ZIP_TOOL, GIT, OUTPUT.
set(stage ${BINARY_DIR}/freedos)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/BIN ${stage}/SOURCE/DATELINE)
configure_file(${BINARY_DIR}/freedos-config/DATELINE.LSM ${stage}/APPINFO/DATELINE.LSM COPYONLY)
configure_file(${BINARY_DIR}/freedos-config/README.TXT ${stage}/DOC/DATELINE/README.TXT COPYONLY)
configure_file(${SOURCE_DIR}/LICENSE ${stage}/DOC/DATELINE/LICENSE.TXT NEWLINE_STYLE DOS)
file(COPY_FILE ${COM} ${stage}/BIN/DATELINE.COM)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} archive --format=zip --prefix=dateline/
                        -o ${stage}/SOURCE/DATELINE/SOURCES.ZIP HEAD COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${ZIP_TOOL} -q -X -r ${OUTPUT} APPINFO BIN DOC SOURCE WORKING_DIRECTORY ${stage}
                COMMAND_ERROR_IS_FATAL ANY)
