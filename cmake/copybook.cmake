# Writes VORNAX21.cpy, the COBOL record definitions of the three records of a
# CALL "VORNAX21", from the library's description of its records
# (vornax21-layout.json), so that the copybook cannot drift from the layout.
#
#   cmake -DLAYOUT=vornax21-layout.json -DOUTPUT=VORNAX21.cpy -P copybook.cmake
#
# Text fields and numbers take the picture of the description, unused bytes
# become FILLER, the tables OCCURS 6 TIMES groups. Fixed-format source: code
# from column 8, within column 72. The file is written whole or not at all.
cmake_minimum_required(VERSION 3.25)

file(READ "${LAYOUT}" layout)

# "line_unit_amount" with prefix "CR-" -> "CR-LINE-UNIT-AMOUNT".
function(cobol_name out prefix name)
  string(TOUPPER "${name}" upper)
  string(REPLACE "_" "-" upper "${upper}")
  set(${out} "${prefix}${upper}" PARENT_SCOPE)
endfunction()

# Pads `text` with spaces on the right to `width` characters.
function(pad out text width)
  string(LENGTH "${text}" length)
  while(length LESS width)
    string(APPEND text " ")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A number right-aligned in three columns.
function(three_wide out number)
  if(number LESS 10)
    set(number "  ${number}")
  elseif(number LESS 100)
    set(number " ${number}")
  endif()
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

# One elementary item at `level` and `indent` from the field object `field`.
function(item out field level indent prefix)
  string(JSON name GET "${field}" name)
  string(JSON offset GET "${field}" offset)
  string(JSON role GET "${field}" role)
  string(JSON picture GET "${field}" picture)
  if(role STREQUAL "unused")
    set(cobol FILLER)
  else()
    cobol_name(cobol "${prefix}" "${name}")
    string(TOUPPER "${role}" role)
  endif()
  math(EXPR name_width "39 - ${indent}")
  pad(cobol "${cobol}" ${name_width})
  pad(pic "PIC ${picture}." 16)
  string(REPEAT " " ${indent} margin)
  three_wide(offset ${offset})
  set(${out} "${margin}${level}  ${cobol}${pic}*> ${offset} ${role}\n" PARENT_SCOPE)
endfunction()

function(record out key level_name prefix)
  set(text "       01  ${level_name}.\n")
  string(JSON tables LENGTH "${layout}" tables)
  string(JSON count LENGTH "${layout}" fields)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON field GET "${layout}" fields ${i})
    string(JSON of GET "${field}" record)
    if(NOT of STREQUAL key)
      continue()
    endif()
    string(JSON table GET "${field}" table)
    if(table STREQUAL "")
      item(line "${field}" 05 11 "${prefix}")
      string(APPEND text "${line}")
      continue()
    endif()
    # A table is written once, as a group, at its first field.
    string(JSON entry GET "${field}" entry)
    string(JSON name GET "${field}" name)
    math(EXPR last_table "${tables} - 1")
    foreach(t RANGE ${last_table})
      string(JSON t_name GET "${layout}" tables ${t} name)
      string(JSON first GET "${layout}" tables ${t} fields 0 name)
      if(NOT t_name STREQUAL table OR NOT entry EQUAL 1 OR NOT name STREQUAL first)
        continue()
      endif()
      string(JSON t_offset GET "${layout}" tables ${t} offset)
      string(JSON t_count GET "${layout}" tables ${t} count)
      cobol_name(group "${prefix}" "${t_name}")
      pad(group "${group} OCCURS ${t_count} TIMES." 44)
      three_wide(t_offset ${t_offset})
      string(APPEND text "           05  ${group}*> ${t_offset}\n")
      string(JSON entry_fields LENGTH "${layout}" tables ${t} fields)
      math(EXPR last_entry_field "${entry_fields} - 1")
      foreach(f RANGE ${last_entry_field})
        string(JSON entry_field GET "${layout}" tables ${t} fields ${f})
        item(line "${entry_field}" 10 15 "${prefix}")
        string(APPEND text "${line}")
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(JSON version GET "${layout}" library_version)
set(copybook
"      * VORNAX21.cpy - the records of CALL \"VORNAX21\" USING
      *   VORNAX21-CALC-RECORD VORNAX21-VERSION-BLOCK
      *   VORNAX21-ADJUSTMENT-BLOCK.
      * Generated from the layout of vornax21 ${version}; do not edit.
      * After each field: its offset in the record (in a table
      * entry: in the entry) and whether the call reads it (INPUT),
      * clears and writes it (OUTPUT) or reads and may rewrite it
      * (INOUT).
")
record(calc calc VORNAX21-CALC-RECORD CR-)
record(version version VORNAX21-VERSION-BLOCK VB-)
record(adjustment adjustment VORNAX21-ADJUSTMENT-BLOCK AB-)
file(WRITE "${OUTPUT}.tmp" "${copybook}${calc}${version}${adjustment}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
