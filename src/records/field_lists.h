/* field_lists.h - the field lists of vornax21.h as C data, for a C program
 * that walks a record's layout: the COBOL comparison's driver
 * (bench/cobol/driver.c), which names the field where the two calculations
 * differ. Include it in one source file per program. */
#ifndef VORNAX21_FIELD_LISTS_H
#define VORNAX21_FIELD_LISTS_H

#include <stddef.h>

#include "vornax21.h"

struct field {
  const char *name;
  int offset, width, scale;
  const char *encoding, *role;
  const struct list *entries; /* a table: its entry's fields, `count` times */
  int count;
};
struct list {
  const struct field *fields;
  size_t size;
  int bytes;
};

#define VORNAX21_FIELD_(name, offset, width, scale, encoding, role) \
  {#name, offset, width, scale, #encoding, #role, NULL, 0},
#define VORNAX21_TABLE_(name, offset, width, count, type) {#name, offset, width, 0, "", "", &list_##type, count},
#define VORNAX21_LIST_(name, fields, record) \
  static const struct list name = {fields, sizeof fields / sizeof fields[0], (int)sizeof(record)};

static const struct field code_entry_fields[] = {VORNAX21_CODE_ENTRY_FIELDS(VORNAX21_FIELD_)};
static const struct field line_entry_fields[] = {VORNAX21_LINE_ENTRY_FIELDS(VORNAX21_FIELD_)};
VORNAX21_LIST_(list_VORNAX21_CodeEntry, code_entry_fields, VORNAX21_CodeEntry)
VORNAX21_LIST_(list_VORNAX21_LineEntry, line_entry_fields, VORNAX21_LineEntry)
static const struct field calc_record_fields[] = {VORNAX21_CALC_RECORD_FIELDS(VORNAX21_FIELD_, VORNAX21_TABLE_)};
static const struct field version_block_fields[] = {VORNAX21_VERSION_BLOCK_FIELDS(VORNAX21_FIELD_)};
static const struct field adjustment_block_fields[] = {VORNAX21_ADJUSTMENT_BLOCK_FIELDS(VORNAX21_FIELD_)};
VORNAX21_LIST_(calc_record, calc_record_fields, VORNAX21_CalcRecord)
VORNAX21_LIST_(version_block, version_block_fields, VORNAX21_VersionBlock)
VORNAX21_LIST_(adjustment_block, adjustment_block_fields, VORNAX21_AdjustmentBlock)

#undef VORNAX21_FIELD_
#undef VORNAX21_TABLE_
#undef VORNAX21_LIST_

#endif
