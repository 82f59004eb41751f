# Settings of the WebAssembly build, made with Debian's emscripten through its
# CMake toolchain file (scripts/build-web.sh).
#
# wasm SIMD on: -msse2 also takes the SSE2 paths of the scan, the inflater,
# the unfilter, the compressor and the row store, which emscripten's
# emmintrin.h maps to wasm SIMD. The library throws C++ exceptions, which
# need -fexceptions at compile and link time.
add_compile_options(-msimd128 -msse2 -fexceptions)
add_link_options(-fexceptions)

# The PNG writer is the project's own (png/): its compressor, with the two
# checksums it takes from zlib given by web/checksums, as Debian has no zlib
# nor libdeflate built for wasm. Deflate.cmake then finds "zlib" here.
set(VELKAMO_LIBDEFLATE OFF CACHE STRING "" FORCE)
set(VELKAMO_ZLIB ON CACHE STRING "" FORCE)
add_library(web_checksums STATIC "${CMAKE_CURRENT_LIST_DIR}/checksums/Checksums.cpp")
target_include_directories(web_checksums PUBLIC "${CMAKE_CURRENT_LIST_DIR}/checksums")
target_link_libraries(web_checksums PRIVATE velkamo_warnings)
add_library(ZLIB::ZLIB ALIAS web_checksums)
set(ZLIB_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/checksums" CACHE PATH "" FORCE)
set(ZLIB_LIBRARY web_checksums CACHE STRING "" FORCE)
set(VELKAMO_PYTHON OFF CACHE STRING "" FORCE)
set(VELKAMO_BUILD_TESTS OFF CACHE BOOL "" FORCE)
