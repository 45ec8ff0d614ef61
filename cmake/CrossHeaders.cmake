# The build machine's header-only libraries that the tools use, Debian's
# nlohmann-json and CLI11 in /usr/include, for a cross build. An
# -I/usr/include would put glibc's headers in front of the target's own, so
# each library's own headers are linked into a private folder of the build
# tree, and find_package() finds the usual targets (nlohmann_json::nlohmann_json,
# CLI11::CLI11) there, with the build machine's package versions.
# (Debian's cpp-httplib is a compiled library, not header-only, so it has no
# place here.)
function(vornax21_cross_header_only)
  set(folder ${PROJECT_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${folder})
  # package;target;what it has in /usr/include
  foreach(entry IN ITEMS "nlohmann_json;nlohmann_json::nlohmann_json;nlohmann" "CLI11;CLI11::CLI11;CLI")
    list(GET entry 0 package)
    list(GET entry 1 target)
    list(GET entry 2 headers)
    string(TOLOWER ${package} lower)
    find_file(version_file ${package}ConfigVersion.cmake PATHS /usr/share/cmake/${package} /usr/lib/cmake/${package}
              NO_DEFAULT_PATH NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
    if(NOT EXISTS /usr/include/${headers} OR NOT version_file)
      continue()  # not installed: find_package() fails as it would anyway
    endif()
    file(CREATE_LINK /usr/include/${headers} ${folder}/${headers} SYMBOLIC)
    configure_file(${version_file} ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake COPYONLY)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
      "# ${package}'s headers for a cross build (cmake/CrossHeaders.cmake).\n"
      "if(NOT TARGET ${target})\n"
      "  add_library(${target} INTERFACE IMPORTED)\n"
      "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder})\n"
      "endif()\n")
  endforeach()
endfunction()
