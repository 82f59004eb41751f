# The command `velkamo`'s two header-only libraries, as one interface
# target, velkamo_shell_dependencies: CLI11 for its arguments (Debian's
# libcli11-dev) and nlohmann's JSON (nlohmann-json3-dev).
# Natively they are found through their CMake packages. A cross build finds
# nothing of the build machine's own /usr/include (the toolchain file keeps
# the search to the target's tree), and must not see all of it: the two
# headers' folders, which hold only portable C++, are linked into a folder
# of the build tree that is added to the include path alone.
if(TARGET velkamo_shell_dependencies)
  return()
endif()
add_library(velkamo_shell_dependencies INTERFACE)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG QUIET)
  find_package(nlohmann_json 3 CONFIG QUIET)
  if(NOT CLI11_FOUND OR NOT nlohmann_json_FOUND)
    message(FATAL_ERROR "CLI11 and nlohmann_json not found (the command velkamo needs them). "
                        "On Debian: apt-get install libcli11-dev nlohmann-json3-dev")
  endif()
  target_link_libraries(velkamo_shell_dependencies INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json)
  return()
endif()

set(VELKAMO_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "The build machine's folder holding CLI/ and nlohmann/, for a cross build")
set(staged "${CMAKE_BINARY_DIR}/shell-headers")
foreach(folder CLI nlohmann)
  if(NOT EXISTS "${VELKAMO_HOST_INCLUDE_DIR}/${folder}")
    message(FATAL_ERROR "${VELKAMO_HOST_INCLUDE_DIR}/${folder} not found (the command velkamo needs it). "
                        "On Debian: apt-get install libcli11-dev nlohmann-json3-dev")
  endif()
  file(MAKE_DIRECTORY "${staged}")
  file(CREATE_LINK "${VELKAMO_HOST_INCLUDE_DIR}/${folder}" "${staged}/${folder}" SYMBOLIC)
endforeach()
target_include_directories(velkamo_shell_dependencies SYSTEM INTERFACE "${staged}")
