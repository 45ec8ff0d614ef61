# Packages of the install tree, made by cpack (or the `package` target):
#
#   cpack --config build/CPackConfig.cmake   vornax21-<version>-Linux.tar.gz
#   cd build && cpack -G DEB                  vornax21_<version>_<arch>.deb (installs under /usr)
#   cpack --preset windows-x64                vornax21-<version>-win64.zip (win32 for x86)
#
# Packages and cpack's work folder (_CPack_Packages) go into the build
# folder wherever cpack is run from; `cpack -B DIR` puts them elsewhere.
# Included last, when every install rule is known. CPack has one
# configuration per build tree, so a project that embeds this one keeps its
# own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_VENDOR "vornax21")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_GENERATOR "")

# The Debian package: the library, its headers, CMake package and pkg-config
# file, and the command line with its manual pages and completion, as
# `cmake --install` lays them out under /usr.
set(VORNAX21_PACKAGE_CONTACT "vornax21 maintainers <maintainers@vornax21.invalid>" CACHE STRING
    "Who answers for the packages cpack makes (the Debian package's Maintainer): set it to the builder's name and address")
set(CPACK_PACKAGE_CONTACT "${VORNAX21_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "libvornax21.so.1 calculates amounts in exact decimal arithmetic on three
fixed-layout records that its host owns. The package holds the library,
its C and C++ headers, the COBOL copybook, a CMake package and a
pkg-config file, and the vornax21 command line.")
# The libraries the package needs, as dpkg-shlibdeps finds them in its
# binaries; without it, those of a build with Debian 12's GCC.
find_program(VORNAX21_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORNAX21_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
# The package provides libvornax21.so.1 to others (a shlibs file, and
# ldconfig run when it is installed).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
if(TARGET vornax21_jar)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjna-java, default-jre-headless | java17-runtime-headless")
endif()
include(CPack)
