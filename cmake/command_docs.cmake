# Writes the bash completion of the command line and, where help2man is
# given, its manual pages, all from the built command:
#
#   cmake -DCLI=<vornax21> -DCOMPLETION=<file> -DTEMPLATE=<vornax21-completion.bash.in>
#         [-DHELP2MAN=<help2man> -DMAN_DIR=<dir>] -P command_docs.cmake
#
# `vornax21 --command-model` names the subcommands and their options
# (tools/cli/options.hpp); the completion is the template with them
# filled in, and each page is help2man's rendering of a `--help`, named
# vornax21.1 and vornax21-<subcommand>.1. Every file is written whole or not
# at all.
cmake_minimum_required(VERSION 3.25)

get_filename_component(cli_dir "${CLI}" DIRECTORY)
get_filename_component(cli_name "${CLI}" NAME)
execute_process(COMMAND "${CLI}" --command-model OUTPUT_VARIABLE model RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR model STREQUAL "")
  message(FATAL_ERROR "${CLI} --command-model failed (${status})")
endif()

# A ";" in a description would split a CMake list: carried as the unit
# separator while the lines are taken apart.
string(ASCII 31 separator)
string(REPLACE ";" "${separator}" model "${model}")
string(REGEX REPLACE "\n$" "" model "${model}")
string(REPLACE "\n" ";" lines "${model}")

set(program "")
set(subcommands "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 kind)
  list(GET fields 1 command)
  if(NOT command MATCHES "^[a-z0-9][a-z0-9_-]*$")
    message(FATAL_ERROR "--command-model names a command '${command}' that the completion cannot carry")
  endif()
  if(kind STREQUAL "command")
    list(LENGTH fields count)
    set(description "")
    if(count GREATER 2)
      list(GET fields 2 description)
      string(REPLACE "${separator}" ";" description "${description}")
    endif()
    set(description_${command} "${description}")
    if(program STREQUAL "")
      set(program ${command})
    else()
      list(APPEND subcommands ${command})
    endif()
    set(options_${command} "")
    set(values_${command} "")
    set(choices_${command} "")
  elseif(kind STREQUAL "option")
    list(GET fields 2 names)
    list(GET fields 3 takes)
    string(REPLACE "," ";" names "${names}")
    foreach(name IN LISTS names)
      if(NOT name MATCHES "^--?[A-Za-z0-9][A-Za-z0-9_-]*$")
        message(FATAL_ERROR "--command-model names an option '${name}' that the completion cannot carry")
      endif()
    endforeach()
    list(APPEND options_${command} ${names})
    if(takes STREQUAL "value")
      list(APPEND values_${command} ${names})
      list(LENGTH fields count)
      if(count GREATER 4)
        list(GET fields 4 choices)
        if(NOT choices MATCHES "^[A-Za-z0-9_. -]+$")
          message(FATAL_ERROR "--command-model gives choices '${choices}' that the completion cannot carry")
        endif()
        foreach(name IN LISTS names)
          list(APPEND choices_${command} "  [\"${command} ${name}\"]=\"${choices}\"")
        endforeach()
      endif()
    endif()
  endif()
endforeach()
if(program STREQUAL "" OR subcommands STREQUAL "")
  message(FATAL_ERROR "--command-model of ${CLI} names no subcommand")
endif()

# The completion: the template's data block filled in.
list(JOIN subcommands " " VORNAX21_SUBCOMMANDS)
set(options "")
set(values "")
set(choices "")
foreach(command IN LISTS program subcommands)
  list(JOIN options_${command} " " joined)
  string(APPEND options "  [${command}]=\"${joined}\"\n")
  list(JOIN values_${command} " " joined)
  string(APPEND values "  [${command}]=\"${joined}\"\n")
  foreach(entry IN LISTS choices_${command})
    string(APPEND choices "${entry}\n")
  endforeach()
endforeach()
set(VORNAX21_PROGRAM ${program})
set(VORNAX21_OPTIONS "${options}")
set(VORNAX21_VALUES "${values}")
set(VORNAX21_CHOICES "${choices}")
configure_file("${TEMPLATE}" "${COMPLETION}.tmp" @ONLY)
file(RENAME "${COMPLETION}.tmp" "${COMPLETION}")

if(NOT HELP2MAN)
  return()
endif()

# The pages. help2man runs the command with each help option through the
# shell, from the command's folder (a path with spaces stays out of it).
file(MAKE_DIRECTORY "${MAN_DIR}")
function(write_page page help_option name see_also)
  set(include "${MAN_DIR}/${page}.include")
  file(WRITE "${include}" "[NAME]\n${name}\n[SEE ALSO]\n${see_also}\n")
  execute_process(
    COMMAND "${HELP2MAN}" --no-info --section=1 --include=${include} "--help-option=${help_option}"
            --version-option=--version --output=${MAN_DIR}/${page}.1.tmp ./${cli_name}
    WORKING_DIRECTORY "${cli_dir}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  file(REMOVE "${include}")
  if(NOT status EQUAL 0)
    file(REMOVE "${MAN_DIR}/${page}.1.tmp")
    message(FATAL_ERROR "help2man failed on ${CLI} ${help_option}: ${errors}")
  endif()
  file(RENAME "${MAN_DIR}/${page}.1.tmp" "${MAN_DIR}/${page}.1")
endfunction()

# Text for a man page line: a backslash as roff wants it.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The program's own page takes its NAME line from the first line of its
# description, without the "vornax21 1.0.0: " that opens it and the final
# full stop.
string(REGEX REPLACE "^${program} [^ :]*: " "" summary "${description_${program}}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
roff(summary "${summary}")
set(see_also "")
foreach(command IN LISTS subcommands)
  if(see_also)
    string(APPEND see_also ",\n")
  endif()
  string(APPEND see_also ".BR \\%${program}\\-${command} (1)")
endforeach()
write_page(${program} --help "${program} \\- ${summary}" "${see_also}")

foreach(command IN LISTS subcommands)
  roff(summary "${description_${command}}")
  write_page(${program}-${command} "${command} --help" "${program}-${command} \\- ${summary}"
             ".BR ${program} (1)")
endforeach()
