/* Links libvornax21 through pkg-config. Checks that the pkg-config file, the
 * header and the loaded library agree on the version, then calculates a
 * blank request and prints what came back. */
#include <stdio.h>
#include <string.h>

#include <vornax21.h>

int main(void) {
  if (strcmp(PC_VERSION, VORNAX21_VERSION_STRING) != 0 || strcmp(VORNAX21_version(), VORNAX21_VERSION_STRING) != 0 ||
      VORNAX21_version_number() != VORNAX21_VERSION_NUMBER) {
    fprintf(stderr, "versions disagree: pkg-config %s, header %s (%d), library %s (%d)\n", PC_VERSION,
            VORNAX21_VERSION_STRING, VORNAX21_VERSION_NUMBER, VORNAX21_version(), VORNAX21_version_number());
    return 1;
  }
  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;
  memset(&calc, ' ', sizeof calc);
  memset(&version, ' ', sizeof version);
  memset(&adjustment, ' ', sizeof adjustment);
  if (VORNAX21(&calc, &version, &adjustment) != 0 || VORNAX21_batch(NULL, 1, sizeof calc, &version, &adjustment) != -1) {
    fprintf(stderr, "the entries did not answer as documented\n");
    return 1;
  }
  printf("%-18s %s\n", "version", VORNAX21_version());
  printf("%-18s %.*s\n", "version_id", (int)sizeof version.version_id, version.version_id);
  printf("%-18s %.*s\n", "return_code", (int)sizeof calc.return_code, calc.return_code);
  return 0;
}
