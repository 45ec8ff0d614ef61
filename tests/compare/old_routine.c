/*
 * A stand-in for the old routine in the tests of `batch --library`: a
 * library of its own that exports VORNAX21 and keeps its work area in the
 * module, as the old routine does, so that two calls at once would share it.
 * It answers every request with return_code "00" and a total_amount of 0.01,
 * and with "RE" when it is entered while another call is still in it.
 *
 * OLD_ROUTINE_FAULT makes it misbehave as an old routine may, at the call
 * OLD_ROUTINE_AT (from 1; 6 when not given), counted in the module, or with
 * OLD_ROUTINE_AT=marked at each call whose CalcRecord begins with "FAULT":
 *   exit         ends the process with exit(0)
 *   null         writes through a null pointer
 *   abort        calls abort()
 *   overrun      writes 40 bytes past its CalcRecord and past its VersionBlock
 *   hang         never returns
 *   result       returns 4 as its function result
 *   return-code  answers with the return code bytes 0x01 0xFF
 *   print        prints when it is loaded and on every call (stdout and stderr)
 * The code that misbehaves is not built with the sanitizers' checks, as a
 * library of another build would not be.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "vornax21.h"

static atomic_int calls_in_progress;
static int calls;
static VORNAX21_CalcRecord work_area;

#ifndef OLD_ROUTINE_ENTRY
#define OLD_ROUTINE_ENTRY VORNAX21
#endif

static const char *fault(void) {
  const char *f = getenv("OLD_ROUTINE_FAULT");
  return f != NULL ? f : "";
}

static const VORNAX21_CalcRecord *this_call;

static int fault_now(const char *name) {
  const char *at = getenv("OLD_ROUTINE_AT");
  if (strcmp(fault(), name) != 0) return 0;
  if (at != NULL && strcmp(at, "marked") == 0) return memcmp(this_call, "FAULT", 5) == 0;
  return calls == (at != NULL ? atoi(at) : 6);
}

#if defined(__GNUC__)
__attribute__((constructor)) static void loaded(void) {
  if (strcmp(fault(), "print") == 0) printf("old routine loaded\n");
}
#endif

#if defined(__GNUC__)
__attribute__((no_sanitize("address", "undefined")))
#endif
static int misbehave(VORNAX21_CalcRecord *calc, VORNAX21_VersionBlock *version) {
  if (strcmp(fault(), "print") == 0) {
    printf("old routine: call %d\n", calls);
    fprintf(stderr, "old routine: record %d done\n", calls);
  }
  if (fault_now("exit")) exit(0);
  if (fault_now("null")) {
    char *volatile nowhere = NULL;
    *nowhere = 'X';
  }
  if (fault_now("abort")) abort();
  if (fault_now("overrun")) {
    memset((char *)calc + sizeof *calc, 'X', 40);
    memset((char *)version + sizeof *version, 'X', 40);
  }
  if (fault_now("hang"))
    for (;;) {
#ifdef _WIN32
      Sleep(1000);
#else
      sleep(1);
#endif
    }
  if (fault_now("return-code")) memcpy(calc->return_code, "\x01\xff", 2);
  return fault_now("result") ? 4 : 0;
}

VORNAX21_API int32_t OLD_ROUTINE_ENTRY(VORNAX21_CalcRecord *calc, VORNAX21_VersionBlock *version,
                                       const VORNAX21_AdjustmentBlock *adjustment) {
  (void)adjustment;
  ++calls;
  this_call = calc;
  const int overlapped = atomic_fetch_add(&calls_in_progress, 1) != 0;
  memcpy(&work_area, calc, sizeof work_area);
  memset(work_area.total_amount, '0', sizeof work_area.total_amount);
  work_area.total_amount[sizeof work_area.total_amount - 1] = '1';
  memcpy(work_area.return_code, overlapped ? "RE" : "00", 2);
  memcpy(calc, &work_area, sizeof *calc);
  memcpy(version->version_id, "OLD0001", 7);
  atomic_fetch_sub(&calls_in_progress, 1);
  return misbehave(calc, version);
}
