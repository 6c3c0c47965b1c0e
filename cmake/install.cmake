# What `cmake --install` puts where, the CMake package of the library, and
# the Debian package that `cpack -G DEB` makes of the command.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The command, its manual page and, when built, the DOS program.
install(TARGETS dateline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/man/dateline.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
if(DATELINE_DOS)
  install(FILES ${PROJECT_BINARY_DIR}/DATELINE.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/dateline COMPONENT runtime)
endif()

# The library, its public headers in the include paths they have here, and
# the package that find_package(caltime) reads.
install(TARGETS caltime dateline_platform EXPORT caltimeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES caltime/zone.h caltime/calendar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caltime COMPONENT development)
install(FILES app/dateline.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/app COMPONENT development)
install(FILES platform/platform.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform COMPONENT development)
set(caltime_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/caltime)
install(EXPORT caltimeTargets NAMESPACE caltime:: DESTINATION ${caltime_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/caltimeConfig.cmake.in ${PROJECT_BINARY_DIR}/caltimeConfig.cmake
                              INSTALL_DESTINATION ${caltime_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/caltimeConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/caltimeConfig.cmake ${PROJECT_BINARY_DIR}/caltimeConfigVersion.cmake
        DESTINATION ${caltime_cmake_dir} COMPONENT development)

# The Debian package holds the command: binary, manual page, DOS program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dateline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "dateline developers <dateline@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the local date and time as one fixed line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "print the local date and time as one fixed line
 dateline writes the current local date and time as one 26-byte line,
 for example \\\"Wed Jul 04 09:08:07 1990\\\" and CR LF, under the zone rule
 of TZ and a fixed daylight-saving rule, and ends. It keeps the rules of a
 small MS-DOS utility: 32-bit seconds counts and 16-bit calendar fields.
 The package also holds DATELINE.COM, the same program for MS-DOS.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The C library dependency, as dpkg-shlibdeps reads it off the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME dateline)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES bin/dateline)
include(CPack)
