/*
 * vornax21_json.h - the JSON forms of vornax21, C interface.
 *
 * A second library, vornax21_json, for front ends that speak JSON and are not
 * written in C++ (Python, the WebAssembly module, the PostgreSQL extension):
 * the same codec, calculation sheet and framing rule as the vornax21 command
 * line, so that every front end gives the same answers, byte for byte.
 *
 *   request JSON --VORNAX21_json_calc-----> the result of `vornax21 calc --json`
 *   request JSON --VORNAX21_json_explain--> the sheet of `vornax21 explain --json`
 *   request JSON --VORNAX21_json_encode---> the CalcRecord (and AdjustmentBlock)
 *   CalcRecord   --VORNAX21_json_decode---> the request of `vornax21 decode`
 *   CalcRecord   --VORNAX21_json_result---> the result of `vornax21 calc --json`
 *
 * Texts in and out are UTF-8 JSON. A refused request gives the error object
 * that every front end gives: {"error": kind, "field": path or null,
 * "detail": one line}, with "line" and "column" (from 1) for a text that is
 * no JSON; the kinds are those of VORNAX21_JSON_ERROR_KINDS below. Decimals
 * are strings, never floating point.
 *
 * Memory: each text given back was allocated by the library and is freed by
 * the caller with VORNAX21_json_free, nothing else. A request costs memory
 * in proportion to its text; nesting deeper than the JSON readers take is
 * refused before it costs any.
 *
 * Thread safety: every entry is reentrant; calls on different arguments may
 * run on many threads at once. Nothing is kept between calls.
 */
#ifndef VORNAX21_JSON_H
#define VORNAX21_JSON_H

#include "vornax21.h"

#if defined(_WIN32)
#if defined(VORNAX21_JSON_BUILDING) || defined(VORNAX21_JSON_STATIC)
#define VORNAX21_JSON_API
#else
#define VORNAX21_JSON_API __declspec(dllimport)
#endif
#else
#define VORNAX21_JSON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* K(kind, meaning): every kind of refusal an error object names, in every
 * front end (the command line, the service, Python, JavaScript, SQL). */
#define VORNAX21_JSON_ERROR_KINDS(K)                                                 \
  K(bad_json, "not JSON, or not an object")                                          \
  K(bad_value, "a value that does not fit its field")                                \
  K(unknown_field, "a name that is no field of the request")                         \
  K(duplicate_field, "a name given twice in one object")                             \
  K(missing_field, "a field the command needs is absent")                            \
  K(too_large, "a request or line longer than a reader takes")                       \
  K(bad_records, "bytes that are not whole records of a framing")

/* The results of the entries, beside 0 (done) and VORNAX21_MISUSE (a NULL
 * where the entry needs an address; nothing is read or written):
 *
 * VORNAX21_JSON_REFUSED  the request was read and refused; *out holds the
 *                        error object
 * VORNAX21_JSON_FAILED   the entry could not answer (memory ran out); *out is
 *                        NULL
 */
#define VORNAX21_JSON_REFUSED 1
#define VORNAX21_JSON_FAILED (-2)

/* The longest request text that is read (bytes): far above any request (a
 * few kilobytes), and what bounds the memory a request costs. A longer text
 * is refused (too_large) before it is read; the command line and the service
 * read request files, bodies and JSON lines up to the same length. */
#define VORNAX21_JSON_MAX_TEXT 1048576

/* flags: VORNAX21_JSON_INDENT gives a text as the command line prints it
 * (indented by two spaces, ending in a newline); without it a text is one
 * line with no spaces and no newline. The content and the order of the keys
 * are the same either way. */
#define VORNAX21_JSON_INDENT 1u

/*
 * VORNAX21_json_calc - calculate one request given as JSON.
 *
 * request, length  the request's text (length bytes; no NUL needed)
 * factor           NULL, or the adjustment factor a request without its own
 *                  adjustment_factor is calculated with, as a decimal string
 *                  ("1.1000"), as --factor gives it on the command line; a
 *                  request whose own factor differs from it is refused
 * flags            0 or VORNAX21_JSON_INDENT
 * out, out_length  receive the answer: the result (0) or the error object
 *                  (VORNAX21_JSON_REFUSED), NUL-terminated; out_length may be
 *                  NULL
 *
 * A request with no adjustment_factor and no factor is refused (missing_field).
 * Returns 0, VORNAX21_JSON_REFUSED, VORNAX21_JSON_FAILED, or VORNAX21_MISUSE
 * when out is NULL or request is NULL with a length above 0.
 */
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_calc(const char *request, size_t length, const char *factor,
                                                           uint32_t flags, char **out, size_t *out_length);

/*
 * VORNAX21_json_explain - the calculation sheet of one request given as JSON:
 * every check and value of the calculation, the road taken and the result.
 * Arguments and results as for VORNAX21_json_calc.
 */
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_explain(const char *request, size_t length, const char *factor,
                                                              uint32_t flags, char **out, size_t *out_length);

/*
 * VORNAX21_json_encode - a request given as JSON into its records, as
 * `vornax21 encode` writes them.
 *
 * calc             receives the 500-byte CalcRecord
 * adjustment       NULL, or receives the AdjustmentBlock: the request's
 *                  adjustment_factor, all spaces when it gives none
 * error, error_length  NULL on success; the error object when refused
 *
 * The records are written only when the request is accepted. A request need
 * not give adjustment_factor: a record does not carry it.
 * Returns 0, VORNAX21_JSON_REFUSED, VORNAX21_JSON_FAILED, or VORNAX21_MISUSE
 * when calc or error is NULL or request is NULL with a length above 0.
 */
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_encode(const char *request, size_t length,
                                                             VORNAX21_CalcRecord *calc,
                                                             VORNAX21_AdjustmentBlock *adjustment, char **error,
                                                             size_t *error_length);

/*
 * VORNAX21_json_decode - a CalcRecord as the JSON request of `vornax21
 * decode`: every field by name, outputs included, that encodes back into the
 * same bytes; adjustment_factor from adjustment when it is not NULL.
 * Returns 0, VORNAX21_JSON_FAILED, or VORNAX21_MISUSE when calc or out is NULL.
 */
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_decode(const VORNAX21_CalcRecord *calc,
                                                             const VORNAX21_AdjustmentBlock *adjustment,
                                                             uint32_t flags, char **out, size_t *out_length);

/*
 * VORNAX21_json_result - the result of a calculated CalcRecord and its
 * VersionBlock, as `vornax21 calc --json` prints it.
 * Returns 0, VORNAX21_JSON_FAILED, or VORNAX21_MISUSE when a pointer is NULL.
 */
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_result(const VORNAX21_CalcRecord *calc,
                                                             const VORNAX21_VersionBlock *version, uint32_t flags,
                                                             char **out, size_t *out_length);

/* VORNAX21_json_free - frees a text that an entry gave; NULL is ignored. */
VORNAX21_JSON_API void VORNAX21_CALL VORNAX21_json_free(char *text);

/*
 * The framing of a record file: 500-byte records back to back (stride 500),
 * each followed by "\n" (501) or by "\r\n" (502). Decided by the file's
 * length and by every record boundary, never by one byte: crlf when the
 * length is a multiple of 502 and every pair at 500 + 502k is "\r\n"; else
 * newline when the length is a multiple of 501 and every byte at 500 + 501k
 * is "\n"; else fixed when the length is a multiple of 500; else the file is
 * refused, naming the first offset at which no framing fits. An empty file
 * (0 bytes) is zero records and has no framing (stride 0).
 *
 * VORNAX21_json_framing_begin  a scan of a file of `size` bytes; `forced` is
 *                   0 to detect, or the stride of a framing given by the
 *                   user, whose length is then checked. NULL when memory ran
 *                   out, or for a forced stride other than 500, 501 or 502.
 * VORNAX21_json_framing_feed   the next bytes, from `offset` on (every byte
 *                   from 0, in order, to the end: every record boundary
 *                   counts). Returns 1, or 0 once no later byte can change
 *                   the outcome (the input is refused whatever follows, or
 *                   its framing is fixed, which the length alone decides):
 *                   the caller may then stop reading. VORNAX21_MISUSE for a
 *                   NULL scan or bytes.
 * VORNAX21_json_framing_end    the outcome, and frees the scan: 0 with *stride
 *                   set, or VORNAX21_JSON_REFUSED with the error object
 *                   (kind bad_records; `name`, which may be NULL, names the
 *                   file in its detail). The scan is freed whatever the
 *                   result; VORNAX21_MISUSE when scan, stride or error is NULL.
 */
typedef struct VORNAX21_json_framing_scan VORNAX21_json_framing_scan;
VORNAX21_JSON_API VORNAX21_json_framing_scan *VORNAX21_CALL VORNAX21_json_framing_begin(uint64_t size,
                                                                                         size_t forced);
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_framing_feed(VORNAX21_json_framing_scan *scan,
                                                                   uint64_t offset, const void *bytes,
                                                                   size_t count);
VORNAX21_JSON_API int32_t VORNAX21_CALL VORNAX21_json_framing_end(VORNAX21_json_framing_scan *scan,
                                                                  const char *name, size_t *stride, char **error,
                                                                  size_t *error_length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VORNAX21_JSON_H */
