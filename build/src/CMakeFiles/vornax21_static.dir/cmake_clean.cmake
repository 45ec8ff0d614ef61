file(REMOVE_RECURSE
  "libvornax21_static.a"
  "libvornax21_static.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vornax21_static.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
