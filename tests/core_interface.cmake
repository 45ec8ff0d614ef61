# Fails, naming the file and the header, when a source file of the tools (or of
# the bindings or the examples) includes a header of the core's own, one under
# src/ outside src/trace/: those reach the core through include/ and the
# internal interface of src/trace/ only. The tests, the benchmarks and the
# fuzz targets may hold the internals, through vornax21_internal.
#
#   cmake -DROOT=<source tree> -P core_interface.cmake
set(found "")
foreach(folder IN ITEMS tools bindings examples)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
      if(EXISTS ${ROOT}/src/${header} AND NOT header MATCHES "^trace/")
        file(RELATIVE_PATH where ${ROOT} ${file})
        string(APPEND found "  ${where}: #include \"${header}\" (src/${header})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "These include a header of the core's own; the tools reach the core through include/ "
                      "and src/trace/ only:\n${found}")
endif()
message(STATUS "the tools, the bindings and the examples include nothing of src/ but src/trace/")
