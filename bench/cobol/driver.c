/*
 * driver.c - checks the GnuCOBOL subprogram V21COBOL against the
 * conformance cases, then times it and VORNAX21 in the same run.
 *
 *   vornax21_cobol_bench[_binary] CONFORMANCE_DIR [REPETITIONS]
 *
 * REPETITIONS 0 checks without timing (the test does that).
 *
 * CONFORMANCE_DIR holds the conformance vectors (cases.bin, expected.bin),
 * read with the C loader tests/support/conformance.h.
 *
 * Check: every case is called on a fresh copy of its three records, and
 * the CalcRecord, the VersionBlock, the unchanged AdjustmentBlock and the
 * result 0 are compared with the expected bytes; VORNAX21 is checked the
 * same way. A case whose expected return code is "90" or "91" is a refused
 * (malformed) request; all others are valid requests. Exit status 1 when
 * either differs on any case, 2 on a usage or input error.
 *
 * Timing: each repetition times, one after the other, three loops over the
 * cases (repeated PASSES times): the copy of the case's records into the
 * call buffers alone, copy + VORNAX21, copy + V21COBOL. The figures are the
 * medians over the repetitions, in ns per call; "net" subtracts the copy.
 * They are given for all cases and for each path group (cases grouped by
 * the return code they must get; each group timed over about as many calls
 * as all cases), with two ratios: full call against full call (copy
 * included on both sides), and net of the copy. Environment: PASSES_COBOL (default 2), PASSES_NATIVE
 * (default 40).
 */
#define _POSIX_C_SOURCE 200809L
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <libcob.h>

#include "records/field_lists.h"
#include "support/conformance.h"
#include "vornax21.h"

extern int V21COBOL(void *calc, void *version, void *adjustment);

enum {
  CALC = sizeof(VORNAX21_CalcRecord),
  VERSION = sizeof(VORNAX21_VersionBlock),
  ADJUSTMENT = sizeof(VORNAX21_AdjustmentBlock),
  RETURN_CODE = offsetof(VORNAX21_CalcRecord, return_code),
};
enum { CASE = VORNAX21_CASE_SIZE, EXPECTED = VORNAX21_EXPECTED_SIZE };
enum { MAX_REPETITIONS = 31, SHOWN = 8 };

typedef int (*entry_fn)(void *, void *, void *);

struct buffers {
  unsigned char calc[CALC];
  unsigned char version[VERSION];
  unsigned char adjustment[ADJUSTMENT];
};

/* The field of `list` that holds byte `offset`. */
static const struct field *containing(const struct list *list, size_t offset) {
  for (size_t i = 0; i < list->size; ++i) {
    const struct field *f = &list->fields[i];
    const size_t size = f->entries != NULL ? (size_t)f->entries->bytes * (size_t)f->count : (size_t)f->width;
    if (offset >= (size_t)f->offset && offset < (size_t)f->offset + size) return f;
  }
  return NULL;
}

/* The field that holds byte `offset` of a CalcRecord followed by its
 * VersionBlock, to say where a mismatch lies. */
static const char *field_at(size_t offset) {
  static char text[80];
  if (offset >= CALC) {
    const struct field *f = containing(&version_block, offset - CALC);
    snprintf(text, sizeof text, "%s of the VersionBlock", f != NULL ? f->name : "?");
    return text;
  }
  const struct field *f = containing(&calc_record, offset);
  if (f == NULL) return "?";
  if (f->entries == NULL) return f->name;
  const size_t in_table = offset - (size_t)f->offset, entry_size = (size_t)f->entries->bytes;
  const struct field *g = containing(f->entries, in_table % entry_size);
  snprintf(text, sizeof text, "%s of %s entry %zu", g != NULL ? g->name : "?", f->name, in_table / entry_size + 1);
  return text;
}

static void load(struct buffers *b, const unsigned char *in) {
  memcpy(b->calc, in, CALC);
  memcpy(b->version, in + CALC, VERSION);
  memcpy(b->adjustment, in + CALC + VERSION, ADJUSTMENT);
}

/* Calls `fn` on every case; returns the number of cases that differ and
 * counts those among valid requests. */
static size_t check(const char *name, entry_fn fn, const unsigned char *cases, const unsigned char *expected,
                    size_t count, size_t *valid_mismatches) {
  size_t mismatches = 0;
  *valid_mismatches = 0;
  for (size_t k = 0; k < count; ++k) {
    const unsigned char *in = cases + k * CASE, *want = expected + k * EXPECTED;
    struct buffers b;
    load(&b, in);
    const int result = fn(b.calc, b.version, b.adjustment);
    unsigned char got[EXPECTED];
    memcpy(got, b.calc, CALC);
    memcpy(got + CALC, b.version, VERSION);
    const int adjustment_kept = memcmp(b.adjustment, in + CALC + VERSION, ADJUSTMENT) == 0;
    if (result == 0 && adjustment_kept && memcmp(got, want, EXPECTED) == 0) continue;

    const int refused = memcmp(want + RETURN_CODE, "90", 2) == 0 || memcmp(want + RETURN_CODE, "91", 2) == 0;
    ++mismatches;
    if (!refused) ++*valid_mismatches;
    if (mismatches > SHOWN) continue;
    size_t at = 0;
    while (at < EXPECTED && got[at] == want[at]) ++at;
    printf("  %s, case %zu (%s request, return code expected %.2s, got %.2s):", name, k,
           refused ? "refused" : "valid", (const char *)want + RETURN_CODE, (const char *)got + RETURN_CODE);
    if (at < EXPECTED)
      printf(" first difference at byte %zu (%s): expected 0x%02x, got 0x%02x", at, field_at(at), want[at], got[at]);
    if (!adjustment_kept) printf(" AdjustmentBlock written");
    if (result != 0) printf(" result %d", result);
    printf("\n");
  }
  return mismatches;
}

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* ns per call of `passes` passes over all cases, each call on a fresh copy
 * of the case's records; fn NULL times the copy alone. */
static double time_calls(entry_fn fn, const unsigned char *cases, size_t count, int passes) {
  struct buffers b;
  const double start = now_ns();
  for (int p = 0; p < passes; ++p) {
    for (size_t k = 0; k < count; ++k) {
      load(&b, cases + k * CASE);
      if (fn != NULL) fn(b.calc, b.version, b.adjustment);
      /* the copy must happen and must not be moved out of the loop */
      __asm__ __volatile__("" : : "r"(&b) : "memory");
    }
  }
  return (now_ns() - start) / ((double)passes * (double)count);
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double median(double *v, int n) {
  qsort(v, (size_t)n, sizeof v[0], by_value);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static int passes_from(const char *variable, int fallback) {
  const char *text = getenv(variable);
  const int n = text != NULL ? atoi(text) : 0;
  return n > 0 ? n : fallback;
}

static int call_native(void *calc, void *version, void *adjustment) {
  return VORNAX21(calc, version, adjustment);
}

/* The path groups, by the return code the case must get. */
static const struct {
  const char *name;
  const char *codes;
} groups[] = {
    {"validation rejections", "40 70 85 15 10"},
    {"split-rate path", "03 04 05 35"},
    {"low-count route", "06 14"},
    {"entry route", "00 01 02 07 08 09 11 12 13 16 20"},
    {"refused (90, 91)", "90 91"},
};

/* codes: two-character codes separated by spaces */
static int in_group(const char *codes, const unsigned char *code) {
  for (const char *c = codes; *c != 0; c += c[2] != 0 ? 3 : 2)
    if ((unsigned char)c[0] == code[0] && (unsigned char)c[1] == code[1]) return 1;
  return 0;
}

struct figures {
  double copy, native, native_net, cobol, cobol_net, ratio, full_ratio; /* medians */
};

static void measure(struct figures *f, const unsigned char *cases, size_t count, int passes_cobol,
                    int passes_native, int repetitions) {
  double copy[MAX_REPETITIONS], lib[MAX_REPETITIONS], cob[MAX_REPETITIONS];
  double lib_net[MAX_REPETITIONS], cob_net[MAX_REPETITIONS], ratio[MAX_REPETITIONS], full_ratio[MAX_REPETITIONS];
  for (int r = 0; r < repetitions; ++r) {
    copy[r] = time_calls(NULL, cases, count, passes_native);
    lib[r] = time_calls(call_native, cases, count, passes_native);
    cob[r] = time_calls(V21COBOL, cases, count, passes_cobol);
    lib_net[r] = lib[r] - copy[r];
    cob_net[r] = cob[r] - copy[r];
    ratio[r] = cob_net[r] / lib_net[r];
    full_ratio[r] = cob[r] / lib[r];
  }
  f->copy = median(copy, repetitions);
  f->native = median(lib, repetitions);
  f->native_net = median(lib_net, repetitions);
  f->cobol = median(cob, repetitions);
  f->cobol_net = median(cob_net, repetitions);
  f->ratio = median(ratio, repetitions);
  f->full_ratio = median(full_ratio, repetitions);
}

static void print_figures(const char *name, size_t count, const struct figures *f) {
  printf("  %-22s %6zu %8.1f %10.1f %10.1f %10.1f %10.1f %7.1fx %7.1fx\n", name, count, f->copy, f->native,
         f->native_net, f->cobol, f->cobol_net, f->full_ratio, f->ratio);
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s CONFORMANCE_DIR [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const int repetitions = argc == 3 ? atoi(argv[2]) : 5;
  if (repetitions < 0 || repetitions > MAX_REPETITIONS) {
    fprintf(stderr, "repetitions: 0 (check only) to %d\n", MAX_REPETITIONS);
    return 2;
  }
  struct vornax21_vectors vectors;
  if (vornax21_vectors_load(&vectors, argv[1]) != 0) return 2;
  const unsigned char *cases = vectors.cases, *expected = vectors.expected;
  const size_t count = vectors.count;

  cob_init(0, NULL);

  printf("== check: %zu cases\n", count);
  size_t cobol_valid, native_valid;
  const size_t cobol = check("V21COBOL", V21COBOL, cases, expected, count, &cobol_valid);
  printf("V21COBOL: %zu mismatches (%zu on valid requests, %zu on refused ones)\n", cobol, cobol_valid,
         cobol - cobol_valid);
  const size_t native = check("VORNAX21", call_native, cases, expected, count, &native_valid);
  printf("VORNAX21: %zu mismatches\n", native);

  const int failed = cobol != 0 || native != 0;
  if (repetitions == 0) {
    vornax21_vectors_free(&vectors);
    cob_tidy();
    return failed;
  }

  const int passes_cobol = passes_from("PASSES_COBOL", 2), passes_native = passes_from("PASSES_NATIVE", 40);
  printf("== timing: medians of %d repetitions, ns per call; all cases: %d passes (V21COBOL), %d passes "
         "(VORNAX21, copy) per repetition, each path group as many calls\n",
         repetitions, passes_cobol, passes_native);
  printf("  %-22s %6s %8s %10s %10s %10s %10s %8s %8s\n", "cases", "count", "copy", "VORNAX21", "net", "V21COBOL",
         "net", "full", "net");
  struct figures all;
  measure(&all, cases, count, passes_cobol, passes_native, repetitions);
  print_figures("all", count, &all);
  unsigned char *subset = malloc(count * CASE);
  if (subset == NULL) return 2;
  for (size_t g = 0; g < sizeof groups / sizeof groups[0]; ++g) {
    size_t n = 0;
    for (size_t k = 0; k < count; ++k)
      if (in_group(groups[g].codes, expected + k * EXPECTED + RETURN_CODE))
        memcpy(subset + n++ * CASE, cases + k * CASE, CASE);
    if (n == 0) continue;
    /* as many calls as over all cases, so every line is timed alike */
    const int scale = (int)((count + n - 1) / n);
    struct figures f;
    measure(&f, subset, n, passes_cobol * scale, passes_native * scale, repetitions);
    print_figures(groups[g].name, n, &f);
  }
  printf("  net = minus the copy; ratios V21COBOL / VORNAX21, full call against full call and net of the copy\n"
         "  (medians of the per-repetition ratios)\n");
  free(subset);

  vornax21_vectors_free(&vectors);
  cob_tidy();
  return failed;
}
