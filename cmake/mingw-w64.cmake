# What the two Windows toolchain files share: Debian's MinGW-w64 compilers
# for VORNAX21_MINGW_TRIPLET, in their -posix flavour (the -win32 one has no
# std::thread or std::mutex), and the target's own headers and libraries
# only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VORNAX21_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNAX21_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNAX21_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the MinGW tree, never from the
# build machine's /usr/include or /usr/lib; programs run on the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORNAX21_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the compiler's run-time libraries (libstdc++, libgcc,
# winpthread) inside, so they run with no MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
