# Installs the library for other programs: the shared library
# libvelkamo.so.0 (not on Windows) and the archive libvelkamo.a, the public
# headers (include/velkamo/: Velkamo.h, the generated VelkamoVersion.h, and
# VelkamoApi.h and VelkamoException.h from api/; nothing of the inner
# folders), the CMake package (find_package(Velkamo) gives Velkamo::velkamo,
# the shared library where there is one, and Velkamo::velkamo_static) and
# the pkg-config file velkamo.pc. The version is the project's, set once in
# the top CMakeLists.txt.
#
# The archive carries the PNG writer, whose checksum library (libdeflate or
# zlib, see Deflate.cmake) its users must link: the package finds it again,
# and the pkg-config file names it under Requires.private, which
# `pkg-config --static` adds.
#
# Two install components, which cmake --install installs with the rest and
# the Debian packages (packaging/debian) take one a package: "library", the
# shared library a program loads (libvelkamo0), and "development", all that
# building against it needs (libvelkamo-dev). The Windows zip leaves both
# out, as it ships the tool.
include(CMakePackageConfigHelpers)

set(VELKAMO_INSTALLED_LIBRARIES velkamo)
if(TARGET velkamo_shared)
  list(APPEND VELKAMO_INSTALLED_LIBRARIES velkamo_shared)
endif()
install(TARGETS ${VELKAMO_INSTALLED_LIBRARIES} EXPORT VelkamoTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT library NAMELINK_COMPONENT development)
install(FILES
    "${PROJECT_SOURCE_DIR}/library/include/velkamo/Velkamo.h"
    "${PROJECT_BINARY_DIR}/library/include/velkamo/VelkamoVersion.h"
    "${PROJECT_SOURCE_DIR}/api/VelkamoApi.h"
    "${PROJECT_SOURCE_DIR}/api/VelkamoException.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/velkamo" COMPONENT development)

set(VELKAMO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Velkamo")
install(EXPORT VelkamoTargets NAMESPACE Velkamo:: DESTINATION "${VELKAMO_CMAKE_DIR}" COMPONENT development)

if(VELKAMO_HAVE_LIBDEFLATE)
  set(VELKAMO_COMPRESSOR libdeflate)
  set(VELKAMO_PC_REQUIRES_PRIVATE "libdeflate")
elseif(VELKAMO_HAVE_ZLIB)
  set(VELKAMO_COMPRESSOR zlib)
  set(VELKAMO_PC_REQUIRES_PRIVATE "zlib")
else()
  set(VELKAMO_COMPRESSOR none)
  set(VELKAMO_PC_REQUIRES_PRIVATE "")
endif()
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/VelkamoConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/VelkamoConfig.cmake"
  INSTALL_DESTINATION "${VELKAMO_CMAKE_DIR}")
# 0.x releases promise nothing across minor versions.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/VelkamoConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/VelkamoConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/VelkamoConfigVersion.cmake"
  DESTINATION "${VELKAMO_CMAKE_DIR}" COMPONENT development)

# The pkg-config file finds the prefix from where it lies, so the package
# can be installed under any prefix (or moved) and still be found. A build
# for a fixed prefix (the Debian packages: /usr) names it instead, so that
# pkg-config sees its own system folders and leaves their -I and -L out.
option(VELKAMO_PC_RELOCATABLE "velkamo.pc finds the prefix from where it lies (OFF: CMAKE_INSTALL_PREFIX)" ON)
if(VELKAMO_PC_RELOCATABLE)
  file(RELATIVE_PATH VELKAMO_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" VELKAMO_PC_TO_PREFIX "${VELKAMO_PC_TO_PREFIX}")
  set(VELKAMO_PC_PREFIX "\${pcfiledir}/${VELKAMO_PC_TO_PREFIX}")
else()
  set(VELKAMO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/velkamo.pc.in" "${PROJECT_BINARY_DIR}/package/velkamo.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/velkamo.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)
