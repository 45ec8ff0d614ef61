# Cross-compiles for 32-bit Windows (x86) with MinGW-w64:
#   cmake --preset windows-x86   (or -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86.toolchain.cmake)
set(VORNAX21_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
