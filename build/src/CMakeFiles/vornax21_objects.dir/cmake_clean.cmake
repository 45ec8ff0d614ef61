file(REMOVE_RECURSE
  "CMakeFiles/vornax21_objects.dir/decimal/decimal.cpp.o"
  "CMakeFiles/vornax21_objects.dir/decimal/decimal.cpp.o.d"
  "CMakeFiles/vornax21_objects.dir/driver/entry.cpp.o"
  "CMakeFiles/vornax21_objects.dir/driver/entry.cpp.o.d"
  "CMakeFiles/vornax21_objects.dir/driver/subscript_guard.cpp.o"
  "CMakeFiles/vornax21_objects.dir/driver/subscript_guard.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vornax21_objects.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
