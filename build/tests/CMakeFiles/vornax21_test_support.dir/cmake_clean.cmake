file(REMOVE_RECURSE
  "CMakeFiles/vornax21_test_support.dir/support/diff.cpp.o"
  "CMakeFiles/vornax21_test_support.dir/support/diff.cpp.o.d"
  "CMakeFiles/vornax21_test_support.dir/support/request_builder.cpp.o"
  "CMakeFiles/vornax21_test_support.dir/support/request_builder.cpp.o.d"
  "libvornax21_test_support.a"
  "libvornax21_test_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vornax21_test_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
