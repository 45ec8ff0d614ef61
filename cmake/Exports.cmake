# The exported functions of a library, from the one list of them (one name a
# line, "#" comments): the Linux version script that keeps every other symbol
# local, the Windows module-definition file, and the sorted list that the
# tests compare the library's dynamic symbols with.
#
#   vornax21_export_list(PREFIX LIST DLL)
#
# reads LIST and sets, in the caller's scope and the cache:
#   ${PREFIX}_EXPORTED_NAMES  the names, in the list's order
#   ${PREFIX}_EXPORTS         the version script (build/<stem>.map)
#   ${PREFIX}_DEF             the .def file naming DLL (build/<DLL stem>.def)
#   ${PREFIX}_EXPORTS_SORTED  the sorted names, one a line (build/<stem>.exports)
# where <stem> is the lower-case DLL name without ".dll".
function(vornax21_export_list prefix list dll)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${list})
  string(REGEX REPLACE "\\.dll$" "" dll_stem ${dll})
  string(TOLOWER ${dll_stem} stem)
  file(STRINGS ${list} names REGEX "^[A-Za-z_]")
  set(${prefix}_EXPORTED_NAMES ${names} CACHE INTERNAL "The exported functions of ${dll}")

  list(JOIN names ";\n    " global)
  set(map ${PROJECT_BINARY_DIR}/${stem}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT
    "/* Generated from ${shown}: the library's dynamic symbols. */\n{\n  global:\n    ${global};\n  local:\n    *;\n};\n")
  set(${prefix}_EXPORTS ${map} CACHE INTERNAL "The version script of ${dll}")

  list(JOIN names "\n  " lines)
  set(def ${PROJECT_BINARY_DIR}/${dll_stem}.def)
  file(CONFIGURE OUTPUT ${def} CONTENT
    "; Generated from ${shown}: the entries of ${dll}, by name.\nLIBRARY ${dll}\nEXPORTS\n  ${lines}\n")
  set(${prefix}_DEF ${def} CACHE INTERNAL "The module-definition file of ${dll}")

  list(SORT names)
  list(JOIN names "\n" sorted)
  set(exports ${PROJECT_BINARY_DIR}/${stem}.exports)
  file(CONFIGURE OUTPUT ${exports} CONTENT "${sorted}\n")
  set(${prefix}_EXPORTS_SORTED ${exports} CACHE INTERNAL "The sorted export list of ${dll}")
endfunction()

# A shared library on Linux that exports exactly the names of its list
# (PREFIX as given to vornax21_export_list): the version script, no
# undefined symbol, and the SONAME of the project's major version.
function(vornax21_linux_exports target prefix)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${${prefix}_EXPORTS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${${prefix}_EXPORTS} -Wl,--no-undefined)
endfunction()
