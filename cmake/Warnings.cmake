# One interface target that carries the warning flags for every target of the
# project; VELKAMO_WERROR turns the warnings into errors (the test scripts do).
add_library(velkamo_warnings INTERFACE)
if(MSVC)
  target_compile_options(velkamo_warnings INTERFACE /W4)
  if(VELKAMO_WERROR)
    target_compile_options(velkamo_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(velkamo_warnings INTERFACE -Wall -Wextra -Wpedantic)
  if(VELKAMO_WERROR)
    target_compile_options(velkamo_warnings INTERFACE -Werror)
  endif()
endif()
