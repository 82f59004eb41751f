# Runs the Windows programs of a cross build under Wine: sets
# CMAKE_CROSSCOMPILING_EMULATOR to a small launcher written into the build
# tree (wine-run.sh), so that ctest and the build start every test program as
# a Windows program. An emulator given on the command line wins.
#
# The launcher keeps Wine apart from the machine: its own prefix under the
# build tree (VELKAMO_WINEPREFIX), made on first use; no display, no Mono or
# Gecko installer; Wine's own diagnostics off unless WINEDEBUG is set.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

# The 64-bit loader itself rather than the distribution's wine wrapper, which
# prints advice about 32-bit Wine on the error stream.
find_program(WINE_LOADER NAMES wine64 wine
  PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
  DOC "Wine's program loader, for running the Windows tests")
find_program(WINE_SERVER NAMES wineserver64 wineserver
  PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
  DOC "Wine's server")
if(NOT WINE_LOADER OR NOT WINE_SERVER)
  message(WARNING "Wine not found: the Windows programs build, but ctest cannot run them "
                  "(Debian: apt-get install wine64).")
  return()
endif()

# The preloader reserves the addresses Windows programs expect before the
# system's loader can map a library there; without it, about one program start
# in 4000 fails before the program runs.
get_filename_component(_wine_dir "${WINE_LOADER}" DIRECTORY)
if(NOT EXISTS "${_wine_dir}/wine64-preloader")
  message(WARNING "Wine's preloader is missing beside ${WINE_LOADER}: now and then a test "
                  "program will fail to start (Debian: apt-get install wine64-preloader).")
endif()

set(VELKAMO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
  "Wine prefix for the tests; made on first use, one per user (the user id is appended)")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh"
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
