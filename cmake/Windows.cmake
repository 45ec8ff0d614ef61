# VORNAX21.dll for Windows hosts, built with MinGW-w64 (the presets
# windows-x64 and windows-x86), its install tree and zip, and Wine for the
# tests of a cross build.

# The architecture, in the names each tool uses for it.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VORNAX21_WINDOWS_ARCHITECTURE x64)
  set(VORNAX21_WINDOWS_BITS 64)
  set(vornax21_dlltool_machine i386:x86-64)
  set(vornax21_wine_arch win64)
else()
  set(VORNAX21_WINDOWS_ARCHITECTURE x86)
  set(VORNAX21_WINDOWS_BITS 32)
  set(vornax21_dlltool_machine i386)
  set(vornax21_wine_arch win32)
endif()
# vornax21-1.0.0-win64.zip, with the folder vornax21-1.0.0-win64 inside.
set(VORNAX21_WINDOWS_PACKAGE vornax21-${PROJECT_VERSION}-win${VORNAX21_WINDOWS_BITS})

# The tests of a cross build run under Wine, in a prefix of the build tree's
# own, made by the first test that runs (see windows/wine-run.sh).
if(CMAKE_CROSSCOMPILING AND VORNAX21_BUILD_TESTS)
  find_program(VORNAX21_WINE wine)
  if(NOT VORNAX21_WINE)
    message(FATAL_ERROR "wine not found: the Windows tests run under it (scripts/setup.sh --test installs it; "
                        "-DVORNAX21_BUILD_TESTS=OFF builds without the tests)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.sh
      ${PROJECT_BINARY_DIR}/wine-${vornax21_wine_arch} ${vornax21_wine_arch})
endif()

# The DLL, from the shared library target:
# - exports exactly the names of the export list, undecorated, through the
#   module-definition file made from it (VORNAX21.def);
# - linked -static: libstdc++, libgcc and winpthread are inside, so the DLL
#   imports only system DLLs and copying the one file installs it (stripped
#   in the release builds);
# - a version resource carrying the project's version;
# - two import libraries from the same .def: MinGW's libVORNAX21.dll.a
#   (written by the linker) and VORNAX21.lib for MSVC (written by dlltool).
function(vornax21_windows_dll target def)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/VORNAX21.rc.in ${PROJECT_BINARY_DIR}/VORNAX21.rc @ONLY)
  target_sources(${target} PRIVATE ${def} ${PROJECT_BINARY_DIR}/VORNAX21.rc)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME VORNAX21
    PREFIX ""
    IMPORT_PREFIX lib
    IMPORT_SUFFIX .dll.a)
  target_link_options(${target} PRIVATE -static $<$<CONFIG:Release,MinSizeRel>:-s>)

  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool not found: it makes VORNAX21.lib for MSVC hosts")
  endif()
  set(msvc_lib ${CMAKE_CURRENT_BINARY_DIR}/VORNAX21.lib)
  # Written where it lies: dlltool names the library's inner symbols after
  # the output path.
  add_custom_command(OUTPUT ${msvc_lib}
    COMMAND ${CMAKE_DLLTOOL} --machine ${vornax21_dlltool_machine} --input-def ${def} --dllname VORNAX21.dll
            --output-lib VORNAX21.lib
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${def}
    COMMENT "Writing the MSVC import library VORNAX21.lib")
  add_custom_target(vornax21_msvc_import_library ALL DEPENDS ${msvc_lib})
  set(VORNAX21_MSVC_IMPORT_LIBRARY ${msvc_lib} CACHE INTERNAL "VORNAX21.lib, the import library for MSVC hosts")
endfunction()

# The Windows install tree, which the zip packs: bin/VORNAX21.dll,
# lib/libVORNAX21.dll.a, lib/VORNAX21.lib, lib/VORNAX21.def, the headers in
# include/, and README.txt and LICENSE at the top, with Windows line ends.
function(vornax21_windows_install)
  install(FILES ${VORNAX21_MSVC_IMPORT_LIBRARY} ${VORNAX21_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(text ${PROJECT_BINARY_DIR}/windows)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/README.txt.in ${text}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${text}/LICENSE @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${text}/README.txt ${text}/LICENSE DESTINATION .)
  set(CPACK_PACKAGE_FILE_NAME ${VORNAX21_WINDOWS_PACKAGE} PARENT_SCOPE)
endfunction()
