/* Record files for the tests of vornax21.exe, from the conformance vectors:
 *
 *   vornax21_cli_records CONFORMANCE_DIR fixed|newline|crlf SENT EXPECTED
 *
 * writes to SENT the CalcRecord of every case whose adjustment_factor is
 * 1.0000 (the most common factor, so that one `batch --factor 1.0000`
 * calculates them all), as the host sends it, and to EXPECTED the same
 * records as the call must leave them; each record is followed by nothing,
 * "\n" or "\r\n". Prints the number of records; exits 0, or 2 with a
 * message when it cannot. */
#include <stdio.h>
#include <string.h>

#include "support/conformance.h"
#include "vornax21.h"

static int put(FILE *out, const VORNAX21_CalcRecord *record, const char *separator) {
  return fwrite(record, sizeof *record, 1, out) == 1 && fputs(separator, out) >= 0;
}

int main(int argc, char **argv) {
  static const char factor[] = "010000";
  struct vornax21_vectors vectors;
  const char *separator;
  FILE *sent, *expected;
  size_t k, count = 0;
  int ok = 1;
  if (argc != 5) {
    fprintf(stderr, "usage: %s CONFORMANCE_DIR fixed|newline|crlf SENT EXPECTED\n", argv[0]);
    return 2;
  }
  if (strcmp(argv[2], "fixed") == 0) separator = "";
  else if (strcmp(argv[2], "newline") == 0) separator = "\n";
  else if (strcmp(argv[2], "crlf") == 0) separator = "\r\n";
  else {
    fprintf(stderr, "%s: no framing '%s'\n", argv[0], argv[2]);
    return 2;
  }
  if (vornax21_vectors_load(&vectors, argv[1]) != 0) return 2;
  sent = fopen(argv[3], "wb");
  expected = fopen(argv[4], "wb");
  if (sent == NULL || expected == NULL) {
    perror(sent == NULL ? argv[3] : argv[4]);
    return 2;
  }
  for (k = 0; k < vectors.count && ok; ++k) {
    const struct vornax21_case c = vornax21_vector_case(&vectors, k);
    const struct vornax21_expected e = vornax21_vector_expected(&vectors, k);
    if (memcmp(c.adjustment.adjustment_factor, factor, sizeof factor - 1) != 0) continue;
    ok = put(sent, &c.calc, separator) && put(expected, &e.calc, separator);
    ++count;
  }
  vornax21_vectors_free(&vectors);
  if (fclose(sent) != 0 || fclose(expected) != 0 || !ok || count == 0) {
    fprintf(stderr, "%s: cannot write the records (%u found)\n", argv[0], (unsigned)count);
    return 2;
  }
  printf("%u\n", (unsigned)count);
  return 0;
}
