file(REMOVE_RECURSE
  "libvornax21_static.a"
)
