# Where the PNG writer takes its checksums from (each chunk's CRC-32 and the
# zlib stream's Adler-32), chosen when the build is configured: libdeflate
# (Debian's libdeflate-dev, found through pkg-config or in the usual
# folders) when VELKAMO_LIBDEFLATE is ON, or AUTO and it is found; otherwise
# zlib when VELKAMO_ZLIB is ON, or AUTO and it is found (Debian has no
# libdeflate for MinGW-w64, but libz-mingw-w64-dev). With either, the tool's
# own writer and compressor (png/PngWriter.cpp, png/RunDeflate.cpp) save
# PNG files; libdeflate's checksums are the faster. With neither, the codec
# library's own writer and compressor do: the slowest, and it also limits the
# size of image that can be saved. All of them write valid PNG files that
# decode to the same pixels.
set(VELKAMO_LIBDEFLATE AUTO CACHE STRING "PNG checksums from libdeflate: AUTO, ON or OFF")
set_property(CACHE VELKAMO_LIBDEFLATE PROPERTY STRINGS AUTO ON OFF)

set(VELKAMO_HAVE_LIBDEFLATE OFF)
if(NOT VELKAMO_LIBDEFLATE STREQUAL "OFF")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PC_LIBDEFLATE QUIET libdeflate)
  endif()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h HINTS ${PC_LIBDEFLATE_INCLUDE_DIRS})
  find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate HINTS ${PC_LIBDEFLATE_LIBRARY_DIRS})
  if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
    # Named as the library's own package names it, so that the installed
    # Velkamo package can refer to it by that name (see VelkamoConfig.cmake.in).
    add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
    set_target_properties(libdeflate::libdeflate PROPERTIES
      IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
    set(VELKAMO_HAVE_LIBDEFLATE ON)
  elseif(VELKAMO_LIBDEFLATE STREQUAL "ON")
    message(FATAL_ERROR "VELKAMO_LIBDEFLATE=ON but libdeflate was not found. On Debian: apt-get install libdeflate-dev")
  endif()
endif()

set(VELKAMO_ZLIB AUTO CACHE STRING "Without libdeflate, PNG checksums from zlib: AUTO, ON or OFF")
set_property(CACHE VELKAMO_ZLIB PROPERTY STRINGS AUTO ON OFF)

set(VELKAMO_HAVE_ZLIB OFF)
if(NOT VELKAMO_HAVE_LIBDEFLATE AND NOT VELKAMO_ZLIB STREQUAL "OFF")
  # A Windows program links zlib in, so that it needs no zlib DLL.
  if(MINGW)
    set(ZLIB_USE_STATIC_LIBS ON)
  endif()
  find_package(ZLIB QUIET)
  if(ZLIB_FOUND)
    set(VELKAMO_HAVE_ZLIB ON)
  elseif(VELKAMO_ZLIB STREQUAL "ON")
    message(FATAL_ERROR "VELKAMO_ZLIB=ON but zlib was not found. On Debian: apt-get install zlib1g-dev (libz-mingw-w64-dev for MinGW-w64)")
  endif()
endif()

if(VELKAMO_HAVE_LIBDEFLATE)
  message(STATUS "PNG writer: the tool's, checksums from libdeflate (${LIBDEFLATE_LIBRARY})")
elseif(VELKAMO_HAVE_ZLIB)
  message(STATUS "PNG writer: the tool's, checksums from zlib (${ZLIB_LIBRARIES})")
else()
  message(STATUS "PNG writer: the codec library's own")
endif()
