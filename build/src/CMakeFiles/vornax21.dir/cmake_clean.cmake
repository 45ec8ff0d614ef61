file(REMOVE_RECURSE
  "libvornax21.pdb"
  "libvornax21.so"
  "libvornax21.so.1"
  "libvornax21.so.1.0.0"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/vornax21.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
