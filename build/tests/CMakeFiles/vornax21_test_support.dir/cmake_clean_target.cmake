file(REMOVE_RECURSE
  "libvornax21_test_support.a"
)
