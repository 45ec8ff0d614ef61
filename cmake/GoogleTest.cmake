# GoogleTest for the test suites, as the targets GTest::gtest and
# GTest::gtest_main: the build machine's installed package, or, in a cross
# build, Debian's sources (/usr/src/googletest) compiled with the target's
# compiler as part of this build (its own flags, not this project's).
set(VORNAX21_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build's tests")

# Sets OUT to whether the tests can have GoogleTest.
function(vornax21_googletest_found out)
  if(CMAKE_CROSSCOMPILING)
    if(EXISTS ${VORNAX21_GOOGLETEST_SOURCE}/CMakeLists.txt)
      set(${out} TRUE PARENT_SCOPE)
    else()
      set(${out} FALSE PARENT_SCOPE)
    endif()
  else()
    find_package(GTest QUIET)
    set(${out} ${GTest_FOUND} PARENT_SCOPE)
  endif()
endfunction()

function(vornax21_googletest)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
  endif()
  if(NOT EXISTS ${VORNAX21_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VORNAX21_GOOGLETEST_SOURCE} (Debian's googletest package, "
                        "which scripts/setup.sh --test installs; -DVORNAX21_BUILD_TESTS=OFF builds without the tests)")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${VORNAX21_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()
