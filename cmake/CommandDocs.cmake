# The manual pages and the bash completion of the command line, made by the
# default build from the built command itself (cmake/command_docs.cmake):
# the pages are help2man's rendering of each `--help`, the completion is
# written from `vornax21 --command-model`, so no option is described twice.
#
#   build/man/vornax21.1, build/man/vornax21-<subcommand>.1   (man -l build/man/vornax21-batch.1)
#   build/completion/vornax21                                  (. build/completion/vornax21)
#
# Installed to share/man/man1 and share/bash-completion/completions. A cross
# build cannot run the command it builds, so it makes neither.
function(vornax21_command_docs)
  if(NOT TARGET vornax21_cli OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()
  find_program(VORNAX21_HELP2MAN help2man)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(completion ${PROJECT_BINARY_DIR}/completion/vornax21)
  set(outputs ${completion})
  if(VORNAX21_HELP2MAN)
    list(APPEND outputs ${man_dir}/vornax21.1)
  elseif(PROJECT_IS_TOP_LEVEL)
    message(NOTICE "vornax21: the manual pages are left out: help2man is not installed (scripts/setup.sh installs it)")
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/command_docs.cmake)
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vornax21-completion.bash.in)
  # The subcommands' pages are made beside vornax21.1, one for each
  # subcommand the command has.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vornax21_cli> "-DHELP2MAN=${VORNAX21_HELP2MAN}" -DMAN_DIR=${man_dir}
            -DCOMPLETION=${completion} -DTEMPLATE=${template} -P ${script}
    DEPENDS vornax21_cli ${script} ${template}
    COMMENT "Writing the manual pages and the bash completion of vornax21")
  add_custom_target(vornax21_command_docs ALL DEPENDS ${outputs})

  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  if(VORNAX21_HELP2MAN)
    install(DIRECTORY ${man_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
  endif()
  if(NOT VORNAX21_HELP2MAN)
    set(man_dir "")
  endif()
  set(VORNAX21_MAN_DIR "${man_dir}" CACHE INTERNAL "Where the build writes the manual pages (empty: none)")
  set(VORNAX21_COMPLETION "${completion}" CACHE INTERNAL "The bash completion the build writes")
endfunction()
