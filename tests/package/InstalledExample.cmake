# Run by ctest (see CMakeLists.txt here): installs the build into a fresh
# prefix, builds examples/corners-csv against it four ways (find_package
# with the shared library and with the archive, pkg-config for each) and
# checks what each prints against the tool's own report and the sample's
# known corners; then builds a program with names of its own that the
# library uses inside (NameClash.cpp) against the installed headers, with
# -I and with -isystem, linked both ways.
cmake_minimum_required(VERSION 3.22)

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunCommand.cmake")

# Whether `program` loads libvelkamo.so.0 (`expected` YES or NO).
function(check_needs program expected)
  run("${READELF}" -dW "${program}")
  if(out MATCHES "NEEDED[^\n]*\\[libvelkamo\\.so\\.0\\]")
    set(needs YES)
  else()
    set(needs NO)
  endif()
  if(NOT needs STREQUAL expected)
    message(FATAL_ERROR "${program}: loads libvelkamo.so.0: ${needs}, expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# What the package promises: both libraries, the headers, the version in
# both package files; and no header but the library's own.
foreach(file
    "${LIBDIR}/libvelkamo.a"
    "${LIBDIR}/libvelkamo.so"
    "${LIBDIR}/libvelkamo.so.0"
    "${LIBDIR}/libvelkamo.so.${VERSION}"
    "${INCLUDEDIR}/velkamo/Velkamo.h"
    "${INCLUDEDIR}/velkamo/VelkamoVersion.h"
    "${LIBDIR}/cmake/Velkamo/VelkamoConfig.cmake"
    "${LIBDIR}/cmake/Velkamo/VelkamoConfigVersion.cmake"
    "${LIBDIR}/pkgconfig/velkamo.pc")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE "${prefix}/${INCLUDEDIR}" "${prefix}/${INCLUDEDIR}/*")
foreach(header ${headers})
  if(NOT header MATCHES "^velkamo/Velkamo[A-Za-z]*\\.h$")
    message(FATAL_ERROR "installed a header that is not the library's own: ${header}")
  endif()
endforeach()
file(STRINGS "${prefix}/${LIBDIR}/pkgconfig/velkamo.pc" pcVersion REGEX "^Version: ")
if(NOT pcVersion STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "velkamo.pc says '${pcVersion}', the project ${VERSION}")
endif()

set(sample "${SOURCE_DIR}/examples/sample.png")
set(source "${SOURCE_DIR}/examples/corners-csv/CornersCsv.cpp")
file(READ "${SOURCE_DIR}/tests/package/sample-corners.csv" expected)

# The example, configured against the prefix alone, with each library.
foreach(library velkamo velkamo_static)
  set(example "${WORK_DIR}/example-${library}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/corners-csv" -B "${example}"
      "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release
      "-DCORNERS_CSV_LIBRARY=Velkamo::${library}")
  run("${CMAKE_COMMAND}" --build "${example}")
  run("${example}/corners-csv" "${sample}")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "Velkamo::${library}: corners of the sample:\n${out}\nexpected:\n${expected}")
  endif()
endforeach()
check_needs("${WORK_DIR}/example-velkamo/corners-csv" YES)
check_needs("${WORK_DIR}/example-velkamo_static/corners-csv" NO)

# By hand with pkg-config's flags: as they are for the shared library (which
# needs no flag of its own), and with --static for the archive, which a
# static link (-Bstatic) takes, the compressor coming from Requires.private.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run(pkg-config --cflags velkamo)
separate_arguments(cflags UNIX_COMMAND "${out}")
run(pkg-config --libs velkamo)
separate_arguments(sharedLibs UNIX_COMMAND "${out}")
run(pkg-config --libs --static velkamo)
separate_arguments(staticLibs UNIX_COMMAND "${out}")
set(sharedLink ${sharedLibs} "-Wl,-rpath,${prefix}/${LIBDIR}")
set(staticLink -Wl,-Bstatic ${staticLibs} -Wl,-Bdynamic)
foreach(kind shared static)
  set(program "${WORK_DIR}/corners-csv-pc-${kind}")
  run("${CXX}" -std=c++17 "${source}" ${cflags} ${${kind}Link} -o "${program}")
  run("${program}" "${sample}")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "pkg-config, ${kind}: corners of the sample:\n${out}\nexpected:\n${expected}")
  endif()
endforeach()
check_needs("${WORK_DIR}/corners-csv-pc-shared" YES)
check_needs("${WORK_DIR}/corners-csv-pc-static" NO)

# A program with its own Point, Side, PointList, BlockPool and FindHull:
# strict warnings with the headers as ordinary (-I) and as system headers,
# linked with either library, and its names are its own.
string(REGEX REPLACE "^x,y\n" "" corners "${expected}")
set(includeFlags "-I${prefix}/${INCLUDEDIR}")
set(isystemFlags -isystem "${prefix}/${INCLUDEDIR}")
foreach(include include isystem)
  foreach(kind shared static)
    set(program "${WORK_DIR}/name-clash-${include}-${kind}")
    run("${CXX}" -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror ${${include}Flags}
        "${SOURCE_DIR}/tests/package/NameClash.cpp" ${${kind}Link} -o "${program}")
    run("${program}" "${sample}")
    if(NOT out STREQUAL "4\n${corners}")
      message(FATAL_ERROR "${program} printed\n${out}")
    endif()
  endforeach()
endforeach()

# One line per corner the tool counts.
run("${prefix}/bin/Velkamo" "${sample}" -o "${WORK_DIR}/sample-hull.png")
string(REGEX MATCH "Convex Points = ([0-9]+)" _ "${out}")
set(toolCorners "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" lines "${expected}")
list(LENGTH lines lineCount)
math(EXPR csvCorners "${lineCount} - 1")
if(NOT csvCorners EQUAL toolCorners)
  message(FATAL_ERROR "the CSV has ${csvCorners} corners, the tool reports ${toolCorners}")
endif()
message(STATUS "${csvCorners} corners, as the tool reports, from each way of linking")
