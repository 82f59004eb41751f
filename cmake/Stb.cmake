# stb_image and stb_image_write, header-only. The headers come from the
# system: Debian's libstb-dev through pkg-config, or any folder that holds
# stb_image.h and stb_image_write.h given as -DSTB_INCLUDE_DIR=... (for
# instance on Windows). Only the headers are used; the implementation is
# compiled into the project's own codec file.
if(NOT STB_INCLUDE_DIR)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PC_STB QUIET stb)
  endif()
endif()
find_path(STB_INCLUDE_DIR stb_image.h
  HINTS ${PC_STB_INCLUDE_DIRS}
  PATH_SUFFIXES stb
  DOC "Folder with stb_image.h and stb_image_write.h")

if(NOT STB_INCLUDE_DIR OR NOT EXISTS "${STB_INCLUDE_DIR}/stb_image.h"
   OR NOT EXISTS "${STB_INCLUDE_DIR}/stb_image_write.h")
  message(FATAL_ERROR
    "stb_image.h and stb_image_write.h not found. On Debian: apt-get install libstb-dev; "
    "elsewhere pass -DSTB_INCLUDE_DIR=<folder holding them>.")
endif()

add_library(stb_headers INTERFACE)
target_include_directories(stb_headers SYSTEM INTERFACE "${STB_INCLUDE_DIR}")
add_library(stb::headers ALIAS stb_headers)
