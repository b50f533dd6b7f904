# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM (aarch64). qemu-aarch64-static's default CPU for
# user-mode emulation ("max") has the cryptography extension, so the
# AES-instruction backend runs as well as the portable one.
set(KALVEX_CROSS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../linux_cross.cmake)
