# The programs the build runs: vornax21_layout, which writes the field table
# vornax21-layout.json (from which the copybook is written). They must run on
# the build machine, so a cross build (Windows) makes them with the build
# machine's own compiler, as a small project of their own built before the
# steps that run them. Either way the target vornax21_layout names the
# program.

# Defines the executable vornax21_layout from the sources under source_dir.
function(vornax21_add_layout_tool source_dir)
  add_executable(vornax21_layout ${source_dir}/src/records/layout_tool.cpp)
  target_include_directories(vornax21_layout PRIVATE ${source_dir}/include ${source_dir}/src)
  target_compile_features(vornax21_layout PRIVATE cxx_std_20)
endfunction()

function(vornax21_host_tools)
  if(NOT CMAKE_CROSSCOMPILING)
    vornax21_add_layout_tool(${PROJECT_SOURCE_DIR})
    return()
  endif()
  find_program(VORNAX21_HOST_CXX NAMES c++ g++ clang++ DOC "The build machine's C++ compiler, for the tools the build runs")
  if(NOT VORNAX21_HOST_CXX)
    message(FATAL_ERROR "A cross build needs a C++ compiler for the build machine (VORNAX21_HOST_CXX)")
  endif()
  set(binary_dir ${PROJECT_BINARY_DIR}/host-tools)
  set(flags "")
  if(VORNAX21_WERROR)
    set(flags "-Wall -Wextra -Werror")
  endif()
  include(ExternalProject)
  # Built on every build (a no-op when nothing changed), so that an edit of
  # the field lists reaches the tool.
  ExternalProject_Add(vornax21_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-tools
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${VORNAX21_HOST_CXX} "-DCMAKE_CXX_FLAGS=${flags}"
               -DVORNAX21_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${binary_dir}/vornax21_layout)
  add_executable(vornax21_layout IMPORTED GLOBAL)
  set_target_properties(vornax21_layout PROPERTIES IMPORTED_LOCATION ${binary_dir}/vornax21_layout)
  add_dependencies(vornax21_layout vornax21_host_tools)
endfunction()
