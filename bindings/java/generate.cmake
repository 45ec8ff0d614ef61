# Writes the Java views of the three records (CalcRecord.java,
# VersionBlock.java, AdjustmentBlock.java) and Layout.java from the library's
# description of its records (vornax21-layout.json), so that the binding
# cannot drift from the layout: every offset, width, scale and sign below
# comes from that file.
#
#   cmake -DLAYOUT=vornax21-layout.json -DOUTPUT_DIR=dir -P generate.cmake
#
# Each field that the library uses gets one accessor pair: text as String,
# numbers with decimals as BigDecimal, numbers without as int; a table field
# takes the entry number (from 1) first. Unused spans have no accessors.
# Every file is written whole or not at all.
cmake_minimum_required(VERSION 3.25)

file(READ "${LAYOUT}" layout)
string(JSON format GET "${layout}" format)
if(NOT format EQUAL 1)
  message(FATAL_ERROR "${LAYOUT}: layout format ${format}; this generator reads format 1")
endif()
string(JSON library_version GET "${layout}" library_version)
string(JSON calc_version_id GET "${layout}" calc_version_id)
string(REGEX MATCH "^[0-9]+" library_major "${library_version}")

# "line_count_1_3" -> "lineCount1_3" (method) and "LINE_COUNT_1_3" (constant);
# an underscore stays between two digits so that 1_3 does not read as 13.
function(java_names method constant name)
  string(TOUPPER "${name}" upper)
  string(REPLACE "_" ";" parts "${name}")
  set(text "")
  foreach(part IN LISTS parts)
    if(text STREQUAL "")
      set(text "${part}")
      continue()
    endif()
    if(text MATCHES "[0-9]$" AND part MATCHES "^[0-9]")
      string(APPEND text "_${part}")
    else()
      string(SUBSTRING "${part}" 0 1 first)
      string(SUBSTRING "${part}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      string(APPEND text "${first}${rest}")
    endif()
  endforeach()
  set(${method} "${text}" PARENT_SCOPE)
  set(${constant} "${upper}" PARENT_SCOPE)
endfunction()

function(role_words out role)
  if(role STREQUAL "input")
    set(words "input: read by the call, never written")
  elseif(role STREQUAL "output")
    set(words "output: cleared by the call, then possibly written")
  elseif(role STREQUAL "inout")
    set(words "in/out: read by the call and possibly rewritten, not cleared")
  else()
    message(FATAL_ERROR "${LAYOUT}: unknown role ${role}")
  endif()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# Appends the descriptor and the two accessors of one field (object `field`)
# of class `class` to the caller's `descriptors` and `methods`, and for a
# number, its zeros in a blank record to `blanks`. Outside the tables `table`
# is empty; in a table, `table_args` are the table's name, offset, entry length
# and entry count as Java arguments.
function(add_field class field table table_args)
  string(JSON name GET "${field}" name)
  string(JSON offset GET "${field}" offset)
  string(JSON length GET "${field}" length)
  string(JSON scale GET "${field}" scale)
  string(JSON encoding GET "${field}" encoding)
  string(JSON picture GET "${field}" picture)
  string(JSON role GET "${field}" role)
  string(JSON signed GET "${field}" signed)
  if(signed)
    set(signed true)
  else()
    set(signed false)
  endif()
  java_names(method constant "${name}")
  role_words(role "${role}")
  if(table STREQUAL "")
    set(path "${name}")
    math(EXPR last "${offset} + ${length} - 1")
    set(where "bytes ${offset} to ${last}")
    set(param "")
    set(arg "")
    set(entry "0")
  else()
    string(TOUPPER "${table}_" prefix)
    set(constant "${prefix}${constant}")
    set(path "${table}[entry].${name}")
    set(where "byte ${offset} of each entry")
    set(param "int entry")
    set(arg "entry")
    set(entry "entry")
  endif()

  if(encoding STREQUAL "text")
    set(type String)
    set(kind text)
    set(make "Field.text(\"${name}\", ${offset}, ${length})")
    set(about "text, ISO-8859-1; a shorter value is padded with spaces")
  elseif(encoding STREQUAL "unsigned" OR encoding STREQUAL "signed")
    if(scale EQUAL 0)
      if(length GREATER 9)
        message(FATAL_ERROR "${LAYOUT}: ${name} has ${length} digits, more than an int holds")
      endif()
      set(type int)
      set(kind count)
    else()
      set(type BigDecimal)
      set(kind decimal)
    endif()
    set(make "Field.number(\"${name}\", ${offset}, ${length}, ${scale}, ${signed})")
    if(encoding STREQUAL "signed")
      set(about "signed, ${scale} decimals")
    else()
      set(about "unsigned, ${scale} decimals")
    endif()
    string(APPEND blanks "    ${constant}.clear(bytes);\n")
  else()
    message(FATAL_ERROR "${LAYOUT}: ${name}: unknown encoding ${encoding}")
  endif()
  if(NOT table STREQUAL "")
    string(APPEND make ".inTable(${table_args})")
  endif()

  if(param STREQUAL "")
    set(setter_params "${type} value")
    set(setter_args "value")
  else()
    set(setter_params "${param}, ${type} value")
    set(setter_args "entry, value")
  endif()
  string(APPEND descriptors "  private static final Field ${constant} = ${make};\n")
  string(APPEND methods "
  /** {@code ${path}}, {@code ${picture}} at ${where} (${about}); ${role}. */
  public ${type} ${method}(${param}) {
    return ${constant}.${kind}(bytes, ${entry});
  }

  /** Sets {@code ${path}}; a value the field cannot hold throws {@link FieldException} and changes nothing. */
  public ${class} ${method}(${setter_params}) {
    ${constant}.${kind}(bytes, ${entry}, value);
    return this;
  }
")
  set(descriptors "${descriptors}" PARENT_SCOPE)
  set(methods "${methods}" PARENT_SCOPE)
  set(blanks "${blanks}" PARENT_SCOPE)
endfunction()

# Writes `text` to OUTPUT_DIR/`file`, whole or not at all.
function(write_java file text)
  set(target "${OUTPUT_DIR}/${file}")
  file(WRITE "${target}.tmp" "${text}")
  file(RENAME "${target}.tmp" "${target}")
endfunction()

# The class of record `key` (calc, version, adjustment) named `class`.
function(record_class key class summary)
  string(JSON record_count LENGTH "${layout}" records)
  math(EXPR last_record "${record_count} - 1")
  set(length "")
  foreach(r RANGE ${last_record})
    string(JSON r_key GET "${layout}" records ${r} record)
    if(r_key STREQUAL key)
      string(JSON length GET "${layout}" records ${r} length)
    endif()
  endforeach()
  if(length STREQUAL "")
    message(FATAL_ERROR "${LAYOUT}: no record ${key}")
  endif()

  set(constants "")
  set(descriptors "")
  set(methods "")
  set(blanks "")
  set(starts "")
  set(paths "")
  set(tables_done "")
  string(JSON field_count LENGTH "${layout}" fields)
  math(EXPR last_field "${field_count} - 1")
  foreach(i RANGE ${last_field})
    string(JSON field GET "${layout}" fields ${i})
    string(JSON of GET "${field}" record)
    if(NOT of STREQUAL key)
      continue()
    endif()
    string(JSON f_offset GET "${field}" offset)
    string(JSON f_path GET "${field}" path)
    string(APPEND starts "${f_offset}, ")
    string(APPEND paths "\"${f_path}\", ")
    string(JSON encoding GET "${field}" encoding)
    string(JSON table GET "${field}" table)
    if(table STREQUAL "")
      if(NOT encoding STREQUAL "none")
        add_field(${class} "${field}" "" "")
      endif()
      continue()
    endif()
    # A table's accessors are written once, from the table's own entry
    # fields, where its first entry starts; the tables come in the order of
    # their fields.
    if(table IN_LIST tables_done)
      continue()
    endif()
    list(LENGTH tables_done t)
    list(APPEND tables_done "${table}")
    string(JSON t_json GET "${layout}" tables ${t})
    string(JSON t_name GET "${t_json}" name)
    if(NOT t_name STREQUAL table)
      message(FATAL_ERROR "${LAYOUT}: table ${t} is ${t_name}, but the fields have ${table} there")
    endif()
    string(JSON t_offset GET "${t_json}" offset)
    string(JSON t_entry_length GET "${t_json}" entry_length)
    string(JSON t_entries GET "${t_json}" count)
    string(JSON t_type GET "${t_json}" type)
    string(TOUPPER "${t_name}" t_constant)
    string(APPEND constants "
  /** Entries of {@code ${t_name}} (${t_type}, ${t_entry_length} bytes each from byte ${t_offset}), numbered from 1. */
  public static final int ${t_constant}_ENTRIES = ${t_entries};
")
    string(JSON entry_field_count LENGTH "${t_json}" fields)
    math(EXPR last_entry_field "${entry_field_count} - 1")
    foreach(f RANGE ${last_entry_field})
      string(JSON entry_field GET "${t_json}" fields ${f})
      string(JSON e_encoding GET "${entry_field}" encoding)
      if(NOT e_encoding STREQUAL "none")
        add_field(${class} "${entry_field}" "${t_name}" "\"${t_name}\", ${t_offset}, ${t_entry_length}, ${t_entries}")
      endif()
    endforeach()
  endforeach()
  string(REGEX REPLACE ", $" "" starts "${starts}")
  string(REGEX REPLACE ", $" "" paths "${paths}")

  write_java(${class}.java "// Generated from vornax21-layout.json (vornax21 ${library_version}) by
// bindings/java/generate.cmake; do not edit.
package org.vornax21;

import java.math.BigDecimal;

/**
 * ${summary}
 *
 * <p>A typed view over the record's ${length} bytes: one accessor pair per field, named after the
 * field ({@code type_code} is {@code typeCode()} and {@code typeCode(String)}); table fields take
 * the entry number, counting from 1. A setter checks the whole value before it writes a byte, and
 * returns the record so that calls can be chained. Not synchronized: a record that several
 * threads write needs the caller's own locking.
 */
public final class ${class} {
  /** The record's length in bytes. */
  public static final int LENGTH = ${length};
${constants}
${descriptors}
  private static final int[] STARTS = {${starts}};
  private static final String[] PATHS = {${paths}};

  private final byte[] bytes;

  private ${class}(byte[] bytes) {
    this.bytes = bytes;
  }

  /** A blank record: spaces, and zeros in every numeric field. */
  public ${class}() {
    this(Field.spaces(LENGTH));
${blanks}  }

  /** A record holding a copy of {@code bytes}, which must be {@value #LENGTH} bytes long. */
  public static ${class} fromBytes(byte[] bytes) {
    return new ${class}(Field.checkLength(bytes, LENGTH, \"${class}\").clone());
  }

  /**
   * A view of {@code bytes} itself, which must be {@value #LENGTH} bytes long: the setters write
   * into the array, and what is written into the array shows in the getters.
   */
  public static ${class} wrap(byte[] bytes) {
    return new ${class}(Field.checkLength(bytes, LENGTH, \"${class}\"));
  }

  /** A copy of the record's bytes. */
  public byte[] bytes() {
    return bytes.clone();
  }

  /**
   * The path of the field that holds byte {@code offset} ({@code \"code_table[2].entry_amount\"}),
   * unused spans included ({@code \"unused_0\"}).
   *
   * @throws IndexOutOfBoundsException for an offset outside the record
   */
  public static String fieldAt(int offset) {
    return Field.pathAt(STARTS, PATHS, LENGTH, offset);
  }
${methods}}
")
endfunction()

record_class(calc CalcRecord
  "The CalcRecord: the request that a host sends and, after the call, its results and return code.")
record_class(version VersionBlock
  "The VersionBlock: receives the version of the calculation rules on every call.")
record_class(adjustment AdjustmentBlock
  "The AdjustmentBlock: carries the adjustment factor of every share split.")

write_java(Layout.java "// Generated from vornax21-layout.json (vornax21 ${library_version}) by
// bindings/java/generate.cmake; do not edit.
package org.vornax21;

/** The version of the layout that the record classes were generated from. */
final class Layout {
  /** The library version whose layout the record classes follow. */
  static final String LIBRARY_VERSION = \"${library_version}\";
  /** Libraries of this major version share the layout. */
  static final int LIBRARY_MAJOR = ${library_major};
  /** The version of the calculation rules that the library writes into every VersionBlock. */
  static final String CALC_VERSION_ID = \"${calc_version_id}\";

  private Layout() {}
}
")
