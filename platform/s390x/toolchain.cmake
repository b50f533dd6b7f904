# SPDX-License-Identifier: MIT
# Cross build for 64-bit big-endian IBM Z (s390x).
set(KALVEX_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../linux_cross.cmake)
