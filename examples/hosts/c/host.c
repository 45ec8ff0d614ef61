/* A C host that loads the library at run time, the way a plug-in host does:
 * dlopen the shared library, dlsym the entry VORNAX21, fill the three records
 * of the typical request, call, and print what came back.
 *
 *   vornax21_c_host [library]     (default: $VORNAX21_LIBRARY, else libvornax21.so.1)
 *
 * Only the header is used at build time; nothing links against the library. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vornax21.h"

typedef int32_t (*vornax21_entry)(VORNAX21_CalcRecord *, VORNAX21_VersionBlock *,
                                  const VORNAX21_AdjustmentBlock *);
typedef int32_t (*vornax21_version_number)(void);

/* Implied decimals of each field, from the field lists of vornax21.h. */
#define SCALE_OF(name, offset, width, scale, encoding, role) enum { scale_of_##name = scale };
#define NO_TABLE(name, offset, width, count, type)
VORNAX21_CODE_ENTRY_FIELDS(SCALE_OF)
VORNAX21_LINE_ENTRY_FIELDS(SCALE_OF)
VORNAX21_CALC_RECORD_FIELDS(SCALE_OF, NO_TABLE)

/* A blank request: spaces, and zeros in every numeric field. */
enum { NUMERIC_NONE = 0, NUMERIC_TEXT = 0, NUMERIC_UNSIGNED = 1, NUMERIC_SIGNED = 1 };
#define ZERO_IF_NUMERIC(name, offset, width, scale, encoding, role) \
  if (NUMERIC_##encoding) memset(base + (offset), '0', (width));

static void blank_entry_fields(char *base, int code_entry) {
  if (code_entry) {
    VORNAX21_CODE_ENTRY_FIELDS(ZERO_IF_NUMERIC)
  } else {
    VORNAX21_LINE_ENTRY_FIELDS(ZERO_IF_NUMERIC)
  }
}

static void blank_request(VORNAX21_CalcRecord *calc, VORNAX21_AdjustmentBlock *adjustment) {
  char *base = (char *)calc;
  memset(calc, ' ', sizeof *calc);
  VORNAX21_CALC_RECORD_FIELDS(ZERO_IF_NUMERIC, NO_TABLE)
  for (int i = 0; i < 6; ++i) {
    blank_entry_fields((char *)&calc->code_table[i], 1);
    blank_entry_fields((char *)&calc->line_table[i], 0);
  }
  base = (char *)adjustment;
  memset(adjustment, ' ', sizeof *adjustment);
  VORNAX21_ADJUSTMENT_BLOCK_FIELDS(ZERO_IF_NUMERIC)
}

/* Sets a field to text of exactly its width (checked at compile time). */
#define SET(field, text)                                                           \
  do {                                                                             \
    _Static_assert(sizeof(text) - 1 == sizeof(field), #field " takes " #text);     \
    memcpy((field), (text), sizeof(field));                                        \
  } while (0)

/* A numeric field as a decimal: "000039988" with 2 decimals is 399.88. */
static void print_decimal(const char *label, const char *digits, size_t width, int scale) {
  size_t first = 0;
  while (first + 1 + (size_t)scale < width && digits[first] == '0') ++first;
  printf("%-18s %.*s%s%.*s\n", label, (int)(width - (size_t)scale - first), digits + first, scale ? "." : "",
         scale, digits + width - (size_t)scale);
}
#define PRINT_NUMBER(label, record, field) \
  print_decimal((label), (record).field, sizeof (record).field, scale_of_##field)

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : getenv("VORNAX21_LIBRARY");
  if (path == NULL || *path == '\0') path = "libvornax21.so.1";

  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "vornax21_c_host: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  vornax21_entry calculate = (vornax21_entry)dlsym(library, "VORNAX21");
  vornax21_version_number version_number = (vornax21_version_number)dlsym(library, "VORNAX21_version_number");
  if (calculate == NULL || version_number == NULL) {
    fprintf(stderr, "vornax21_c_host: %s does not export VORNAX21 and VORNAX21_version_number\n", path);
    return 1;
  }
  /* Records of another major version may not match this header's layout. */
  if (version_number() / 10000 != VORNAX21_VERSION_MAJOR) {
    fprintf(stderr, "vornax21_c_host: %s is version %d, this host was built for %s\n", path, version_number(),
            VORNAX21_VERSION_STRING);
    return 1;
  }

  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;
  blank_request(&calc, &adjustment);
  memset(&version, ' ', sizeof version);

  SET(calc.type_code, "329");
  SET(calc.option_flag, "N");
  SET(calc.rate_indicator, "0");
  SET(calc.start_date, "20240101");
  SET(calc.end_date, "20240131");
  SET(calc.code_table[0].entry_code, "A0001");
  SET(calc.code_table[0].group_code, "1000S");
  SET(calc.code_table[0].entry_count, "010");
  SET(calc.code_table[0].entry_weight, "010000");
  SET(calc.code_table[1].entry_code, "A0002");
  SET(calc.code_table[1].group_code, "2000T");
  SET(calc.code_table[1].entry_count, "005");
  SET(calc.code_table[1].entry_weight, "012500");
  SET(calc.line_table[0].line_code, "L001");
  SET(calc.line_table[0].line_count, "004");
  SET(calc.line_table[0].line_unit_amount, "000015000");
  SET(calc.line_table[1].line_code, "L002");
  SET(calc.line_table[1].line_count, "008");
  SET(calc.line_table[1].line_unit_amount, "000032500");
  SET(adjustment.adjustment_factor, "010000");

  if (calculate(&calc, &version, &adjustment) != 0) {
    fprintf(stderr, "vornax21_c_host: VORNAX21 refused the call\n");
    return 1;
  }
  printf("%-18s %.*s\n", "version_id", (int)sizeof version.version_id, version.version_id);
  printf("%-18s %.*s\n", "return_code", (int)sizeof calc.return_code, calc.return_code);
  PRINT_NUMBER("line_count_1_3", calc, line_count_1_3);
  PRINT_NUMBER("line_count_total", calc, line_count_total);
  PRINT_NUMBER("entry_amount[1]", calc.code_table[0], entry_amount);
  PRINT_NUMBER("entry_amount[2]", calc.code_table[1], entry_amount);
  PRINT_NUMBER("line_amount[1]", calc.line_table[0], line_amount);
  PRINT_NUMBER("line_amount[2]", calc.line_table[1], line_amount);
  PRINT_NUMBER("excess_amount", calc, excess_amount);
  PRINT_NUMBER("total_amount", calc, total_amount);
  dlclose(library);
  return 0;
}
