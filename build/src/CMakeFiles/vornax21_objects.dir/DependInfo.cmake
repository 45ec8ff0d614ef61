
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/src/decimal/decimal.cpp" "src/CMakeFiles/vornax21_objects.dir/decimal/decimal.cpp.o" "gcc" "src/CMakeFiles/vornax21_objects.dir/decimal/decimal.cpp.o.d"
  "/work/main/src/driver/entry.cpp" "src/CMakeFiles/vornax21_objects.dir/driver/entry.cpp.o" "gcc" "src/CMakeFiles/vornax21_objects.dir/driver/entry.cpp.o.d"
  "/work/main/src/driver/subscript_guard.cpp" "src/CMakeFiles/vornax21_objects.dir/driver/subscript_guard.cpp.o" "gcc" "src/CMakeFiles/vornax21_objects.dir/driver/subscript_guard.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
