/* Writes VORNAX21.cpy, the COBOL record definitions of the three records of a
 * CALL "VORNAX21", from the field lists of vornax21.h, so the copybook cannot
 * drift from the library's layout.
 *
 *   vornax21_copybook OUTPUT.cpy
 *
 * Text fields become PIC X(n), numeric fields PIC 9 (S9 when signed) with V
 * at the implied decimal point, unused bytes FILLER. Fixed-format source:
 * code from column 8, within column 72. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "records/field_lists.h"

/* "line_unit_amount" with prefix "CR-" -> "CR-LINE-UNIT-AMOUNT". */
static void cobol_name(char *out, size_t size, const char *prefix, const char *name) {
  size_t n = (size_t)snprintf(out, size, "%s", prefix);
  for (; *name != '\0' && n + 1 < size; ++name) out[n++] = *name == '_' ? '-' : (char)toupper((unsigned char)*name);
  out[n] = '\0';
}

static void picture(char *out, size_t size, const struct field *f) {
  const int digits = f->width - f->scale;
  if (strcmp(f->encoding, "UNSIGNED") != 0 && strcmp(f->encoding, "SIGNED") != 0) {
    snprintf(out, size, "PIC X(%d)", f->width);
    return;
  }
  char whole[16] = "", decimals[16] = "";
  if (digits > 0) snprintf(whole, sizeof whole, "9(%d)", digits);
  if (f->scale > 0) snprintf(decimals, sizeof decimals, "V9(%d)", f->scale);
  snprintf(out, size, "PIC %s%s%s", strcmp(f->encoding, "SIGNED") == 0 ? "S" : "", whole, decimals);
}

/* Writes the fields of `list` at `level`; 0 when their offsets leave no gap
 * and no overlap and they fill the record. */
static int write_fields(FILE *out, const struct list *list, int level, const char *prefix, int indent) {
  int position = 0;
  for (size_t i = 0; i < list->size; ++i) {
    const struct field *f = &list->fields[i];
    char name[40], pic[40];
    if (f->offset != position) {
      fprintf(stderr, "vornax21_copybook: %s starts at %d, after a field that ends at %d\n", f->name, f->offset,
              position);
      return 1;
    }
    if (f->entries != NULL) {
      cobol_name(name, sizeof name, prefix, f->name);
      fprintf(out, "%*s%02d  %s OCCURS %d TIMES.%*s*> %3d\n", indent, "", level, name, f->count,
              (int)(39 - indent - strlen(name)), "", f->offset);
      if (write_fields(out, f->entries, level + 5, prefix, indent + 4) != 0) return 1;
      position += f->entries->bytes * f->count;
      continue;
    }
    if (strcmp(f->encoding, "NONE") == 0) snprintf(name, sizeof name, "FILLER");
    else cobol_name(name, sizeof name, prefix, f->name);
    picture(pic, sizeof pic, f);
    strcat(pic, ".");
    fprintf(out, "%*s%02d  %-*s%-16s*> %3d %s\n", indent, "", level, 39 - indent, name, pic, f->offset,
            strcmp(f->role, "NOT_USED") == 0 ? "unused" : f->role);
    position += f->width;
  }
  if (position != list->bytes) {
    fprintf(stderr, "vornax21_copybook: fields end at %d in a record of %d bytes\n", position, list->bytes);
    return 1;
  }
  return 0;
}

static int write_record(FILE *out, const char *record, const char *prefix, const struct list *list) {
  fprintf(out, "       01  %s.\n", record);
  return write_fields(out, list, 5, prefix, 11);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vornax21_copybook OUTPUT.cpy\n");
    return 2;
  }
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s.tmp", argv[1]) >= (int)sizeof temporary) {
    fprintf(stderr, "vornax21_copybook: output path too long\n");
    return 1;
  }
  FILE *out = fopen(temporary, "w");
  if (out == NULL) {
    perror(temporary);
    return 1;
  }
  fprintf(out,
          "      * VORNAX21.cpy - the records of CALL \"VORNAX21\" USING\n"
          "      *   VORNAX21-CALC-RECORD VORNAX21-VERSION-BLOCK\n"
          "      *   VORNAX21-ADJUSTMENT-BLOCK.\n"
          "      * Generated from the field lists of vornax21.h %s; do not edit.\n"
          "      * After each field: its offset in the record (in a table\n"
          "      * entry: in the entry) and whether the call reads it (INPUT),\n"
          "      * clears and writes it (OUTPUT) or reads and may rewrite it\n"
          "      * (INOUT).\n",
          VORNAX21_VERSION_STRING);
  int failed = write_record(out, "VORNAX21-CALC-RECORD", "CR-", &calc_record) ||
               write_record(out, "VORNAX21-VERSION-BLOCK", "VB-", &version_block) ||
               write_record(out, "VORNAX21-ADJUSTMENT-BLOCK", "AB-", &adjustment_block);
  failed = fclose(out) != 0 || failed;
  if (failed || rename(temporary, argv[1]) != 0) {
    if (!failed) perror(argv[1]);
    remove(temporary);
    return 1;
  }
  return 0;
}
