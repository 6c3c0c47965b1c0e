# SPDX-License-Identifier: MIT
# Runs when installing (install(SCRIPT)): writes caltime.pc from PC_TEMPLATE
# (the build's caltime.pc.in, all but the prefix filled in) into
# PC_DIR (relative to the prefix), with the prefix the install is for.
#   A staged install (DESTDIR set: the Debian packages, a distribution's
#   build) or one into /usr names the prefix as it is, prefix=/usr: the tree
#   will live there, and pkg-config then recognises /usr/include and the
#   system library folder and leaves them out of the flags.
#   Any other install names the prefix relative to the file itself
#   (${pcfiledir}/ and a ../ for each folder of PC_DIR), so that the
#   installed tree can be moved.
if(DEFINED ENV{DESTDIR} OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(DATELINE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH to_prefix /prefix/${PC_DIR} /prefix)
  set(DATELINE_PC_PREFIX "\${pcfiledir}/${to_prefix}")
endif()
string(REGEX REPLACE "/$" "" DATELINE_PC_PREFIX "${DATELINE_PC_PREFIX}")
# Made beside the template under a name of its own for each destination, so
# that installs running side by side never write the same file.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
get_filename_component(made ${PC_TEMPLATE} DIRECTORY)
configure_file(${PC_TEMPLATE} ${made}/caltime-${destination}.pc @ONLY)
file(INSTALL ${made}/caltime-${destination}.pc DESTINATION ${CMAKE_INSTALL_PREFIX}/${PC_DIR} RENAME caltime.pc
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
