# Run by ctest (see CMakeLists.txt here): the names the built libraries
# offer a program, as nm lists them. The shared library's dynamic symbols
# and the archive's global symbols that are not weak (weak ones are the
# standard library's template code and inline functions, which a link may
# take from any object) must all be the library's public names: beginning
# with Velkamo, or the type information and virtual table of a Velkamo
# class.
cmake_minimum_required(VERSION 3.22)

function(names_of label)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(count 0)
  set(foreign "")
  foreach(line ${lines})
    # "ADDRESS TYPE NAME"; archive member headers ("file.o:") and undefined
    # names carry no address.
    if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
      continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(label STREQUAL "archive" AND (type MATCHES "^[a-zWVu]$"))
      continue()
    endif()
    math(EXPR count "${count} + 1")
    if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable) for )?Velkamo")
      string(APPEND foreign "  ${type} ${name}\n")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${label}: nm listed no name at all")
  endif()
  if(NOT foreign STREQUAL "")
    message(FATAL_ERROR "${label} offers names that are not the library's:\n${foreign}")
  endif()
  message(STATUS "${label}: ${count} names, all the library's")
endfunction()

if(SHARED)
  names_of("shared library" "${NM}" -D --defined-only -C "${SHARED}")
endif()
names_of("archive" "${NM}" --defined-only --extern-only -C "${ARCHIVE}")
