# SPDX-License-Identifier: MIT
# `cmake --build build --target dist`: the release in build/dist/, made
# afresh, every time in it from SOURCE_DATE_EPOCH (cmake/epoch.cmake), as
# the build step that runs this worked it out:
#   dateline_VERSION_amd64.deb, libcaltime-dev_VERSION_amd64.deb
#   DATELINE.ZIP                     when built (needs -m16 and zip)
#   dateline-VERSION-win64.zip       when built (needs MinGW-w64 and zip)
#   dateline-VERSION.tar.gz          the source tree, top folder dateline-VERSION/
#   SHA256SUMS                       sha256sum -c SHA256SUMS checks them all
# Run with cmake -P and -D SOURCE_DIR, BINARY_DIR, VERSION, EPOCH_FILE
# (source-date-epoch.txt), GIT (may be empty), CPACK, and ARTIFACTS (paths
# separated by |; those missing are left out with a message).
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/epoch.cmake)
dateline_read_epoch(${EPOCH_FILE})
set(dist ${BINARY_DIR}/dist)
file(REMOVE_RECURSE ${dist} ${BINARY_DIR}/dist-work)
file(MAKE_DIRECTORY ${dist} ${BINARY_DIR}/dist-work)

# The Debian packages: CPack dates every file SOURCE_DATE_EPOCH and owns it
# by root; the staged modes come from the install rules, and the modes of the
# package's own members from the umask, so that is set too.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} TZ=UTC0 LC_ALL=C
                        sh -c "umask 022 && exec \"$0\" \"$@\"" ${CPACK} -G DEB
                        --config ${BINARY_DIR}/CPackConfig.cmake -B ${BINARY_DIR}/dist-work/deb
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB debs ${BINARY_DIR}/dist-work/deb/*.deb)
file(COPY ${debs} DESTINATION ${dist})

string(REPLACE "|" ";" ARTIFACTS "${ARTIFACTS}")
foreach(a IN LISTS ARTIFACTS)
  if(EXISTS ${a})
    get_filename_component(name ${a} NAME)
    file(COPY_FILE ${a} ${dist}/${name})
  else()
    get_filename_component(name ${a} NAME)
    message(STATUS "dist: ${name} was not built here; left out")
  endif()
endforeach()

# The source archive: sorted entries, root's, modes as git keeps them, dated
# EPOCH, gzip with no name or time of its own.
set(top dateline-${VERSION})
dateline_stage_sources(${SOURCE_DIR} ${BINARY_DIR}/dist-work/src/${top} "${GIT}" ${EPOCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0
                        tar --sort=name --format=gnu --mtime=@${EPOCH} --owner=0 --group=0 --numeric-owner
                        --mode=u+rw,go-w,a+rX -cf - ${top}
                COMMAND gzip -9n
                WORKING_DIRECTORY ${BINARY_DIR}/dist-work/src OUTPUT_FILE ${dist}/${top}.tar.gz
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${BINARY_DIR}/dist-work)

file(GLOB made RELATIVE ${dist} ${dist}/*)
list(SORT made COMPARE STRING CASE SENSITIVE)
set(sums "")
foreach(f IN LISTS made)
  file(SHA256 ${dist}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "dist: ${dist}")
