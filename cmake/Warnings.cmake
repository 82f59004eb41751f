# One interface target that carries the warning flags for every target of the
# project; VELKAMO_WERROR turns the warnings into errors (the test scripts do).
add_library(velkamo_warnings INTERFACE)
if(MSVC)
  # Standard conformance and UTF-8 sources as well; the stb headers are
  # included as system headers, whose warnings MSVC then leaves out.
  target_compile_options(velkamo_warnings INTERFACE /W4 /permissive- /utf-8)
  if(VELKAMO_WERROR)
    target_compile_options(velkamo_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(velkamo_warnings INTERFACE -Wall -Wextra -Wpedantic)
  if(VELKAMO_WERROR)
    target_compile_options(velkamo_warnings INTERFACE -Werror)
  endif()
endif()

# Sanitizers for the whole build: any report ends the test that caused it.
if(VELKAMO_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "VELKAMO_SANITIZE needs g++ or clang++")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Coverage feedback for libFuzzer in every target; the fuzz targets add the
# fuzzer's own main when they link.
if(VELKAMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELKAMO_FUZZ needs clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
