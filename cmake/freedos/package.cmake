# SPDX-License-Identifier: MIT
# Makes DATELINE.ZIP, the FreeDOS package, at build time:
#   APPINFO/DATELINE.LSM        the package's description
#   BIN/DATELINE.COM            the program
#   DOC/DATELINE/README.TXT     one screen: what it prints, TZ, the processors
#   DOC/DATELINE/LICENSE.TXT    the licence
#   SOURCE/DATELINE/SOURCES.ZIP the release's source tree, under dateline/
# Text files have CR LF line ends.  Both zips come out the same from a git
# checkout and from an unpacked source archive, at any path or time.  Run
# with cmake -P and -D SOURCE_DIR, BINARY_DIR, COM, ZIP_TOOL, GIT (may be
# empty), EPOCH_FILE (source-date-epoch.txt), OUTPUT.
include(${CMAKE_CURRENT_LIST_DIR}/../zip.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../epoch.cmake)
dateline_read_epoch(${EPOCH_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/../sources.cmake)
set(stage ${BINARY_DIR}/freedos)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/BIN ${stage}/SOURCE/DATELINE ${stage}/APPINFO ${stage}/DOC/DATELINE)
file(COPY_FILE ${BINARY_DIR}/freedos-config/DATELINE.LSM ${stage}/APPINFO/DATELINE.LSM)
file(COPY_FILE ${BINARY_DIR}/freedos-config/README.TXT ${stage}/DOC/DATELINE/README.TXT)
configure_file(${SOURCE_DIR}/LICENSE ${stage}/DOC/DATELINE/LICENSE.TXT NEWLINE_STYLE DOS)
file(COPY_FILE ${COM} ${stage}/BIN/DATELINE.COM)
set(sources ${BINARY_DIR}/freedos-sources)
dateline_stage_sources(${SOURCE_DIR} ${sources}/dateline "${GIT}" ${EPOCH})
dateline_zip_tree(${sources} ${stage}/SOURCE/DATELINE/SOURCES.ZIP)
file(REMOVE_RECURSE ${sources})
dateline_zip_tree(${stage} ${OUTPUT})
