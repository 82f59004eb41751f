# The Python module `velkamo` (python/), built with pybind11 against the
# library. VELKAMO_PYTHON: AUTO builds it when pybind11 and the Python
# headers are found (Debian's pybind11-dev, python3-pybind11, python3-dev),
# ON requires them, OFF never builds it. AUTO leaves it out of cross builds
# (the module would be for another machine's interpreter), sanitizer builds
# (the interpreter would need the sanitizer runtime preloaded) and fuzzing
# builds.
#
# The interpreter is Debian's /usr/bin/python3 unless Python_EXECUTABLE names
# another: Debian's python3-* packages (numpy, pytest, dask) belong to it,
# and an interpreter that comes first on PATH (a pyenv shim, say) lacks them.
set(VELKAMO_PYTHON AUTO CACHE STRING "Build the Python module: AUTO, ON or OFF")
set_property(CACHE VELKAMO_PYTHON PROPERTY STRINGS AUTO ON OFF)

set(VELKAMO_HAVE_PYTHON OFF)
set(_velkamo_python_missing "")
if(VELKAMO_PYTHON STREQUAL "OFF")
  set(_velkamo_python_missing "VELKAMO_PYTHON=OFF")
elseif(VELKAMO_PYTHON STREQUAL "AUTO" AND (CMAKE_CROSSCOMPILING OR VELKAMO_SANITIZE OR VELKAMO_FUZZ))
  set(_velkamo_python_missing "not built in cross, sanitizer or fuzzing builds unless VELKAMO_PYTHON=ON")
else()
  if(NOT Python_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter for the module and its tests")
  endif()
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
  if(Python_FOUND)
    # Asks pybind11 to use the interpreter found above.
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python_FOUND)
    set(_velkamo_python_missing "no Python interpreter with its headers (Debian: python3-dev)")
  elseif(NOT pybind11_FOUND)
    set(_velkamo_python_missing "no pybind11 (Debian: pybind11-dev python3-pybind11)")
  else()
    set(VELKAMO_HAVE_PYTHON ON)
  endif()
endif()

if(VELKAMO_HAVE_PYTHON)
  message(STATUS "Python module: for ${Python_EXECUTABLE} (${Python_VERSION}), pybind11 ${pybind11_VERSION}")
elseif(VELKAMO_PYTHON STREQUAL "ON")
  message(FATAL_ERROR "VELKAMO_PYTHON=ON but the module cannot be built: ${_velkamo_python_missing}")
else()
  message(STATUS "Python module: not built (${_velkamo_python_missing})")
endif()
unset(_velkamo_python_missing)
