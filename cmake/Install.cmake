# Install rules: the shared library with its SONAME links, the VORNAX21.so
# module that COBOL run-times load by program name (next to the library, where
# hosts point COB_LIBRARY_PATH), the public headers, a CMake package
# (find_package(vornax21) -> vornax21::vornax21) and a pkg-config file.
# Everything installed is relocatable: `cmake --install <build> --prefix <dir>`
# works for any <dir>. The command line installs itself (tools/) with its
# manual pages and completion (CommandDocs.cmake); Package.cmake packs the
# install tree.
include(CMakePackageConfigHelpers)

set(VORNAX21_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornax21)

install(TARGETS vornax21 EXPORT vornax21Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET vornax21_module)
  install(TARGETS vornax21_module
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/vornax21.h ${PROJECT_SOURCE_DIR}/include/vornax21.hpp
  ${VORNAX21_COPYBOOK_DIR}/VORNAX21.cpy ${VORNAX21_LAYOUT_JSON}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT vornax21Targets NAMESPACE vornax21:: DESTINATION ${VORNAX21_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornax21Config.cmake.in
  ${PROJECT_BINARY_DIR}/vornax21Config.cmake
  INSTALL_DESTINATION ${VORNAX21_CMAKE_DIR})
# The SONAME changes with the major version only, so any 1.x satisfies 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornax21ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornax21Config.cmake ${PROJECT_BINARY_DIR}/vornax21ConfigVersion.cmake
  DESTINATION ${VORNAX21_CMAKE_DIR})

# pkg-config finds the prefix from the .pc file's own place, so the file stays
# right wherever the tree is installed or moved.
set(VORNAX21_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VORNAX21_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VORNAX21_PC_UP ${CMAKE_INSTALL_PREFIX}/${VORNAX21_PC_DIR} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" VORNAX21_PC_UP "${VORNAX21_PC_UP}")
  set(VORNAX21_PC_PREFIX "\${pcfiledir}/${VORNAX21_PC_UP}")
endif()
# -l names the library as the linker finds it: -lvornax21 for
# libvornax21.so, -lVORNAX21 for the Windows import library libVORNAX21.dll.a.
get_target_property(VORNAX21_PC_LIBRARY vornax21 OUTPUT_NAME)
if(NOT VORNAX21_PC_LIBRARY)
  set(VORNAX21_PC_LIBRARY vornax21)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornax21.pc.in ${PROJECT_BINARY_DIR}/vornax21.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornax21.pc DESTINATION ${VORNAX21_PC_DIR})

if(WIN32)
  vornax21_windows_install()
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
