# SPDX-License-Identifier: MIT
# The host command and library cross-built for another Linux architecture
# with Debian's cross compiler for it (g++-<triplet>), and their tests run
# there under qemu-user (Debian's qemu-user), with the target's C library
# from /usr/<triplet>:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/debian-cross.cmake \
#         -DDATELINE_CROSS=s390x-linux-gnu
# DATELINE_CROSS is the GNU triplet: s390x-linux-gnu, aarch64-linux-gnu, ...
set(CMAKE_SYSTEM_NAME Linux)
if(NOT DATELINE_CROSS)
  message(FATAL_ERROR "debian-cross.cmake: set DATELINE_CROSS to the target's triplet, as s390x-linux-gnu")
endif()
# try_compile reads this file again, with the triplet passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DATELINE_CROSS)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${DATELINE_CROSS}")
set(CMAKE_CXX_COMPILER ${DATELINE_CROSS}-g++)
# Libraries and headers from the target's tree alone; programs (the tests'
# tools) from the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${DATELINE_CROSS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# What runs the target's programs: CTest, and GoogleTest's discovery, put it
# before each test program; the command tests before the command.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${DATELINE_CROSS})
