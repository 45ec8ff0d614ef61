/* The typical request of a billing host: type "329", rate "0", two code
 * entries, option_flag "N", line counts adding up to 12. Prints what comes
 * back. */
#include <stdio.h>
#include <string.h>

#include "vornax21.h"

/* Copies exactly the field's width and no terminating NUL, so the text must have at least that
   many characters: "329" fills a three-byte field. The field must be an array, since sizeof on a
   pointer would give the pointer's size. */
#define SET(field, text) memcpy((field), (text), sizeof(field))

/* The precision stops printf at the field's width; the records hold no NUL to end the string. It
   has to be an int, hence the cast. */
static void print_field(const char *name, const char *bytes, size_t width) {
  printf("%-18s %.*s\n", name, (int)width, bytes);
}
#define PRINT(name, field) print_field((name), (field), sizeof(field))

int main(void) {
  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;
  memset(&calc, ' ', sizeof calc);
  memset(&version, ' ', sizeof version);
  memset(&adjustment, ' ', sizeof adjustment);

  SET(calc.type_code, "329");
  SET(calc.option_flag, "N");
  SET(calc.option_count, "000");
  SET(calc.rate_indicator, "0");
  SET(calc.end_date, "20240131");
  SET(calc.start_date, "20240101");
  /* Turns the blanks left by memset into zeros in all six entries of both tables. This has to run
     before entries 0 and 1 are filled below, or it would wipe their counts, weights and amounts. */
  for (int i = 0; i < 6; ++i) {
    SET(calc.code_table[i].entry_count, "000");
    SET(calc.code_table[i].entry_weight, "000000");
    SET(calc.line_table[i].line_count, "000");
    SET(calc.line_table[i].line_unit_amount, "000000000");
  }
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
  SET(calc.flat_amount, "00000");
  SET(calc.limit_used_amount, "0000000000");
  SET(calc.limit_amount, "0000000000");
  SET(adjustment.adjustment_factor, "010000");

  /* The outcome of the calculation is read from return_code, not from this result, which only
     tells whether the call went through. */
  if (VORNAX21(&calc, &version, &adjustment) != 0) {
    fprintf(stderr, "VORNAX21 could not be called\n");
    return 1;
  }
  PRINT("version_id", version.version_id);
  PRINT("return_code", calc.return_code);
  PRINT("line_count_1_3", calc.line_count_1_3);
  PRINT("line_count_total", calc.line_count_total);
  /* Amounts print as stored, without their implied decimal point: digits 000039988 appear just so,
     not as 399.88. */
  PRINT("entry_amount 1", calc.code_table[0].entry_amount);
  PRINT("entry_amount 2", calc.code_table[1].entry_amount);
  PRINT("line_amount 1", calc.line_table[0].line_amount);
  PRINT("line_amount 2", calc.line_table[1].line_amount);
  PRINT("excess_amount", calc.excess_amount);
  PRINT("total_amount", calc.total_amount);
  return 0;
}
