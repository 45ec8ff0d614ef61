/* A Windows host that loads VORNAX21.dll the way the old hosts do, by path
 * with LoadLibraryW and by name with GetProcAddress, and runs every
 * conformance case through it in one process:
 *
 *   vornax21_windows_host DLL CONFORMANCE_DIR
 *
 * It also checks that the DLL's version resource (the Details tab of its
 * properties) carries the version the loaded library reports. Prints the
 * first mismatches by case number and field name; exits 0 when every case
 * came back byte for byte, 1 otherwise, 2 when it could not run. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/conformance.h"
#include "vornax21.h"

typedef int32_t(VORNAX21_CALL *entry_fn)(VORNAX21_CalcRecord *, VORNAX21_VersionBlock *,
                                         const VORNAX21_AdjustmentBlock *);
typedef int32_t(VORNAX21_CALL *setup_fn)(void);
typedef int32_t(VORNAX21_CALL *version_number_fn)(void);

/* ---------------------------------------------- naming a byte of a record */

/* A field of a record, or a table with the fields of its entries. */
struct span {
  const char *name;
  size_t offset, width;
  size_t entry_width; /* tables only */
  const struct span *entry_fields;
};
#define FIELD_SPAN(name, offset, width, scale, encoding, role) {#name, offset, width, 0, NULL},
#define TABLE_SPAN(name, offset, width, count, type) {#name, offset, (width) * (count), width, type##_fields},
static const struct span VORNAX21_CodeEntry_fields[] = {VORNAX21_CODE_ENTRY_FIELDS(FIELD_SPAN){NULL, 0, 0, 0, NULL}};
static const struct span VORNAX21_LineEntry_fields[] = {VORNAX21_LINE_ENTRY_FIELDS(FIELD_SPAN){NULL, 0, 0, 0, NULL}};
static const struct span calc_fields[] = {VORNAX21_CALC_RECORD_FIELDS(FIELD_SPAN, TABLE_SPAN){NULL, 0, 0, 0, NULL}};
static const struct span version_fields[] = {VORNAX21_VERSION_BLOCK_FIELDS(FIELD_SPAN){NULL, 0, 0, 0, NULL}};

static const struct span *span_at(const struct span *fields, size_t offset) {
  for (; fields->name != NULL; ++fields)
    if (offset >= fields->offset && offset < fields->offset + fields->width) return fields;
  return NULL;
}

/* "code_table[2].entry_amount" for the byte at offset 130 of a CalcRecord. */
static void field_path(char *out, size_t size, const struct span *fields, size_t offset) {
  const struct span *s = span_at(fields, offset);
  if (s == NULL) {
    snprintf(out, size, "byte %u", (unsigned)offset);
  } else if (s->entry_fields == NULL) {
    snprintf(out, size, "%s", s->name);
  } else {
    const size_t within = offset - s->offset;
    const struct span *f = span_at(s->entry_fields, within % s->entry_width);
    snprintf(out, size, "%s[%u].%s", s->name, (unsigned)(within / s->entry_width + 1), f ? f->name : "?");
  }
}

/* Prints the first byte of each field in which got and want differ; returns
 * whether they differ at all. */
static int report_differences(size_t k, const char *record, const struct span *fields, const unsigned char *got,
                              const unsigned char *want, size_t size) {
  char path[64], last[64] = "";
  int differ = 0;
  for (size_t i = 0; i < size; ++i) {
    if (got[i] == want[i]) continue;
    differ = 1;
    field_path(path, sizeof path, fields, i);
    if (strcmp(path, last) != 0) {
      printf("case %u: %s.%s: got '%c' (0x%02x) at byte %u, expected 0x%02x\n", (unsigned)k, record, path,
             got[i] >= 0x20 && got[i] < 0x7f ? got[i] : '?', got[i], (unsigned)i, want[i]);
      strcpy(last, path);
    }
  }
  return differ;
}

/* ------------------------------------------------------ the version resource */

/* The file version of the resource as major * 10000 + minor * 100 + patch,
 * like VORNAX21_version_number(); -1 when the file has none. */
static long resource_version(const wchar_t *dll) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll, &ignored);
  void *info;
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  long version = -1;
  if (size == 0 || (info = malloc(size)) == NULL) return -1;
  if (GetFileVersionInfoW(dll, 0, size, info) && VerQueryValueW(info, L"\\", (void **)&fixed, &length) &&
      length >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BDu)
    version = (long)HIWORD(fixed->dwFileVersionMS) * 10000 + (long)LOWORD(fixed->dwFileVersionMS) * 100 +
              (long)HIWORD(fixed->dwFileVersionLS);
  free(info);
  return version;
}

/* ------------------------------------------------------------------- main */

static FARPROC resolve(HMODULE dll, const char *name) {
  FARPROC f = GetProcAddress(dll, name);
  if (f == NULL) fprintf(stderr, "vornax21_windows_host: the DLL exports no %s (error %lu)\n", name, GetLastError());
  return f;
}

int wmain(int argc, wchar_t **argv) {
  struct vornax21_vectors vectors;
  wchar_t path[MAX_PATH];
  char dir[4096];
  size_t k, mismatches = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: vornax21_windows_host DLL CONFORMANCE_DIR\n");
    return 2;
  }
  /* By its full path: a bare or relative name would have LoadLibraryW search
   * the application's folder, the system folders and PATH. */
  const DWORD length = GetFullPathNameW(argv[1], MAX_PATH, path, NULL);
  if (length == 0 || length >= MAX_PATH) {
    fwprintf(stderr, L"vornax21_windows_host: no full path for %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  HMODULE dll = LoadLibraryW(path);
  if (dll == NULL) {
    fwprintf(stderr, L"vornax21_windows_host: cannot load %ls (error %lu)\n", path, GetLastError());
    return 2;
  }
  /* Function pointers pass through FARPROC, as GetProcAddress hands them out. */
  entry_fn calculate = (entry_fn)(void (*)(void))resolve(dll, "VORNAX21");
  setup_fn setup = (setup_fn)(void (*)(void))resolve(dll, "VORNAX21_SETUP");
  version_number_fn version_number = (version_number_fn)(void (*)(void))resolve(dll, "VORNAX21_version_number");
  if (calculate == NULL || setup == NULL || version_number == NULL) return 2;

  const long file_version = resource_version(path);
  if (file_version != version_number() || version_number() != VORNAX21_VERSION_NUMBER) {
    fprintf(stderr, "vornax21_windows_host: version resource %ld, library %d, header %d\n", file_version,
            (int)version_number(), VORNAX21_VERSION_NUMBER);
    return 1;
  }
  if (setup() != 0) {
    fprintf(stderr, "vornax21_windows_host: VORNAX21_SETUP did not return 0\n");
    return 1;
  }

  if (WideCharToMultiByte(CP_ACP, 0, argv[2], -1, dir, sizeof dir, NULL, NULL) == 0 ||
      vornax21_vectors_load(&vectors, dir) != 0)
    return 2;
  for (k = 0; k < vectors.count && mismatches < 20; ++k) {
    struct vornax21_case c = vornax21_vector_case(&vectors, k);
    const struct vornax21_case sent = c;
    const struct vornax21_expected want = vornax21_vector_expected(&vectors, k);
    const int32_t result = calculate(&c.calc, &c.version, &c.adjustment);
    int differ = report_differences(k, "calc", calc_fields, (const unsigned char *)&c.calc,
                                    (const unsigned char *)&want.calc, sizeof c.calc);
    differ |= report_differences(k, "version", version_fields, (const unsigned char *)&c.version,
                                 (const unsigned char *)&want.version, sizeof c.version);
    if (memcmp(&c.adjustment, &sent.adjustment, sizeof c.adjustment) != 0) {
      printf("case %u: the AdjustmentBlock was written\n", (unsigned)k);
      differ = 1;
    }
    if (result != 0) {
      printf("case %u: VORNAX21 returned %d\n", (unsigned)k, (int)result);
      differ = 1;
    }
    mismatches += (size_t)differ;
  }
  if (k < vectors.count) printf("stopped after %u cases that differ\n", (unsigned)mismatches);
  printf("%u of %u cases came back byte for byte through %ls (version %d)\n", (unsigned)(k - mismatches),
         (unsigned)k, path, (int)version_number());
  vornax21_vectors_free(&vectors);
  FreeLibrary(dll);
  return mismatches == 0 ? 0 : 1;
}
