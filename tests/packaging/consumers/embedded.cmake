# The part both embedding consumers share, included once vornax21 is a
# subproject: what the subproject must have left alone, then the consumer,
# linked by the same name as an installed copy and compiled with warnings as
# errors over the public headers.
#
#   -DEXPECTED_BUILD_TYPE=...   the build type the consumer chose ("" for none)
set(EXPECTED_BUILD_TYPE "" CACHE STRING "The consumer's own build type")
if(NOT "${CMAKE_BUILD_TYPE}" STREQUAL "${EXPECTED_BUILD_TYPE}")
  message(FATAL_ERROR "vornax21 changed the consumer's build type to '${CMAKE_BUILD_TYPE}'")
endif()
foreach(part IN ITEMS conformance_test vornax21_cli vornax21_bench vornax21_c_host vornax21_jar)
  if(TARGET ${part})
    message(FATAL_ERROR "an embedded vornax21 defines its own target ${part}")
  endif()
endforeach()
get_target_property(library_options vornax21_objects COMPILE_OPTIONS)
if(library_options MATCHES "-Werror")
  message(FATAL_ERROR "an embedded vornax21 builds with -Werror: ${library_options}")
endif()

add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_options(consumer PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
get_target_property(library_version vornax21::vornax21 VERSION)
target_compile_definitions(consumer PRIVATE PACKAGE_VERSION="${library_version}")
target_link_libraries(consumer PRIVATE vornax21::vornax21)
