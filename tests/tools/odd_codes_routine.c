/*
 * A routine that is not this library's, for the tests of how the reports
 * show return codes that are not two digits (as another routine may write
 * them): it answers each request with the first two bytes of its type_code
 * as the return code, whatever they are, and a total_amount of 1.00.
 */
#include <string.h>

#include "vornax21.h"

VORNAX21_API int32_t VORNAX21(VORNAX21_CalcRecord *calc, VORNAX21_VersionBlock *version,
                              const VORNAX21_AdjustmentBlock *adjustment) {
  (void)adjustment;
  memcpy(calc->return_code, calc->type_code, sizeof calc->return_code);
  memcpy(calc->total_amount, "000000100", sizeof calc->total_amount);
  memcpy(version->version_id, "ODD0001", sizeof version->version_id);
  return 0;
}
