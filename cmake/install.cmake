# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, the CMake and pkg-config files of the
# library, and the two Debian packages that `cpack -G DEB` makes: dateline
# (the command) and libcaltime-dev (the library).
# On a multiarch system the libraries and their CMake and pkg-config files go
# to lib/<triplet>, wherever the prefix, so that cross builds find them too.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
# Folders the install makes get these modes whatever the umask, so that the
# packages come out the same.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(CMakePackageConfigHelpers)

# Files made for installing: compressed the way Debian wants them (gzip -9n,
# no name or time stamp inside).
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${doc_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${doc_dir}/dateline.1.gz ${doc_dir}/caltime.3.gz ${doc_dir}/changelog.gz
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/dateline.1 > ${doc_dir}/dateline.1.gz
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/caltime.3 > ${doc_dir}/caltime.3.gz
                   COMMAND gzip -9n -c ${doc_dir}/changelog > ${doc_dir}/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/man/dateline.1 ${PROJECT_SOURCE_DIR}/man/caltime.3 ${doc_dir}/changelog
                   VERBATIM)
add_custom_target(dateline_docs ALL DEPENDS ${doc_dir}/dateline.1.gz ${doc_dir}/caltime.3.gz ${doc_dir}/changelog.gz)

# The command, its manual page and, when built, the DOS program.
install(TARGETS dateline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${doc_dir}/dateline.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
if(DATELINE_HAVE_DOS)
  install(FILES ${PROJECT_BINARY_DIR}/DATELINE.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/dateline COMPONENT runtime)
endif()

# The library: both archives, every header under include/caltime/, and the
# files that find_package(caltime) and pkg-config read.  In the tree the
# headers sit in app/, caltime/ and platform/; none of them includes another
# by a path outside caltime/, so the one folder serves.
install(TARGETS caltime dateline_platform EXPORT caltimeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES caltime/zone.h caltime/calendar.h app/dateline.h platform/platform.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caltime COMPONENT development)
install(FILES ${doc_dir}/caltime.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
set(caltime_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/caltime)
install(EXPORT caltimeTargets NAMESPACE caltime:: DESTINATION ${caltime_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/caltimeConfig.cmake.in ${PROJECT_BINARY_DIR}/caltimeConfig.cmake
                              INSTALL_DESTINATION ${caltime_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/caltimeConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/caltimeConfig.cmake ${PROJECT_BINARY_DIR}/caltimeConfigVersion.cmake
        DESTINATION ${caltime_cmake_dir} COMPONENT development)
# caltime.pc: filled in now but for the prefix, which cmake/pkgconfig.cmake
# writes when installing, once the prefix is known.
set(DATELINE_PC_PREFIX @DATELINE_PC_PREFIX@)
set(caltime_pc_template ${PROJECT_BINARY_DIR}/pkgconfig/caltime.pc.in)
configure_file(cmake/caltime.pc.in ${caltime_pc_template} @ONLY)
install(CODE "set(PC_TEMPLATE [[${caltime_pc_template}]])\nset(PC_DIR [[${CMAKE_INSTALL_LIBDIR}/pkgconfig]])"
        COMPONENT development)
install(SCRIPT cmake/pkgconfig.cmake COMPONENT development)

# Each package's copyright and changelog, in its own doc folder.
set(package_docs ${doc_dir}/copyright ${doc_dir}/changelog.gz)
install(FILES ${package_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dateline COMPONENT runtime)
install(FILES ${package_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libcaltime-dev COMPONENT development)

# The Debian packages.  Binaries are stripped as Debian strips them, by the
# script that runs on the staged files before packing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dateline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DATELINE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DATELINE_HOMEPAGE}")
# Each package's description carries its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/strip.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME dateline)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The C library dependency, as dpkg-shlibdeps reads it off the binary.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "print the local date and time as one fixed line
dateline writes the current local date and time as one 26-byte line,
for example \\\"Wed Jul 04 09:08:07 1990\\\" and CR LF, under the zone rule
of TZ and a fixed daylight-saving rule, and ends. It keeps the rules of a
small MS-DOS utility: 32-bit seconds counts and 16-bit calendar fields.
The package also holds DATELINE.COM, the same program for MS-DOS.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcaltime-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev | libc-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "calendar and zone-rule library of dateline (static, C++)
caltime converts between clock readings, 32-bit seconds counts and
calendar records under a TZ zone rule with a fixed daylight-saving rule,
and formats the fixed 26-byte date line of the dateline command. This
package holds its headers, static libraries (position-independent), and
the files for CMake's find_package and for pkg-config.")
include(CPack)

# The release: build/dist/ (cmake/dist.cmake says what it holds).
set(dist_artifacts "")
if(DATELINE_ZIP)
  string(APPEND dist_artifacts "${DATELINE_ZIP}|")
endif()
if(DATELINE_WINDOWS_ZIP)
  string(APPEND dist_artifacts "${DATELINE_WINDOWS_ZIP}")
endif()
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D BINARY_DIR=${PROJECT_BINARY_DIR}
          -D VERSION=${PROJECT_VERSION} -D EPOCH_FILE=${DATELINE_EPOCH_FILE} -D GIT=${DATELINE_GIT}
          -D CPACK=${CMAKE_CPACK_COMMAND} "-D ARTIFACTS=${dist_artifacts}" -P ${PROJECT_SOURCE_DIR}/cmake/dist.cmake
  COMMENT "Making the release in ${PROJECT_BINARY_DIR}/dist" VERBATIM)
add_dependencies(dist dateline dateline_docs source_date_epoch)
foreach(t dateline_com dateline_zip dateline_windows_zip)
  if(TARGET ${t})
    add_dependencies(dist ${t})
  endif()
endforeach()
