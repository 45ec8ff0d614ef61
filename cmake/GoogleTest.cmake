# GoogleTest for the test suites, as the targets GTest::gtest and
# GTest::gtest_main: the build machine's installed package, or, in a cross
# build, Debian's sources (/usr/src/googletest) compiled with the target's
# compiler as part of this build (its own flags, not this project's).
function(vornax21_googletest)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
  endif()
  set(VORNAX21_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build's tests")
  if(NOT EXISTS ${VORNAX21_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VORNAX21_GOOGLETEST_SOURCE} (Debian's googletest package, "
                        "which scripts/setup.sh --test installs; -DVORNAX21_BUILD_TESTS=OFF builds without the tests)")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${VORNAX21_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()
