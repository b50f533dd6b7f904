# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=platform/windows/mingw-x86_64.cmake
set(KALVEX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
