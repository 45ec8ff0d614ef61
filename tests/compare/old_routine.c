/*
 * A stand-in for the old routine in the tests of `batch --library`: a
 * library of its own that exports VORNAX21 and keeps its work area in the
 * module, as the old routine does, so that two calls at once would share it.
 * It answers every request with return_code "00" and a total_amount of 0.01,
 * and with "RE" when it is entered while another call is still in it.
 */
#include <stdatomic.h>
#include <string.h>

#include "vornax21.h"

static atomic_int calls_in_progress;
static VORNAX21_CalcRecord work_area;

#ifndef OLD_ROUTINE_ENTRY
#define OLD_ROUTINE_ENTRY VORNAX21
#endif

VORNAX21_API int32_t OLD_ROUTINE_ENTRY(VORNAX21_CalcRecord *calc, VORNAX21_VersionBlock *version,
                                       const VORNAX21_AdjustmentBlock *adjustment) {
  (void)adjustment;
  const int overlapped = atomic_fetch_add(&calls_in_progress, 1) != 0;
  memcpy(&work_area, calc, sizeof work_area);
  memset(work_area.total_amount, '0', sizeof work_area.total_amount);
  work_area.total_amount[sizeof work_area.total_amount - 1] = '1';
  memcpy(work_area.return_code, overlapped ? "RE" : "00", 2);
  memcpy(calc, &work_area, sizeof *calc);
  memcpy(version->version_id, "OLD0001", 7);
  atomic_fetch_sub(&calls_in_progress, 1);
  return 0;
}
