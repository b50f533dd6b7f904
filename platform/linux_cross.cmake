# SPDX-License-Identifier: MIT
# The body of every platform/<arch>/toolchain.cmake for a Linux cross build
# with Debian's g++-<arch>-linux-gnu: the including file sets KALVEX_CROSS_ARCH
# (the triplet's first part). Programs run under qemu-<arch>-static, which
# finds the target's libc and libstdc++ under /usr/<arch>-linux-gnu.
set(_triplet ${KALVEX_CROSS_ARCH}-linux-gnu)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KALVEX_CROSS_ARCH})
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${KALVEX_CROSS_ARCH}-static -L /usr/${_triplet})
