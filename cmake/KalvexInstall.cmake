# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place: both libraries, both headers, a CMake
# package (find_package(Kalvex) gives Kalvex::kalvex and Kalvex::kalvex_static)
# and kalvex.pc for pkg-config. The tool installs itself from tools/kalvex.
include(CMakePackageConfigHelpers)

# kalvex.hpp needs C++20 (std::span): a target that links either library gets
# that standard for its C++ sources, whether or not it sets one itself. C
# sources of the consumer are not affected.
target_compile_features(kalvex INTERFACE cxx_std_20)
target_compile_features(kalvex_static INTERFACE cxx_std_20)

install(TARGETS kalvex kalvex_static EXPORT KalvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kalvex.h ${PROJECT_SOURCE_DIR}/include/kalvex.hpp
  ${PROJECT_SOURCE_DIR}/include/kalvex_rc4_keystream.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KALVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kalvex)
install(EXPORT KalvexTargets NAMESPACE Kalvex:: DESTINATION ${KALVEX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KalvexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KalvexConfig.cmake INSTALL_DESTINATION ${KALVEX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KalvexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KalvexConfig.cmake ${PROJECT_BINARY_DIR}/KalvexConfigVersion.cmake
  DESTINATION ${KALVEX_CMAKE_DIR})

# kalvex.pc finds the prefix relative to its own place, so it stays right for
# `cmake --install --prefix DIR` and for an installed tree that is moved.
file(RELATIVE_PATH KALVEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kalvex.pc.in ${PROJECT_BINARY_DIR}/kalvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kalvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
