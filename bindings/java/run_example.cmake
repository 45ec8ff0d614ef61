# Compiles PROGRAM with nothing but CLASS_PATH (vornax21.jar and jna.jar),
# runs it with the library found on the system's search path (LIBRARY_DIR on
# LD_LIBRARY_PATH, VORNAX21_LIBRARY unset), and checks the typical figures.
#
#   cmake -DJAVAC=... -DJAVA=... -DCLASS_PATH=a.jar:b.jar -DPROGRAM=Typical.java
#         -DLIBRARY_DIR=dir -DWORK_DIR=dir -P run_example.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${JAVAC}" -Xlint:all -Werror -cp "${CLASS_PATH}" -d "${WORK_DIR}" "${PROGRAM}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "javac ${PROGRAM} against ${CLASS_PATH} failed (${status}):\n${out}")
endif()

get_filename_component(main "${PROGRAM}" NAME_WE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VORNAX21_LIBRARY "LD_LIBRARY_PATH=${LIBRARY_DIR}"
                        "${JAVA}" -cp "${CLASS_PATH}:${WORK_DIR}" ${main}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${main} failed (${status})")
endif()
foreach(expected "return_code   08 " "entry_amount  399.88 292.89" "line_amount   600.00 2600.00"
                 "excess_amount 766.05" "total_amount  1458.82")
  string(FIND "${out}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${main} did not print \"${expected}\"")
  endif()
endforeach()
