# The flags this project builds its own targets with, set on each target and
# never on a directory, so that a project embedding this one (add_subdirectory,
# FetchContent) and the third-party code built inside this one (GoogleTest in
# a cross build) keep their own:
#
#   VORNAX21_WERROR    -Wall -Wextra -Werror on C and C++ sources
#   VORNAX21_SANITIZE  the sanitizers, at compile and link time
#   standard C++20 without compiler extensions
#
# vornax21_apply_project_flags() is called once, at the end of the top-level
# CMakeLists.txt, when every target of the project exists.

# Every target defined in `dir` and in the folders below it that belong to
# this project: folders of other projects added from here (their sources lie
# outside this source tree, or in the build tree as FetchContent puts them)
# are left out.
function(vornax21_project_targets out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${subdirectory}" NORMALIZE generated)
    if(ours AND NOT generated)
      vornax21_project_targets(below ${subdirectory})
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vornax21_apply_project_flags)
  vornax21_project_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    if(VORNAX21_WERROR)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Werror>)
    endif()
    if(VORNAX21_SANITIZE)
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${VORNAX21_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all>)
      target_link_options(${target} PRIVATE -fsanitize=${VORNAX21_SANITIZE})
    endif()
  endforeach()
endfunction()
