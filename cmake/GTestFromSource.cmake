# Builds GoogleTest from its sources (GTEST_SOURCE_DIR, for instance Debian's
# /usr/src/googletest) as part of this project and gives it the names that
# find_package(GTest) gives: GTest::gtest and GTest::gtest_main.
if(NOT EXISTS "${GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GTEST_SOURCE_DIR=${GTEST_SOURCE_DIR} holds no GoogleTest sources")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

# Its headers count as system headers, as an installed copy's would, so the
# project's warning flags judge only the project's own code.
foreach(target gtest gtest_main)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
endforeach()
