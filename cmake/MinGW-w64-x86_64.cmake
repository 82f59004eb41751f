# Cross-builds 64-bit Windows programs with Debian's MinGW-w64 compiler, in
# its POSIX-threads flavour (std::thread and std::mutex need it):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake
# The C and C++ runtimes and winpthread are linked in statically, so the
# programs need no DLL beyond Windows' own. CMAKE_CROSSCOMPILING_EMULATOR
# (Wine, see Wine.cmake) is set up by the project, not here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres)

# Libraries and headers of the target come from the MinGW tree only; programs
# run at build time (none here) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes winpthread from its archive too, not only libgcc and libstdc++.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# stb_image and stb_image_write are portable headers, so the build machine's
# copy (Debian's libstb-dev) serves the target too, unless another is named.
if(NOT STB_INCLUDE_DIR AND EXISTS /usr/include/stb/stb_image.h)
  set(STB_INCLUDE_DIR /usr/include/stb CACHE PATH "Folder with stb_image.h and stb_image_write.h")
endif()
