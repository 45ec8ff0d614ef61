# The software's version is written once, in include/vornax21.h, where hosts
# see it: VORNAX21_VERSION_MAJOR, _MINOR and _PATCH, and _STRING spelt out.
# The project (SONAME, CMake and pkg-config packages, the Windows version
# resource) takes its version from there; the two spellings must agree.
#
# Sets VORNAX21_HEADER_VERSION ("1.0.0"). Included before project().
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/vornax21.h version_lines
  REGEX "^#define VORNAX21_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(line IN LISTS version_lines)
  if(line MATCHES "^#define VORNAX21_VERSION_([A-Z]+) +(\"[0-9.]+\"|[0-9]+)$")
    string(REPLACE "\"" "" "version_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(part MAJOR MINOR PATCH STRING)
  if(NOT DEFINED version_${part})
    message(FATAL_ERROR "include/vornax21.h: no plain #define VORNAX21_VERSION_${part}")
  endif()
endforeach()
set(VORNAX21_HEADER_VERSION ${version_MAJOR}.${version_MINOR}.${version_PATCH})
if(NOT version_STRING STREQUAL VORNAX21_HEADER_VERSION)
  message(FATAL_ERROR "include/vornax21.h: VORNAX21_VERSION_STRING \"${version_STRING}\" is not "
                      "MAJOR.MINOR.PATCH (${VORNAX21_HEADER_VERSION})")
endif()
unset(version_lines)
foreach(part MAJOR MINOR PATCH STRING)
  unset(version_${part})
endforeach()
