/* The conformance vectors for C programs: the cases (the three records as a
 * host sends them) and the expected results (the CalcRecord and the
 * VersionBlock as the call must leave them), read whole from the two files.
 *
 *   struct vornax21_vectors v;
 *   if (vornax21_vectors_load(&v, "tests/data/conformance") != 0) ...
 *   for (size_t k = 0; k < v.count; ++k) use vornax21_vector_case(&v, k) ...
 *   vornax21_vectors_free(&v);
 *
 * Header-only and plain C99; include it in one source file per program. */
#ifndef VORNAX21_CONFORMANCE_H
#define VORNAX21_CONFORMANCE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vornax21.h"

enum {
  VORNAX21_CASE_SIZE = sizeof(VORNAX21_CalcRecord) + sizeof(VORNAX21_VersionBlock) + sizeof(VORNAX21_AdjustmentBlock),
  VORNAX21_EXPECTED_SIZE = sizeof(VORNAX21_CalcRecord) + sizeof(VORNAX21_VersionBlock)
};

/* One case: the records as a host sends them. */
struct vornax21_case {
  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
  VORNAX21_AdjustmentBlock adjustment;
};

/* One expected result: the records as the call leaves them (the
 * AdjustmentBlock comes back as sent, the call's result is 0). */
struct vornax21_expected {
  VORNAX21_CalcRecord calc;
  VORNAX21_VersionBlock version;
};

struct vornax21_vectors {
  size_t count;
  unsigned char *cases;    /* count x VORNAX21_CASE_SIZE bytes */
  unsigned char *expected; /* count x VORNAX21_EXPECTED_SIZE bytes */
};

/* The whole of a file; NULL (and a message on stderr) when it cannot be read. */
static inline unsigned char *vornax21_read_file_(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data = NULL;
  size_t used = 0, capacity = 0, got;
  if (f == NULL) {
    perror(path);
    return NULL;
  }
  do {
    if (used == capacity) {
      unsigned char *grown;
      capacity = capacity ? 2 * capacity : (size_t)1 << 20;
      grown = (unsigned char *)realloc(data, capacity);
      if (grown == NULL) {
        free(data);
        fclose(f);
        fprintf(stderr, "%s: out of memory\n", path);
        return NULL;
      }
      data = grown;
    }
    got = fread(data + used, 1, capacity - used, f);
    used += got;
  } while (got > 0);
  if (ferror(f)) {
    perror(path);
    free(data);
    fclose(f);
    return NULL;
  }
  fclose(f);
  *size = used;
  return data;
}

/* Reads DIR/cases.bin and DIR/expected.bin; 0 when both hold the same
 * number of whole cases, else -1 with a message on stderr. */
static inline int vornax21_vectors_load(struct vornax21_vectors *v, const char *dir) {
  char path[4096];
  size_t cases_size = 0, expected_size = 0;
  memset(v, 0, sizeof *v);
  snprintf(path, sizeof path, "%s/cases.bin", dir);
  v->cases = vornax21_read_file_(path, &cases_size);
  snprintf(path, sizeof path, "%s/expected.bin", dir);
  v->expected = vornax21_read_file_(path, &expected_size);
  if (v->cases == NULL || v->expected == NULL || cases_size % VORNAX21_CASE_SIZE != 0 ||
      expected_size % VORNAX21_EXPECTED_SIZE != 0 ||
      cases_size / VORNAX21_CASE_SIZE != expected_size / VORNAX21_EXPECTED_SIZE || cases_size == 0) {
    fprintf(stderr, "%s: cases.bin and expected.bin do not hold the same number of whole cases\n", dir);
    free(v->cases);
    free(v->expected);
    memset(v, 0, sizeof *v);
    return -1;
  }
  v->count = cases_size / VORNAX21_CASE_SIZE;
  return 0;
}

/* Case k as a host sends it; copy it before a call, which writes into it. */
static inline struct vornax21_case vornax21_vector_case(const struct vornax21_vectors *v, size_t k) {
  struct vornax21_case c;
  memcpy(&c, v->cases + k * VORNAX21_CASE_SIZE, VORNAX21_CASE_SIZE);
  return c;
}

static inline struct vornax21_expected vornax21_vector_expected(const struct vornax21_vectors *v, size_t k) {
  struct vornax21_expected e;
  memcpy(&e, v->expected + k * VORNAX21_EXPECTED_SIZE, VORNAX21_EXPECTED_SIZE);
  return e;
}

static inline void vornax21_vectors_free(struct vornax21_vectors *v) {
  free(v->cases);
  free(v->expected);
  memset(v, 0, sizeof *v);
}

#endif
