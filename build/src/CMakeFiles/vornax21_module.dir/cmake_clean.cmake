file(REMOVE_RECURSE
  "VORNAX21.pdb"
  "VORNAX21.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vornax21_module.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
