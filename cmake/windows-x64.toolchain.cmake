# Cross-compiles for 64-bit Windows (x64) with MinGW-w64:
#   cmake --preset windows-x64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.toolchain.cmake)
set(VORNAX21_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
