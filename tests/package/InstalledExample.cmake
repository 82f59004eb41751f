# Run by ctest (see CMakeLists.txt here): installs the build into a fresh
# prefix, builds examples/corners-csv against it twice (find_package, then
# pkg-config) and checks what the two print against the tool's own report
# and the sample's known corners.
cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# What the package promises: the archive, the headers, the version in both
# package files.
foreach(file
    "${LIBDIR}/libvelkamo.a"
    "${INCLUDEDIR}/velkamo/Velkamo.h"
    "${INCLUDEDIR}/velkamo/VelkamoVersion.h"
    "${LIBDIR}/cmake/Velkamo/VelkamoConfig.cmake"
    "${LIBDIR}/cmake/Velkamo/VelkamoConfigVersion.cmake"
    "${LIBDIR}/pkgconfig/velkamo.pc")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS "${prefix}/${LIBDIR}/pkgconfig/velkamo.pc" pcVersion REGEX "^Version: ")
if(NOT pcVersion STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "velkamo.pc says '${pcVersion}', the project ${VERSION}")
endif()

# The example, configured against the prefix alone.
set(example "${WORK_DIR}/example")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/corners-csv" -B "${example}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release)
run("${CMAKE_COMMAND}" --build "${example}")
set(sample "${SOURCE_DIR}/examples/sample.png")
run("${example}/corners-csv" "${sample}")
set(csv "${out}")

# The same source built by hand with pkg-config's flags (the archive's
# compressor comes from Requires.private).
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run(pkg-config --cflags --libs --static velkamo)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("${CXX}" -std=c++17 "${SOURCE_DIR}/examples/corners-csv/CornersCsv.cpp" ${flags} -o "${WORK_DIR}/corners-csv-pc")
run("${WORK_DIR}/corners-csv-pc" "${sample}")
if(NOT out STREQUAL csv)
  message(FATAL_ERROR "the pkg-config build printed\n${out}\nthe CMake build\n${csv}")
endif()

# One line per corner the tool counts, and the sample's corners as known.
run("${prefix}/bin/Velkamo" "${sample}" -o "${WORK_DIR}/sample-hull.png")
string(REGEX MATCH "Convex Points = ([0-9]+)" _ "${out}")
set(toolCorners "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" lines "${csv}")
list(LENGTH lines lineCount)
math(EXPR csvCorners "${lineCount} - 1")
if(NOT csvCorners EQUAL toolCorners)
  message(FATAL_ERROR "the CSV has ${csvCorners} corners, the tool reports ${toolCorners}")
endif()
file(READ "${SOURCE_DIR}/tests/package/sample-corners.csv" expected)
if(NOT csv STREQUAL expected)
  message(FATAL_ERROR "corners of the sample:\n${csv}\nexpected:\n${expected}")
endif()
message(STATUS "${csvCorners} corners, as the tool reports")
