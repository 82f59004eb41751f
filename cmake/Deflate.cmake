# The PNG encoder's compressor, chosen when the build is configured:
# libdeflate (Debian's libdeflate-dev, found through pkg-config or in the
# usual folders) when VELKAMO_LIBDEFLATE is ON, or AUTO and it is found;
# otherwise the codec library's own compressor. Both write valid PNG files
# that decode to the same pixels; libdeflate is several times faster.
set(VELKAMO_LIBDEFLATE AUTO CACHE STRING "Compress PNG output with libdeflate: AUTO, ON or OFF")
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
    add_library(libdeflate_lib UNKNOWN IMPORTED)
    set_target_properties(libdeflate_lib PROPERTIES
      IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
    add_library(libdeflate::libdeflate ALIAS libdeflate_lib)
    set(VELKAMO_HAVE_LIBDEFLATE ON)
  elseif(VELKAMO_LIBDEFLATE STREQUAL "ON")
    message(FATAL_ERROR "VELKAMO_LIBDEFLATE=ON but libdeflate was not found. On Debian: apt-get install libdeflate-dev")
  endif()
endif()

if(VELKAMO_HAVE_LIBDEFLATE)
  message(STATUS "PNG compressor: libdeflate (${LIBDEFLATE_LIBRARY})")
else()
  message(STATUS "PNG compressor: the codec library's own")
endif()
